// Matrix sizes, the channel count, the sample format, the raw-data-server mode, the scan-kind
// predicates and the channel weights that the control source computes from the raw header.

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <boost/numeric/conversion/converter_policies.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Legacy/ControlSourceTestSupport.h"
#include "support/TraceCapture.h"

namespace
{

using VoRecon::Legacy::RvControlSource;
using VoTest::Apply;
using VoTest::BaseScan;
using VoTest::DataOf;
using VoTest::MessageOf;
using VoTest::ReconException;
using VoTest::Setting;
using VoTest::SyntheticPfile;
using VoTest::TraceCapture;

// One table row: a label for SCOPED_TRACE, the header settings applied on top of BaseScan, and the
// value the computation must return for that header.
struct SizeCase
{
  char const* what;
  std::vector<Setting> settings;
  int expected;
};

// The value of one computation for each row's header.
template <class Compute>
void ExpectSizes(std::vector<SizeCase> const& cases, Compute compute)
{
  // A single const source serves every row, while each row gets a fresh BaseScan, so one row's
  // settings never carry into the next.
  RvControlSource const source;
  for (SizeCase const& c : cases)
  {
    SCOPED_TRACE(c.what);
    SyntheticPfile scan = BaseScan();
    Apply(scan, c.settings);
    EXPECT_EQ(c.expected, compute(source, *DataOf(scan)));
  }
}

using SizesData = VoRecon::Legacy::RvDownloadData;

TEST(ControlSourceSizes, AcquiredSizes)
{
  // With rdb_hdr_method_ctrl 1 the stored da_xres (320) is expected back as the acquired x size;
  // the rows below set method control 0, or a Parax kind, and expect 256, the frame size, instead.
  std::vector<Setting> const stored = {{"rdb_hdr_method_ctrl", 1}, {"rdb_hdr_da_xres", 320},
                                       {"rdb_hdr_da_yres", 257},   {"rdb_hdr_frame_size", 256},
                                       {"rdb_hdr_nframes", 192},   {"rdb_hdr_hnover", 16},
                                       {"rdb_hdr_etl", 8}};
  // Copies the stored settings in front of the row's own, so each row lists only what it changes
  // and its settings come after the stored ones.
  auto with = [&stored](std::vector<Setting> more)
  {
    more.insert(more.begin(), stored.begin(), stored.end());
    return more;
  };
  ExpectSizes({{"stored sizes", stored, 320},
               {"computed: method control 0", with({{"rdb_hdr_method_ctrl", 0}}), 256},
               {"computed: Parax", with({{"rdb_hdr_parax", 2}}), 256}},
              [](RvControlSource const& s, SizesData const& d) { return s.AcquiredXRes(d); });
  // For y the expected values fit nframes + hnover = 192 + 16 = 208, less one etl (8) for one
  // reference train (200) or two (16) for two trains (192); retro_control reference bits only
  // count with bit 17 of the second collect type set.
  ExpectSizes({{"stored sizes", stored, 256},
               {"Zeb", with({{"rdb_hdr_method_ctrl", 0}, {"rdb_hdr_parax", 11}}), 256},
               {"frames and overscan", with({{"rdb_hdr_method_ctrl", 0}}), 208},
               {"retrospective reference, one train",
                with({{"rdb_hdr_method_ctrl", 0},
                      {"rdb_hdr_data_collect_type1", 1 << 17},
                      {"rdb_hdr_retro_control", 16 + 32}}),
                200},
               {"retrospective reference, two trains",
                with({{"rdb_hdr_method_ctrl", 0},
                      {"rdb_hdr_data_collect_type1", 1 << 17},
                      {"rdb_hdr_retro_control", 32}}),
                192},
               {"reference bits without the flag",
                with({{"rdb_hdr_method_ctrl", 0}, {"rdb_hdr_retro_control", 32}}), 208}},
              [](RvControlSource const& s, SizesData const& d) { return s.AcquiredYRes(d); });
}

// TransformXRes takes the acquired size as an argument rather than reading it from the header, so
// each row passes its own.
TEST(ControlSourceSizes, TransformXRes)
{
  struct Case
  {
    char const* what;
    std::vector<Setting> settings;
    int acquired;
    int expected;
  };
  // Without a stored size the acquired size goes up to a power of two: 320 gives 512 and 200 gives
  // 256; ramp sampling, bit 10 of either collect type and format bits 5 or 7 change the result, as
  // the expected values show.
  std::vector<Case> const cases = {
      {"stored", {{"rdb_hdr_method_ctrl", 1}, {"rdb_hdr_rc_xres", 384}}, 320, 384},
      {"next power of two", {}, 320, 512},
      {"within the image", {}, 200, 256},
      {"ramp sampled", {{"rdb_hdr_vrgf", 1}}, 320, 256},
      {"bit 10 of the collect type", {{"rdb_hdr_data_collect_type", 1 << 10}}, 100, 128},
      {"bit 9 of the collect type", {{"rdb_hdr_data_collect_type", 1 << 9}}, 100, 512},
      {"bit 10 of the second collect type", {{"rdb_hdr_data_collect_type1", 1 << 10}}, 320, 256},
      {"bit 5 of the format", {{"rdb_hdr_data_format", 32}}, 320, 256},
      {"bit 7 of the format", {{"rdb_hdr_data_format", 128}}, 320, 256},
  };
  RvControlSource const source;
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.what);
    SyntheticPfile scan = BaseScan();
    Apply(scan, c.settings);
    EXPECT_EQ(c.expected, source.TransformXRes(c.acquired, *DataOf(scan)));
  }
}

// Every row starts from 192 frames and phase scale 1, which give 256; a row's settings come after
// these, so the frame count and scale can be replaced.
TEST(ControlSourceSizes, TransformYRes)
{
  std::vector<Setting> const base = {{"rdb_hdr_nframes", 192}, {"rdb_hdr_phase_scale", 1}};
  auto with = [&base](std::vector<Setting> more)
  {
    more.insert(more.begin(), base.begin(), base.end());
    return more;
  };
  // Traced rows: 300 frames exceed 256 and give 512; scale 0.5 halves 256 to 128 unless bit 13 of
  // the second collect type is set or the scan is Parax; a stored size of 200 is kept unscaled,
  // but with scale 0.25 the result is 64.
  ExpectSizes(
      {{"within the image", base, 256},
       {"more frames than the image", with({{"rdb_hdr_nframes", 300}}), 512},
       {"phase scale 0.75: no power of two", with({{"rdb_hdr_phase_scale", 0.75}}), 256},
       {"phase scale 0.5", with({{"rdb_hdr_phase_scale", 0.5}}), 128},
       {"phase scale 0.5 with bit 13 of the second collect type",
        with({{"rdb_hdr_phase_scale", 0.5}, {"rdb_hdr_data_collect_type1", 1 << 13}}), 256},
       {"phase scale kept for Parax", with({{"rdb_hdr_phase_scale", 0.5}, {"rdb_hdr_parax", 2}}),
        256},
       {"stored size, scaled",
        with({{"rdb_hdr_method_ctrl", 1}, {"rdb_hdr_rc_yres", 200}, {"rdb_hdr_phase_scale", 0.25}}),
        64},
       {"stored size", with({{"rdb_hdr_method_ctrl", 1}, {"rdb_hdr_rc_yres", 200}}), 200},
       {"three-quarter NEX and bit 5",
        with({{"rdb_hdr_data_collect_type", (1 << 13) | (1 << 5)}, {"rdb_hdr_nframes", 96}}), 128},
       {"bit 5 with a scale takes the stored size",
        with({{"rdb_hdr_data_collect_type", 1 << 5},
              {"rdb_hdr_phase_scale", 0.8},
              {"rdb_hdr_rc_yres", 160},
              {"rdb_hdr_data_format", 64}}),
        160},
       {"no phase wrap", with({{"rdb_hdr_data_collect_type", 1 << 8}}), 512},
       {"half NEX",
        with({{"rdb_hdr_data_collect_type", 16}, {"rdb_hdr_nframes", 160}, {"rdb_hdr_hnover", 16}}),
        512},
       {"echo-phase-correction frames",
        with({{"rdb_hdr_nframes", 260},
              {"rdb_hdr_echo_pc_ctrl", 1},
              {"rdb_hdr_echo_pc_extra_frames_bot", 4}}),
        256},
       {"Parax uses the image", with({{"rdb_hdr_nframes", 300}, {"rdb_hdr_parax", 3}}), 256}},
      [](RvControlSource const& s, SizesData const& d) { return s.TransformYRes(d); });
}

// The zip factor doubles the z transform size only at 2: factors 0 and 1 both leave 32 unchanged.
TEST(ControlSourceSizes, SliceSizes)
{
  RvControlSource const source;
  for (int zip : {0, 1, 2})
  {
    SyntheticPfile scan = BaseScan();
    scan.Set("rdb_hdr_rec.rdb_hdr_zip_factor", zip);
    EXPECT_EQ(zip == 2 ? 64 : 32, source.TransformZRes(32, *DataOf(scan))) << zip;
  }

  // A 2-D scan counts its slices; a 3-D one the first acquisition of the slice map.
  VoTest::Control control;
  SyntheticPfile scan = BaseScan();
  scan.Set("rdb_hdr_rec.rdb_hdr_nslices", 17);
  EXPECT_EQ(17, source.AcquiredZRes(*DataOf(scan), control));
  // Acquisition 3 gets 40 entries and acquisition 5 one; with the 3-D collect bit and zip factor 2
  // the expected 20 is 40 / 2, so only acquisition 3, the first key, is counted.
  VoRecon::Legacy::RvControlSource::RvSliceTable map;
  for (unsigned int i = 0; i < 40; ++i)
  {
    map[3].push_back({i, i});
  }
  map[5].push_back({40, 0});
  control.Add(boost::make_shared<VoRecon::Control::Param>("RvSliceTable", map));
  // Collect type 64 switches AcquiredZRes from the slice count to the slice table passed in
  // through the control.
  scan.Set("rdb_hdr_rec.rdb_hdr_data_collect_type", 64).Set("rdb_hdr_rec.rdb_hdr_zip_factor", 2);
  EXPECT_EQ(20, source.AcquiredZRes(*DataOf(scan), control));
  // Slice Parax: 20 x 0.5 + 0.5 = 10.5, truncated.
  scan.Set("rdb_hdr_rec.rdb_hdr_parax", 3).Set("rdb_hdr_rec.rdb_hdr_parax_slice_R", 0.5);
  EXPECT_EQ(10, source.AcquiredZRes(*DataOf(scan), control));
}

TEST(ControlSourceSizes, ChannelCountAndSampleFormat)
{
  RvControlSource const source;
  struct Case
  {
    int start;
    int stop;
    // The count is stop − start + 1, which runs from 0 up to 256 in the valid rows; 5 to 2 gives
    // −2 and 32767 − (−32768) + 1 gives 65536, and both fail a checked boost numeric conversion.
    int expected;  // -1: negative overflow, -2: positive overflow
  };
  Case const cases[] = {{0, 31, 32}, {5, 4, 0}, {5, 2, -1}, {-32768, 32767, -2}, {0, 255, 256}};
  for (Case const& c : cases)
  {
    SCOPED_TRACE(testing::Message() << c.start << " to " << c.stop);
    SyntheticPfile scan = BaseScan();
    // The receiver bounds are stored as short in the header, so the wide range row relies on
    // −32768 and 32767 fitting exactly.
    scan.Header().rdb_hdr_rec.rdb_hdr_dab[0].start_rcv = static_cast<short>(c.start);
    scan.Header().rdb_hdr_rec.rdb_hdr_dab[0].stop_rcv = static_cast<short>(c.stop);
    auto const data = DataOf(scan);
    if (c.expected == -1)
    {
      EXPECT_THROW(source.NumChannels(*data), boost::numeric::negative_overflow);
    }
    else if (c.expected == -2)
    {
      EXPECT_THROW(source.NumChannels(*data), boost::numeric::positive_overflow);
    }
    else
    {
      EXPECT_EQ(c.expected, source.NumChannels(*data));
    }
  }

  // The point size in bytes picks the sample type: 2 gives 16-bit samples, 4 gives 32-bit ones,
  // and any other value raises a ReconException.
  EXPECT_EQ(VoRecon::DataSampleType::Sample16, source.DataSampleType(2));
  EXPECT_EQ(VoRecon::DataSampleType::Sample32, source.DataSampleType(4));
  EXPECT_EQ("Recon error occurred: Legacy point size value 3 is not valid.",
            MessageOf<ReconException>([&] { source.DataSampleType(3); }));
}

TEST(ControlSourceSizes, ScanKindsAndRawDataServerMode)
{
  RvControlSource const source;
  struct Kind
  {
    int parax;
    bool cal, phase, slice, parallel, zeb;
  };
  // Parax codes come in pairs: 1 and 6 are calibration, 2 and 7 phase, 3 and 8 slice; only the
  // phase and slice kinds count as parallel, and 11 is Zeb without being parallel.
  Kind const kinds[] = {
      {0, false, false, false, false, false}, {1, true, false, false, false, false},
      {6, true, false, false, false, false},  {2, false, true, false, true, false},
      {7, false, true, false, true, false},   {3, false, false, true, true, false},
      {8, false, false, true, true, false},   {11, false, false, false, false, true}};
  for (Kind const& k : kinds)
  {
    SCOPED_TRACE(k.parax);
    SyntheticPfile scan = BaseScan();
    scan.Set("rdb_hdr_rec.rdb_hdr_parax", k.parax);
    auto const data = DataOf(scan);
    EXPECT_EQ(k.cal, source.IsParaxCal(*data));
    EXPECT_EQ(k.phase, source.IsPhaseParax(*data));
    EXPECT_EQ(k.slice, source.IsSliceParax(*data));
    EXPECT_EQ(k.parallel, source.IsParax(*data));
    EXPECT_EQ(k.zeb, source.IsZeb(*data));
  }

  struct Mode
  {
    int scannerMode;
    int collect1;
    int expected;
    char const* trace;
  };
  // Scanner mode 1 returns 0 and traces nothing whatever the collect bits; in mode 0 no bits give
  // 3, bits 19 and 20 give 2 with a server-path trace, and bit 19 alone gives 1 with a recon-path
  // trace.
  Mode const modes[] = {
      {1, (1 << 19) | (1 << 20), 0, nullptr},
      {0, 0, 3, nullptr},
      {0, (1 << 19) | (1 << 20), 2,
       "RAW DATA SERVER: in research mode... setting RDS_SERVER_PATH."},
      {0, 1 << 19, 1, "RAW DATA SERVER: in research mode... setting RDS_RECON_PATH."},
  };
  for (Mode const& m : modes)
  {
    SCOPED_TRACE(m.expected);
    SyntheticPfile scan = BaseScan();
    scan.Set("rdb_hdr_rec.rdb_hdr_scanner_mode", m.scannerMode)
        .Set("rdb_hdr_rec.rdb_hdr_data_collect_type1", m.collect1);
    // Captures the source's trace buffer only for this row, so the expected list holds just what
    // GenerateRdsControl wrote.
    TraceCapture const trace(RvControlSource::OurTrace()->Buffer());
    EXPECT_EQ(m.expected, source.GenerateRdsControl(*DataOf(scan)));
    std::vector<std::string> const expected =
        m.trace ? std::vector<std::string>{m.trace} : std::vector<std::string>{};
    EXPECT_EQ(expected, trace.Bodies());
  }
}

TEST(ControlSourceSizes, EchoTimesAreCopied)
{
  SyntheticPfile scan = BaseScan();
  for (int i = 0; i < 64; ++i)
  {
    scan.Header().rdb_hdr_rec.rdb_hdr_echotimes[i] = 1.5f * static_cast<float>(i) - 3.0f;
  }
  // The times come back zero-based with all 64 values as stored, negative ones included (the first
  // is −3).
  blitz::Array<float, 1> const times = RvControlSource().EchoTimes(*DataOf(scan));
  ASSERT_EQ(64, times.extent(0));
  EXPECT_EQ(0, times.lbound(0));
  for (int i = 0; i < 64; ++i)
  {
    EXPECT_EQ(1.5f * static_cast<float>(i) - 3.0f, times(i)) << i;
  }
}

TEST(ControlSourceChannelWeights, OneWeightPerChannelUpTo256)
{
  RvControlSource const source;
  SyntheticPfile scan = BaseScan();
  for (int c = 0; c < 256; ++c)
  {
    // Weight c is rec_std[c], so the first is 0.25 × 1 and the 256th is 0.25 × 256 = 64.
    scan.Header().rdb_hdr_ps.rec_std[c] = 0.25f * static_cast<float>(c + 1);
  }
  scan.Header().rdb_hdr_rec.rdb_hdr_dab[0].stop_rcv = 255;
  blitz::Array<float, 1> const weights = source.ChannelWeights(*DataOf(scan));
  ASSERT_EQ(256, weights.extent(0));
  EXPECT_EQ(0.25f, weights(0));
  EXPECT_EQ(64.0f, weights(255));

  // A stop receiver of 256 makes 257 channels, one over the limit of 256, and the build is refused
  // rather than truncated.
  scan.Header().rdb_hdr_rec.rdb_hdr_dab[0].stop_rcv = 256;
  EXPECT_EQ(
      "Recon error occurred: Number of channels in the raw header (257) is greater than the "
      "maximum allowed (256)!",
      MessageOf<ReconException>([&] { source.ChannelWeights(*DataOf(scan)); }));
  // With start 0 and stop −1 the count is 0, giving an empty array and no error.
  scan.Header().rdb_hdr_rec.rdb_hdr_dab[0].stop_rcv = -1;
  EXPECT_EQ(0, source.ChannelWeights(*DataOf(scan)).extent(0));
}

TEST(ControlSourceChannelWeights, NormalizedToAMeanOfOne)
{
  RvControlSource const source;
  // Builds an array with lower bound base, normalizes it and checks the result keeps that lower
  // bound.
  auto normalized = [&source](std::vector<float> values, int base = 0)
  {
    blitz::Array<float, 1> weights(static_cast<int>(values.size()));
    weights.reindexSelf(blitz::TinyVector<int, 1>(base));
    for (std::size_t i = 0; i < values.size(); ++i)
    {
      weights(base + static_cast<int>(i)) = values[i];
    }
    blitz::Array<float, 1> const result = source.NormalizedChannelWeights(weights);
    EXPECT_EQ(base, result.lbound(0));
    if (result.numElements() == 0)
    {
      return std::vector<float>();  // Blitz++'s iterators of an empty array are not valid
    }
    std::vector<float> out(result.begin(), result.end());
    return out;
  };
  // Each weight is divided by the mean: {2, 4} has mean 3, giving 2/3 and 4/3; a zero sum, as in
  // {0, 0, 0} or {1, −1}, gives all ones instead, and a NaN spreads to every element.
  EXPECT_THAT(normalized({2, 4}), ::testing::ElementsAre(::testing::FloatEq(2.0f / 3.0f),
                                                         ::testing::FloatEq(4.0f / 3.0f)));
  EXPECT_THAT(normalized({0, 0, 0}), ::testing::ElementsAre(1.0f, 1.0f, 1.0f));
  EXPECT_THAT(normalized({1, -1}), ::testing::ElementsAre(1.0f, 1.0f));
  EXPECT_TRUE(normalized({}).empty());
  EXPECT_THAT(normalized({1, std::numeric_limits<float>::quiet_NaN()}),
              ::testing::Each(::testing::IsNan()));
  // At base 5, {3, 5} has mean 4 and gives 0.75 and 1.25, read from indices 5 and 6.
  EXPECT_THAT(normalized({3, 5}, 5), ::testing::ElementsAre(0.75f, 1.25f));
  // The argument is left alone.
  blitz::Array<float, 1> weights(2);
  weights = 2.0f, 6.0f;
  source.NormalizedChannelWeights(weights);
  EXPECT_EQ(2.0f, weights(0));
}

}  // namespace
