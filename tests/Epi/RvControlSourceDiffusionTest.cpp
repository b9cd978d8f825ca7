// The EPI diffusion group: the scan's layout of directions, b-values and T2 images, the NEX and
// b-value tables (bounded by the header's tables), the derived image kinds and the phase flip.

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Epi/EpiControlSourceTestSupport.h"
#include "support/TraceCapture.h"

namespace
{

using ::testing::HasSubstr;
using VoTest::Apply;
using VoTest::BuildEpi;
using VoTest::ControlPointer;
using VoTest::Diffusion;
using VoTest::EpiScan;
using VoTest::EpiSource;
using VoTest::ExpectEpiRefused;
using VoTest::Is;
using VoTest::Joined;
using VoTest::RunEpiCases;
using VoTest::RunRefusedEpiCases;
using VoTest::Setting;
using VoTest::SyntheticPfile;
using VoTest::TraceCapture;
// The NEX kind follows bit 25 of rdb_hdr_data_collect_type1: with the bit set the cases expect
// Complex, and without it Standard.
typedef EpiSource::NexType NexType;

// The header's NEX counts and b-values from their first entries on.
std::function<void(SyntheticPfile&)> Tables(std::vector<short> const& nex,
                                            std::vector<float> const& bValues,
                                            std::vector<float> const& synthetic)
{
  // The vectors are captured by value, so the returned setter outlives its arguments. Only the
  // leading entries given are written into each header table; the rest keep what the scan held.
  return [=](SyntheticPfile& scan)
  {
    _RDB_HEADER_REC& h = scan.Header().rdb_hdr_rec;
    for (std::size_t k = 0; k < nex.size(); ++k)
    {
      h.rdb_hdr_difnextab[k] = nex[k];
    }
    for (std::size_t k = 0; k < bValues.size(); ++k)
    {
      h.rdb_hdr_bvalstab[k] = bValues[k];
    }
    for (std::size_t k = 0; k < synthetic.size(); ++k)
    {
      h.rdb_hdr_synbvalstab[k] = synthetic[k];
    }
  };
}

// Thirty directions at one b-value take 30 of the 33 repetitions, which leaves the 3 T2 images per
// location. With an integrated reference scan (rdb_hdr_pccon with rdb_hdr_ref) the count is 2.
// Without the diffusion bit, the group reports the header's counts unchanged.
TEST(EpiDiffusionGroup, LayoutOfTheScan)
{
  // 33 repetitions of 2 slices.
  std::vector<Setting> const thirtyDirections = {{"rdb_hdr_data_collect_type1", Diffusion},
                                                 {"rdb_hdr_reps", 33},
                                                 {"rdb_hdr_nslices", 66},
                                                 {"rdb_hdr_numdifdirs", 30},
                                                 {"rdb_hdr_numbvals", 1}};
  // These are copies of the base settings, so each variant differs from it only by the fields
  // added to it.
  std::vector<Setting> integrated = thirtyDirections;
  integrated.push_back({"rdb_hdr_pccon", 1});
  integrated.push_back({"rdb_hdr_ref", 5});
  std::vector<Setting> passes = thirtyDirections;
  passes.push_back({"rdb_hdr_npasses", 60});
  RunEpiCases({
      {"30 directions, one b-value",
       thirtyDirections,
       {Is("IsDiffusionEpi", true), Is("NumDiffusionDirections", 30), Is("NumBValues", 1),
        Is("NumT2ImagesPerLocation", 3), Is("NumAcquisitionsPerRepetition", 0)}},
      {"the same with an integrated reference scan", integrated, {Is("NumT2ImagesPerLocation", 2)}},
      {"60 passes in 33 repetitions", passes, {Is("NumAcquisitionsPerRepetition", 1)}},
      {"not diffusion: the counts as the header holds them",
       {{"rdb_hdr_difnext2", 2}},
       {Is("IsDiffusionEpi", false), Is("NumT2ImagesPerLocation", 1),
        Is("DiffusionT2NumberOfNexes", 2), Is("NumAcquisitionsPerRepetition", 1)}},
  });
}

// Only as many table entries as rdb_hdr_numbvals and rdb_hdr_numsynbvals name are read: three are
// written and two are kept. The filter width becomes its reciprocal, so 4.0 gives 0.25, and a
// negative width gives 0. rdb_hdr_dp_type picks the derived images: 3 gives both, 1 trace only, 0
// direction only and 2 neither.
TEST(EpiDiffusionGroup, TablesAndSwitches)
{
  RunEpiCases({
      {"two b-values, two synthetic ones, complex NEX",
       {{"rdb_hdr_data_collect_type1", Diffusion | (1 << 25)},
        {"rdb_hdr_numbvals", 2},
        {"rdb_hdr_numsynbvals", 2},
        {"rdb_hdr_low_pass_nex_filter_width", 4.0},
        {"rdb_hdr_dp_type", 3}},
       {Is("DiffusionNexTable", std::vector<int>{2, 4}),
        Is("DiffusionBvaluesTable", std::vector<float>{500.0f, 1000.0f}),
        Is("NumSyntheticBValues", static_cast<unsigned short>(2)),
        Is("GenerateSyntheticDiffusionImages", true),
        Is("DiffusionSyntheticBvaluesTable", std::vector<float>{1500.0f, 2000.0f}),
        Is("DiffusionNexType", NexType::Complex), Is("ComplexNexFilterParam", 0.25f),
        Is("GenerateDiffusionTraceImages", true), Is("GenerateDiffusionDirectionImages", true)},
       Tables({2, 4, 6}, {500.0f, 1000.0f, 1500.0f}, {1500.0f, 2000.0f, 2500.0f})},
      {"no b-values, no synthetic ones",
       {{"rdb_hdr_data_collect_type1", Diffusion}, {"rdb_hdr_dp_type", 1}},
       {Is("DiffusionNexTable", std::vector<int>{}),
        Is("DiffusionBvaluesTable", std::vector<float>{}),
        Is("GenerateSyntheticDiffusionImages", false),
        Is("DiffusionSyntheticBvaluesTable", std::vector<float>{}),
        Is("DiffusionNexType", NexType::Standard), Is("ComplexNexFilterParam", 0.0f),
        Is("GenerateDiffusionTraceImages", true), Is("GenerateDiffusionDirectionImages", false)},
       Tables({2, 4}, {500.0f, 1000.0f}, {1500.0f})},
      {"direction images only, negative filter width",
       {{"rdb_hdr_dp_type", 0}, {"rdb_hdr_low_pass_nex_filter_width", -2.0}},
       {Is("GenerateDiffusionTraceImages", false), Is("GenerateDiffusionDirectionImages", true),
        Is("ComplexNexFilterParam", 0.0f)}},
      {"no derived images",
       {{"rdb_hdr_dp_type", 2}},
       {Is("GenerateDiffusionTraceImages", false), Is("GenerateDiffusionDirectionImages", false)}},
  });
}

// With the diffusion bit set, the counts are checked against the table sizes of 100 b-values and
// 10 synthetic ones. A repetition count of zero is refused as well.
TEST(EpiDiffusionGroup, CountsBeyondTheHeadersTables)
{
  // A diffusion scan reads its tables: counts they cannot hold are refused.
  RunRefusedEpiCases({
      {"101 b-values",
       {{"rdb_hdr_data_collect_type1", Diffusion}, {"rdb_hdr_numbvals", 101}},
       "rdb_hdr_numbvals is 101: the header's table of a diffusion scan holds 0 to 100 values."},
      {"negative b-value count",
       {{"rdb_hdr_data_collect_type1", Diffusion}, {"rdb_hdr_numbvals", -1}},
       "rdb_hdr_numbvals is -1: the header's table of a diffusion scan holds 0 to 100 values."},
      {"11 synthetic b-values",
       {{"rdb_hdr_data_collect_type1", Diffusion}, {"rdb_hdr_numsynbvals", 11}},
       "rdb_hdr_numsynbvals is 11: the header's table of a diffusion scan holds 0 to 10 "
       "values."},
      {"no repetitions", {{"rdb_hdr_reps", 0}}, "rdb_hdr_reps is 0"},
  });
  // Any other scan does not read them: they are cut to the tables, with a trace.
  SyntheticPfile scan = EpiScan();
  // Without the diffusion bit, 150 and 11 pass the checks: NumBValues keeps 150 while each table
  // is cut to its size.
  Apply(scan, {{"rdb_hdr_numbvals", 150}, {"rdb_hdr_numsynbvals", 11}});
  // The capture starts before the build, so the messages traced while the control is made are
  // collected.
  TraceCapture const trace(EpiSource::OurTrace()->Buffer());
  ControlPointer const control = BuildEpi(scan);
  EXPECT_EQ(150, control->ValueStrict<int>("NumBValues"));
  EXPECT_EQ(100u, control->ValueStrict<std::vector<int>>("DiffusionNexTable").size());
  EXPECT_EQ(100u, control->ValueStrict<std::vector<float>>("DiffusionBvaluesTable").size());
  EXPECT_EQ(10u, control->ValueStrict<std::vector<float>>("DiffusionSyntheticBvaluesTable").size());
  // The bodies are joined so that each expected message can be matched wherever it falls among
  // them.
  std::string const text = Joined(trace.Bodies());
  EXPECT_THAT(text, HasSubstr("rdb_hdr_numbvals is 150, outside the header's table of 100 "
                              "values: 100 values used."));
  EXPECT_THAT(text, HasSubstr("rdb_hdr_numsynbvals is 11, outside the header's table of 10 "
                              "values: 10 values used."));
}

// A flip is accepted on a single-echo scan or on a multi-echo diffusion scan; a multi-echo scan
// without diffusion is refused. Either flip sets PhaseFlip.
TEST(EpiDiffusionGroup, PhaseFlip)
{
  // As the cases show, rdb_hdr_dacq_ctrl at 2 sets the odd-echo flip and at 4 the even-echo flip.
  int const oddFlip = 2;
  int const evenFlip = 4;
  RunEpiCases({
      {"no flip", {}, {Is("PhaseFlip", false)}},
      {"odd-echo flip of a two-echo diffusion scan",
       {{"rdb_hdr_dacq_ctrl", oddFlip},
        {"rdb_hdr_nechoes", 2},
        {"rdb_hdr_data_collect_type1", Diffusion}},
       {Is("OddEchoPhaseFlip", true), Is("PhaseFlip", true)}},
      {"even-echo flip of a single-echo scan",
       {{"rdb_hdr_dacq_ctrl", evenFlip}},
       {Is("EvenEchoPhaseFlip", true), Is("PhaseFlip", true)}},
  });
  // The same odd-echo flip on two echoes, this time without the diffusion bit.
  SyntheticPfile refused = EpiScan();
  Apply(refused, {{"rdb_hdr_dacq_ctrl", oddFlip}, {"rdb_hdr_nechoes", 2}});
  ExpectEpiRefused(refused, "Phase flip not supported for multi-echo non diffusion acquisitions.");

  // This build runs on its own, so the capture is active around exactly one build whose trace is
  // checked.
  SyntheticPfile traced = EpiScan();
  Apply(traced, {{"rdb_hdr_dacq_ctrl", evenFlip}});
  TraceCapture const trace(EpiSource::OurTrace()->Buffer());
  BuildEpi(traced);
  EXPECT_THAT(trace.Bodies(),
              ::testing::Contains("Negated phase encode direction enabled for EPI"));
}

}  // namespace
