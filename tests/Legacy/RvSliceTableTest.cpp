// The pass and slice table: how many entries are read, the slots and geometry of each entry,
// the kissoff and overlap marks and location numbers of 3-D scans, the lookups, and the
// rotation and transpose codes.

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <boost/make_shared.hpp>
#include <boost/numeric/conversion/converter_policies.hpp>
#include <gtest/gtest.h>

#include "Legacy/PfileTestSupport.h"
#include "Legacy/RvDownloadData.h"
#include "Legacy/RvSliceTable.h"
#include "System/Trace/Trace.h"
#include "support/ExceptionKinds.h"
#include "support/TraceCapture.h"

namespace
{

using VoRecon::Legacy::RvDownloadData;
using VoRecon::Legacy::RvSliceTable;

// Download data whose table holds `passes` passes with the given numbers of slices, in pass
// order, slots counted from 1, and whose header is then edited.
boost::shared_ptr<RvDownloadData> TableScan(std::vector<int> const& passes,
                                            std::function<void(_POOL_HEADER&)> const& edit = {})
{
  // Tests how RvSliceTable reads the data acquisition table of download data built by TableScan.
  // The checks cover how many entries are read from the slice, phase, repetition and zip counts,
  // and the pass, slot and geometry of each entry. They also cover the kissoff and overlap marks
  // and the geometric and image indices of 3-D scans, the bounds-checked lookups, and the
  // translation of rotation and transpose codes. Refusals are ReconExceptions that ask for a core
  // image and are checked through TableError. Negative header counts throw boost's
  // negative_overflow instead.
  std::vector<unsigned char> bytes(sizeof(_POOL_HEADER), 0);
  _POOL_HEADER& header = *reinterpret_cast<_POOL_HEADER*>(bytes.data());
  int i = 0;
  for (std::size_t p = 0; p < passes.size(); ++p)
  {
    for (int s = 0; s < passes[p]; ++s, ++i)
    {
      // Entries are written in pass order, and slots are stored from 1. The table reads them back
      // from 0, so stored slot 2 becomes sliceInPass 1.
      header.rdb_hdr_data_acq_tab[i].pass_number = static_cast<short>(p);
      header.rdb_hdr_data_acq_tab[i].slice_in_pass = static_cast<short>(s + 1);
    }
  }
  // nslices is set to the total number of entries written, before the edit, so an edit can still
  // override it.
  header.rdb_hdr_rec.rdb_hdr_nslices = static_cast<unsigned short>(i);
  if (edit)
  {
    edit(header);
  }
  auto data = boost::make_shared<RvDownloadData>();
  data->Initialize(header);
  return data;
}

// The message of the refusal to build the table of the data; every refusal asks for a core
// image.
std::string TableError(RvDownloadData const& data)
{
  auto const build = [&]
  {
    // The table is built inside a lambda so that each helper can run the build on its own.
    RvSliceTable table(data);
  };
  // The build runs twice: once to get the core request and once to get the message.
  EXPECT_EQ("core", VoTest::CoreRequestOf<VoTest::ReconException>(build));
  return VoTest::MessageOf<VoTest::ReconException>(build);
}

TEST(RvSliceTable, EntriesReadForThePhasesOfTheScan)
{
  struct Case
  {
    int zip, slices, phases, repetitions;
    // The header counts decide how many entries are read, not the 20 entries written. For example,
    // 8 slices with 4 phases read 2, 7 slices with no phases or repetitions read all 7, and no
    // slices read none.
    int expected;  // entries read, or -1 when the slices are not balanced
    char const* phaseCount;
  };
  Case const cases[] = {{0, 8, 4, 4, 2, ""},  {0, 12, 2, 3, 2, ""},   {0, 7, 0, 0, 7, ""},
                        {2, 10, 4, 0, 5, ""}, {0, 10, 3, 0, -1, "3"}, {1, 0, 0, 0, 0, ""},
                        {2, 10, 2, 2, 10, ""}};
  for (Case const& c : cases)
  {
    SCOPED_TRACE(testing::Message() << "zip " << c.zip << " slices " << c.slices << " phases "
                                    << c.phases << " repetitions " << c.repetitions);
    boost::shared_ptr<RvDownloadData> const data =
        TableScan({20},
                  [&](_POOL_HEADER& h)
                  {
                    h.rdb_hdr_rec.rdb_hdr_zip_factor = static_cast<short>(c.zip);
                    h.rdb_hdr_rec.rdb_hdr_nslices = static_cast<unsigned short>(c.slices);
                    h.rdb_hdr_rec.rdb_hdr_nphases = static_cast<short>(c.phases);
                    h.rdb_hdr_rec.rdb_hdr_reps = static_cast<short>(c.repetitions);
                  });
    // 10 slices over 3 phases do not divide evenly, so the table is refused and the message names
    // the phase count.
    if (c.expected < 0)
    {
      EXPECT_EQ(std::string("Recon error occurred: Slices are not balanced across "
                            "repetitions/phases: slices[10] phases[") +
                    c.phaseCount + "]",
                TableError(*data));
      continue;
    }
    RvSliceTable const table(*data);
    EXPECT_EQ(static_cast<unsigned>(c.expected), table.NumSlices());
  }
  // Negative counts are refused before the table is read.
  EXPECT_THROW(
      RvSliceTable(*TableScan({2}, [](_POOL_HEADER& h) { h.rdb_hdr_rec.rdb_hdr_reps = -1; })),
      boost::numeric::negative_overflow);
}

TEST(RvSliceTable, EmptyTable)
{
  RvSliceTable const table(*TableScan({}));
  EXPECT_EQ(0u, table.NumSlices());
  EXPECT_EQ(0u, table.NumPasses());
  // Even an empty table reports its valid range as [0-0] when it refuses index 0.
  EXPECT_EQ("Recon error occurred: Invalid acquired slice number [0]. Valid range [0-0].",
            VoTest::MessageOf<VoTest::ReconException>([&] { table.PassInfo(0); }));
}

TEST(RvSliceTable, EntriesCarryTheirSlotAndGeometry)
{
  boost::shared_ptr<RvDownloadData> const data =
      TableScan({2, 1},
                [](_POOL_HEADER& h)
                {
                  // Entry 1 is the second slot of pass 0; entry 2 is the only slot of pass 1.
                  _RDB_SLICE_INFO_ENTRY& e = h.rdb_hdr_data_acq_tab[1];
                  float const ul[3] = {1, 2, 3}, ur[3] = {4, 5, 6}, ll[3] = {7, 8, 9};
                  std::memcpy(e.gw_point1, ul, sizeof(ul));
                  std::memcpy(e.gw_point2, ur, sizeof(ur));
                  std::memcpy(e.gw_point3, ll, sizeof(ll));
                  e.rotate = 2;
                  e.transpose = -1;
                  e.fov_freq_scale = 1.25f;
                  e.fov_phase_scale = 0.75f;
                  e.slthick_scale = 2.0f;
                  e.freq_loc_shift = 3.5f;
                  e.phase_loc_shift = -1.5f;
                  // The slice shift of 99 is not carried into the entry: shifts->z stays 0, while
                  // the frequency and phase shifts become x and y.
                  e.slice_loc_shift = 99.0f;
                });
  RvSliceTable const table(*data);
  EXPECT_EQ(2u, table.NumPasses());
  EXPECT_EQ(2u, table.NumSlicesInPass(0));
  // A pass that does not exist has zero slices; it is not refused.
  EXPECT_EQ(0u, table.NumSlicesInPass(7));
  VoRecon::Legacy::SliceEntry const& entry = *table.Entry(1);
  // The lookup by acquired index and the lookup by pass and slot return the same entry object.
  EXPECT_EQ(&entry, table.Entry(0, 1).get());
  EXPECT_EQ(0u, entry.pass);
  EXPECT_EQ(1u, entry.sliceInPass);
  EXPECT_EQ(1u, entry.acquiredSlice);
  // gw_point1, 2 and 3 become the UL, UR and LL corners, so UR.x is 4 and LL.z is 9.
  EXPECT_FLOAT_EQ(4.0f, entry.corners->UR.x);
  EXPECT_FLOAT_EQ(9.0f, entry.corners->LL.z);
  EXPECT_EQ(VoRecon::Rotation::Rotate180, entry.orientation->RotationType());
  EXPECT_EQ(VoRecon::Transpose::CodeMinus1, entry.orientation->TransposeType());
  // The raw codes are kept alongside their translations: 2 becomes Rotate180 and -1 becomes
  // CodeMinus1.
  EXPECT_EQ(2, entry.orientation->RawRotate());
  EXPECT_EQ(-1, entry.orientation->RawTranspose());
  EXPECT_FLOAT_EQ(1.25f, entry.freqAxisScale);
  EXPECT_FLOAT_EQ(0.75f, entry.phaseAxisScale);
  EXPECT_FLOAT_EQ(2.0f, entry.sliceAxisScale);
  EXPECT_FLOAT_EQ(3.5f, entry.shifts->x);
  EXPECT_FLOAT_EQ(-1.5f, entry.shifts->y);
  EXPECT_FLOAT_EQ(0.0f, entry.shifts->z);
  EXPECT_EQ(2u, table.Entry(1, 0)->acquiredSlice);
}

TEST(RvSliceTable, SlotZeroIsTracedAndTakesTheFirstPosition)
{
  boost::shared_ptr<RvDownloadData> const data =
      TableScan({2}, [](_POOL_HEADER& h) { h.rdb_hdr_data_acq_tab[0].slice_in_pass = 0; });
  // Entry 1 (slot 1, stored as 1 after the 0 of entry 0 is taken as slot 0) is given the same
  // slot as entry 0: the later replaces the earlier in its pass.
  data->PoolHeader().rdb_hdr_data_acq_tab[1].slice_in_pass = 1;
  // The capture collects the trace bodies written while the table is built.
  VoTest::TraceCapture trace(VoSystem::Trace::Instance()->Buffer());
  RvSliceTable const table(*data);
  // A stored slot of 0 is traced but not refused, and is taken as slot 0.
  EXPECT_EQ(std::vector<std::string>{"Invalid slice information for slice[0] of [2]: Pass[0] "
                                     "Slice In Pass[0]"},
            trace.Bodies());
  // Both entries are still counted by acquired index, but pass 0 holds one slot. Entry 1 replaced
  // entry 0 there, while entry 0 keeps sliceInPass 0.
  EXPECT_EQ(2u, table.NumSlices());
  EXPECT_EQ(1u, table.NumSlicesInPass(0));
  EXPECT_EQ(1u, table.Entry(0, 0)->acquiredSlice);
  EXPECT_EQ(0u, table.Entry(0)->sliceInPass);
}

TEST(RvSliceTable, NegativePassOrSlotIsRefused)
{
  EXPECT_EQ(
      "Recon error occurred: Invalid slice information for slice[1] of [2]: Pass[-1] "
      "Slice In Pass[1]",
      TableError(
          *TableScan({2}, [](_POOL_HEADER& h) { h.rdb_hdr_data_acq_tab[1].pass_number = -1; })));
  // The stored slot -5 is reported as -6, one less, because stored slots are counted from 1.
  EXPECT_EQ(
      "Recon error occurred: Invalid slice information for slice[0] of [2]: Pass[0] "
      "Slice In Pass[-6]",
      TableError(
          *TableScan({2}, [](_POOL_HEADER& h) { h.rdb_hdr_data_acq_tab[0].slice_in_pass = -5; })));
}

// Makes a 3-D header with the given numbers of kissoff slices (slblank) and overlap slices (ovl).
auto const ThreeD = [](short kissoffs, short overlaps)
{
  return [=](_POOL_HEADER& h)
  {
    h.rdb_hdr_rec.rdb_hdr_data_collect_type = 0x40;
    h.rdb_hdr_rec.rdb_hdr_slblank = kissoffs;
    h.rdb_hdr_rec.rdb_hdr_ovl = overlaps;
  };
};

// The acquired indices that are marked as kissoff or overlap, and the geometric and image index of
// every entry.
struct Marks
{
  std::vector<unsigned> kissoffs;
  std::vector<unsigned> overlaps;
  std::vector<unsigned> geometric;
  std::vector<unsigned> image;
};

Marks MarksOf(RvSliceTable const& table)
{
  Marks marks;
  for (unsigned a = 0; a < table.NumSlices(); ++a)
  {
    VoRecon::Legacy::SliceEntry const& entry = *table.Entry(a);
    if (entry.isKissoff)
      marks.kissoffs.push_back(a);
    if (entry.isOverlap)
      marks.overlaps.push_back(a);
    marks.geometric.push_back(entry.geometricIndex);
    marks.image.push_back(entry.imageIndex);
  }
  return marks;
}

TEST(RvSliceTable, KissoffsOverlapsAndLocationNumbers)
{
  // Two passes of ten slices, one kissoff and two overlaps.
  Marks const two = MarksOf(RvSliceTable(*TableScan({10, 10}, ThreeD(1, 2))));
  // Kissoffs sit at both ends of each pass: 0 and 9 in pass 0, 10 and 19 in pass 1.
  EXPECT_EQ((std::vector<unsigned>{0, 9, 10, 19}), two.kissoffs);
  // Three slices are marked at each end that meets the other pass: 7 to 9 and 10 to 12. Each group
  // includes the kissoff at that end.
  EXPECT_EQ((std::vector<unsigned>{7, 8, 9, 10, 11, 12}), two.overlaps);
  // Pass 1 starts at geometric index 6, so its first four slices share locations 6 to 9 with the
  // last four slices of pass 0.
  EXPECT_EQ(
      (std::vector<unsigned>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}),
      two.geometric);
  // Kissoffs get image index 0. The rest of pass 0 is numbered 0 to 7, and pass 1 restarts at 6
  // from its second slice.
  EXPECT_EQ((std::vector<unsigned>{0, 0, 1, 2, 3, 4, 5, 6, 7, 0, 0, 6, 7, 8, 9, 10, 11, 12, 13, 0}),
            two.image);

  // Three passes of six: the middle pass has overlaps at both ends.
  Marks const three = MarksOf(RvSliceTable(*TableScan({6, 6, 6}, ThreeD(1, 2))));
  // All six slices of the middle pass are marked, three at each end, as well as three at the end
  // of each outer pass that meets it.
  EXPECT_EQ((std::vector<unsigned>{3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}), three.overlaps);

  // 2-D: the counts of the header mark nothing.
  Marks const flat = MarksOf(RvSliceTable(*TableScan({10, 10},
                                                     [](_POOL_HEADER& h)
                                                     {
                                                       h.rdb_hdr_rec.rdb_hdr_slblank = 1;
                                                       h.rdb_hdr_rec.rdb_hdr_ovl = 2;
                                                     })));
  // Without the 3-D collect type, the same counts mark nothing, and both indices equal the
  // acquired index.
  EXPECT_TRUE(flat.kissoffs.empty() && flat.overlaps.empty());
  for (unsigned a = 0; a < 20; ++a)
  {
    EXPECT_EQ(a, flat.geometric[a]);
    EXPECT_EQ(a, flat.image[a]);
  }

  // One pass: kissoffs but no overlaps.
  Marks const one = MarksOf(RvSliceTable(*TableScan({6}, ThreeD(1, 2))));
  EXPECT_EQ((std::vector<unsigned>{0, 5}), one.kissoffs);
  EXPECT_TRUE(one.overlaps.empty());
}

TEST(RvSliceTable, PassesTooSmallForTheirMarks)
{
  // A first pass of 4 slices with 2 kissoffs at each end is refused, and the message counts 4
  // kissoffs.
  EXPECT_EQ(
      "Recon error occurred: There are not more slices[4] than kissoffs[4] in the current "
      "pass[0].",
      TableError(*TableScan({4, 6}, ThreeD(2, 0))));
  // A middle pass of 5 slices is refused and reports 6 overlaps, while a middle pass of 6 with the
  // same counts is accepted.
  EXPECT_EQ(
      "Recon error occurred: There are not more slices[5] than overlaps[6] in the current "
      "pass[1].",
      TableError(*TableScan({6, 5, 6}, ThreeD(1, 2))));
  EXPECT_NO_THROW(RvSliceTable(*TableScan({6, 6, 6}, ThreeD(1, 2))));
  // A kissoff count of -1 throws negative_overflow.
  EXPECT_THROW(RvSliceTable(*TableScan({6}, ThreeD(-1, 0))), boost::numeric::negative_overflow);
}

TEST(RvSliceTable, Lookups)
{
  RvSliceTable const table(*TableScan({3, 4}));
  // With passes of 3 and 4 slices, acquired slice 4 is pass 1, slot 1, and acquired slice 2 is
  // pass 0, slot 2.
  EXPECT_EQ(std::make_pair(1u, 1u), table.PassInfo(4));
  EXPECT_EQ(std::make_pair(0u, 2u), table.PassInfo(2));
  EXPECT_EQ("Recon error occurred: Invalid acquired slice number [7]. Valid range [0-6].",
            VoTest::MessageOf<VoTest::ReconException>([&] { table.PassInfo(7); }));
  EXPECT_EQ("Recon error occurred: Invalid slice index [9]. Valid range [0 - 6].",
            VoTest::MessageOf<VoTest::ReconException>([&] { table.Entry(9); }));
  EXPECT_EQ("Recon error occurred: Invalid pass index [5]. Valid range [0 - 1].",
            VoTest::MessageOf<VoTest::ReconException>([&] { table.Entry(5, 0); }));
  EXPECT_EQ("Recon error occurred: Invalid slice index [3] for pass [0]. Valid range [0 - 2].",
            VoTest::MessageOf<VoTest::ReconException>([&] { table.Entry(0, 3); }));
  // Each out-of-range lookup above must also ask for a core image.
  std::function<void()> const refusals[] = {[&] { table.PassInfo(7); }, [&] { table.Entry(9); },
                                            [&] { table.Entry(5, 0); },
                                            [&]
                                            {
                                              table.Entry(0, 3);
                                            }};
  for (auto const& refusal : refusals)
  {
    EXPECT_EQ("core", VoTest::CoreRequestOf<VoTest::ReconException>(refusal));
  }
}

TEST(RvSliceTable, RotationAndTransposeCodes)
{
  // A default-constructed table is enough to translate codes.
  RvSliceTable const table;
  std::pair<int, VoRecon::Rotation> const rotations[] = {{0, VoRecon::Rotation::Rotate0},
                                                         {1, VoRecon::Rotation::Rotate90},
                                                         {2, VoRecon::Rotation::Rotate180},
                                                         {3, VoRecon::Rotation::Rotate270}};
  for (auto const& r : rotations)
  {
    EXPECT_EQ(r.second, table.TranslateRotationValue(r.first)) << r.first;
  }
  // Transpose codes 0, 1, 3 and -1 are accepted; 2 is refused below.
  std::pair<int, VoRecon::Transpose> const transposes[] = {{0, VoRecon::Transpose::Code0},
                                                           {1, VoRecon::Transpose::Code1},
                                                           {3, VoRecon::Transpose::Code3},
                                                           {-1, VoRecon::Transpose::CodeMinus1}};
  for (auto const& t : transposes)
  {
    EXPECT_EQ(t.second, table.TranslateTransposeType(t.first)) << t.first;
  }
  EXPECT_EQ("Recon error occurred: Rotation value 5 from Rv Rx is not recognized.",
            VoTest::MessageOf<VoTest::ReconException>([&] { table.TranslateRotationValue(5); }));
  EXPECT_EQ("Recon error occurred: Transpose value 2 from Rv Rx is not recognized.",
            VoTest::MessageOf<VoTest::ReconException>([&] { table.TranslateTransposeType(2); }));
  EXPECT_EQ("core", VoTest::CoreRequestOf<VoTest::ReconException>(
                        [&] { table.TranslateRotationValue(5); }));
  EXPECT_EQ("core", VoTest::CoreRequestOf<VoTest::ReconException>(
                        [&] { table.TranslateTransposeType(2); }));
  // A code the table does not know stops the whole table.
  EXPECT_NE("", TableError(*TableScan(
                    {2}, [](_POOL_HEADER& h) { h.rdb_hdr_data_acq_tab[1].rotate = 4; })));
}

}  // namespace
