// K-space frames and views read through a Pfile from files of the synthetic writer: every
// access form and element type, one file or one file per acquisition, the slice, phase and
// pass addressing, the readout reversal of 3-D ZEB scans, the volume-receive compression, and
// the bounds of each form.

#include <cmath>
#include <complex>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "Common/AnonymizationPolicy.h"
#include "Legacy/Pfile.h"
#include "Legacy/PfileReader.h"
#include "Legacy/PfileTestSupport.h"
#include "support/ArrayCompare.h"
#include "support/ExceptionKinds.h"
#include "support/Pfile/SyntheticPfile.h"
#include "support/TempDirectory.h"

namespace
{

using VoRecon::AnonymizationPolicy;
using VoRecon::Legacy::Pfile;
using VoTest::PfileLayout;
using VoTest::SyntheticPfile;
namespace fs = boost::filesystem;
typedef std::complex<float> cf;

// Opens with no anonymization; besides the default AllNoException, this file uses only
// AllNoExceptionUncompressed, in the volume-coil test.
boost::shared_ptr<Pfile> Open(fs::path const& path,
                              Pfile::PfileReadMode mode = Pfile::AllNoException)
{
  return Pfile::Create(path, mode, AnonymizationPolicy(AnonymizationPolicy::None, 0, "", ""));
}

// The expected value of a short element: the low 16 bits read as signed, so 70000 gives 4464 and
// 98304 gives -32768.
short LowBits(std::int32_t value)
{
  return static_cast<short>(static_cast<std::uint16_t>(value & 0xffff));
}

// name becomes the instantiated test's suffix; oneFile puts every acquisition in the first file,
// and otherwise each acquisition has a file of its own.
struct LayoutCase
{
  char const* name;
  int sampleBits;
  int acquisitions;
  bool oneFile;
};

class PfileFrames : public ::testing::TestWithParam<LayoutCase>
{
};

// Every slice, echo and channel through the slice form (all four element types), the pass
// form and the view form, against the stored samples.
TEST_P(PfileFrames, EveryFrameReadsBackExactly)
{
  LayoutCase const& c = GetParam();
  VoTest::TempDirectory directory;
  PfileLayout layout;
  layout.xRes = 5;
  layout.yRes = 4;
  layout.echoes = 2;
  layout.slicesPerPass = 3;
  layout.channels = 2;
  layout.acquisitions = c.acquisitions;
  layout.sampleBits = c.sampleBits;
  layout.oneFile = c.oneFile;
  SyntheticPfile pfile(layout);
  std::vector<fs::path> const files = pfile.Write(directory.Path());
  boost::shared_ptr<Pfile> const scan = Open(files.at(0));

  // The slice index runs over all acquisitions, slicesPerPass slices each: slice s is acquisition
  // s / 3, slot s % 3, so slice 4 is slot 1 of acquisition 1.
  ASSERT_EQ(c.acquisitions * layout.slicesPerPass, scan->SliceCount());
  ASSERT_EQ(layout.slicesPerPass, scan->SlicesPerPass());
  ASSERT_EQ(c.acquisitions, static_cast<int>(scan->OpenAcquisitions().size()));
  for (int s = 0; s < scan->SliceCount(); ++s)
  {
    int const acquisition = s / layout.slicesPerPass;
    int const slot = s % layout.slicesPerPass;
    for (int e = 0; e < layout.echoes; ++e)
    {
      for (int ch = 0; ch < layout.channels; ++ch)
      {
        SCOPED_TRACE(testing::Message() << "slice " << s << " echo " << e << " channel " << ch);
        // The same frame is checked in four element types; shorts expect LowBits, which for 16-bit
        // samples is the value itself and for 32-bit ones its low half.
        EXPECT_TRUE(VoTest::FrameMatches(scan->KSpaceData<double>(s, e, ch, 0), pfile, acquisition,
                                         ch, slot, e, false, VoTest::Plain<double>));
        EXPECT_TRUE(VoTest::FrameMatches(scan->KSpaceData<int>(s, e, ch, 0), pfile, acquisition, ch,
                                         slot, e, false, VoTest::Plain<int>));
        EXPECT_TRUE(VoTest::FrameMatches(scan->KSpaceData<short>(s, e, ch, 0), pfile, acquisition,
                                         ch, slot, e, false, LowBits));
        EXPECT_TRUE(VoTest::FrameMatches(scan->KSpaceData<float>(s, e, ch, 0), pfile, acquisition,
                                         ch, slot, e, false, VoTest::Plain<float>));
        // The pass form addresses the same frame by acquisition and slot, not by the running slice
        // index.
        EXPECT_TRUE(VoTest::FrameMatches(scan->KSpaceData<float>({acquisition, slot}, e, ch), pfile,
                                         acquisition, ch, slot, e, false, VoTest::Plain<float>));
      }
      // Without an element type and channel, the frames of every channel come as one array, the
      // channel as its last index.
      blitz::Array<cf, 3> const all = scan->KSpaceData(s, e);
      ASSERT_EQ(layout.channels, all.extent(2));
      for (int ch = 0; ch < layout.channels; ++ch)
      {
        blitz::Array<cf, 2> const plane = all(blitz::Range::all(), blitz::Range::all(), ch);
        EXPECT_TRUE(VoTest::FrameMatches(plane, pfile, acquisition, ch, slot, e, false,
                                         VoTest::Plain<float>));
      }
    }
  }
  // Views run through a channel's frames in stored order, baseline views included.
  ASSERT_EQ(static_cast<std::uint32_t>(layout.slicesPerPass * layout.echoes * layout.yRes),
            scan->ViewsPerChannel());
  for (int a = 0; a < c.acquisitions; ++a)
  {
    for (int ch = 0; ch < layout.channels; ++ch)
    {
      for (int v = 0; v < static_cast<int>(scan->ViewsPerChannel()); ++v)
      {
        // View v of a channel is row v % yRes of frame v / yRes, and frames run slot by slot over
        // the echoes; with yRes 4 and 2 echoes, view 13 is row 1 of frame 3, which is slot 1, echo
        // 1.
        int const frame = v / layout.yRes;
        blitz::Array<std::complex<int>, 1> const view = scan->ViewData<int>(v, ch, a);
        for (int x = 0; x < static_cast<int>(layout.xRes); ++x)
        {
          std::complex<std::int32_t> const stored = pfile.Stored(
              {a, ch, frame / layout.echoes, frame % layout.echoes, v % layout.yRes, x});
          ASSERT_EQ(std::complex<int>(stored.real(), stored.imag()), view(x))
              << "acquisition " << a << " channel " << ch << " view " << v << " point " << x;
        }
      }
    }
  }
}

// OneFile32 writes two acquisitions instead of three, and the lambda names each case by its name
// field.
INSTANTIATE_TEST_SUITE_P(Layouts, PfileFrames,
                         ::testing::Values(LayoutCase{"OneAcquisition16", 16, 1, false},
                                           LayoutCase{"OneAcquisition32", 32, 1, false},
                                           LayoutCase{"FilePerAcquisition16", 16, 3, false},
                                           LayoutCase{"FilePerAcquisition32", 32, 3, false},
                                           LayoutCase{"OneFile16", 16, 3, true},
                                           LayoutCase{"OneFile32", 32, 2, true}),
                         [](auto const& info) { return std::string(info.param.name); });

// The frames of every revision the writer reaches lie after that revision's header.
TEST(PfileFrameData, FollowsTheHeaderOfEveryRevision)
{
  VoTest::TempDirectory directory;
  PfileLayout layout;
  SyntheticPfile pfile(layout);
  struct Case
  {
    float revision;
    std::uint64_t headerSize;
  };
  for (Case const c : {Case{27.0f, 219828}, Case{26.002f, 213684}, Case{25.004f, 216348},
                       Case{25.003f, 167196}, Case{25.002f, 166172}, Case{24.0f, 157276}})
  {
    SCOPED_TRACE(VoRecon::Legacy::PfileReader::RevisionToString(c.revision));
    fs::path const path = pfile.Write(directory.Path(), c.revision).at(0);
    // A file of one pass holds exactly the revision's header and that pass's samples.
    EXPECT_EQ(c.headerSize + pfile.PassBytes(), fs::file_size(path));
    VoRecon::Legacy::PfileReader reader(path, false,
                                        AnonymizationPolicy(AnonymizationPolicy::None, 0, "", ""));
    EXPECT_EQ(c.headerSize, reader.HeaderSize());
    // The second slot's first point: frame 1, view 0, point 0.
    std::int16_t point[2];
    // ReadData takes a position counted from the end of the header, here FrameBytes, the start of
    // the second frame; the two 16-bit values are its first real and imaginary parts.
    ASSERT_TRUE(reader.ReadData(pfile.FrameBytes(), point, sizeof(point)));
    // Positions list acquisition, channel, slot, echo, view and point, in that order.
    std::complex<std::int32_t> const stored = pfile.Stored({0, 0, 1, 0, 0, 0});
    EXPECT_EQ(stored.real(), point[0]);
    EXPECT_EQ(stored.imag(), point[1]);
  }
}

TEST(PfileFrameData, OlderRevisionsReadBackThroughEveryForm)
{
  if (!VoTest::ConversionStepsLanded())
  {
    GTEST_SKIP() << "the conversion steps from older revisions carry no fields yet";
  }
  VoTest::TempDirectory directory;
  PfileLayout layout;
  layout.channels = 2;
  layout.acquisitions = 2;
  layout.sampleBits = 32;
  SyntheticPfile pfile(layout);
  for (float revision : {26.002f, 25.004f, 25.003f, 25.002f, 24.0f})
  {
    SCOPED_TRACE(VoRecon::Legacy::PfileReader::RevisionToString(revision));
    std::vector<fs::path> const files = pfile.Write(directory.Path(), revision);
    boost::shared_ptr<Pfile> const scan = Open(files.at(0));
    // With two acquisitions of two slots each, slice s is slot s % 2 of acquisition s / 2.
    ASSERT_EQ(4, scan->SliceCount());
    for (int s = 0; s < 4; ++s)
    {
      for (int ch = 0; ch < 2; ++ch)
      {
        EXPECT_TRUE(VoTest::FrameMatches(scan->KSpaceData<float>(s, 0, ch, 0), pfile, s / 2, ch,
                                         s % 2, 0, false, VoTest::Plain<float>));
        EXPECT_TRUE(VoTest::FrameMatches(scan->KSpaceData<int>({s / 2, s % 2}, 0, ch), pfile, s / 2,
                                         ch, s % 2, 0, false, VoTest::Plain<int>));
      }
    }
  }
}

// Stored values at the ends of each width, converted to each element type.
TEST(PfileFrameData, ElementConversions)
{
  VoTest::TempDirectory directory;
  struct Case
  {
    int bits;
    std::int64_t stored;
    short asShort;
    int asInt;
    float asFloat;
  };
  // Each case pairs a stored value with what each element type must give: shorts keep the low 16
  // bits, so 65537 gives 1; ints and doubles keep the value; a float rounds (1 << 24) + 1 to
  // 16777216, past its 24-bit precision.
  Case const cases[] = {{16, -32768, -32768, -32768, -32768.0f},
                        {16, 32767, 32767, 32767, 32767.0f},
                        {16, -5, -5, -5, -5.0f},
                        {32, 65537, 1, 65537, 65537.0f},
                        {32, 98304, -32768, 98304, 98304.0f},
                        {32, 70000, 4464, 70000, 70000.0f},
                        {32, (1 << 24) + 1, 1, (1 << 24) + 1, 16777216.0f}};
  for (Case const& c : cases)
  {
    SCOPED_TRACE(testing::Message() << c.bits << "-bit " << c.stored);
    PfileLayout layout;
    layout.sampleBits = c.bits;
    layout.slicesPerPass = 1;
    SyntheticPfile pfile(layout);
    // Every sample gets the same value, so the indices read below are arbitrary positions in the
    // frame or view.
    pfile.Samples([&](VoTest::SamplePosition const&)
                  { return std::complex<std::int64_t>(c.stored, -c.stored); });
    boost::shared_ptr<Pfile> const scan = Open(pfile.Write(directory.Path()).at(0));
    // The imaginary part holds -stored, whose low half is what a short must show.
    EXPECT_EQ(std::complex<short>(c.asShort, LowBits(static_cast<std::int32_t>(-c.stored))),
              scan->KSpaceData<short>(0, 0, 0, 0)(1, 0));
    EXPECT_EQ(c.asInt, scan->KSpaceData<int>(0, 0, 0, 0)(0, 1).real());
    EXPECT_EQ(c.asFloat, scan->KSpaceData<float>(0, 0, 0, 0)(2, 1).real());
    EXPECT_EQ(static_cast<double>(c.stored), scan->KSpaceData<double>(0, 0, 0, 0)(3, 0).real());
    EXPECT_EQ(c.asShort, scan->ViewData<short>(1, 0, 0)(0).real());
    EXPECT_EQ(c.asFloat, scan->ViewData<float>(0, 0, 0)(3).real());
    EXPECT_EQ(static_cast<double>(c.stored), scan->ViewData<double>(2, 0, 0)(1).real());
  }
}

TEST(PfileFrameData, SingleViewFramesAreEmpty)
{
  VoTest::TempDirectory directory;
  PfileLayout layout;
  // yRes 1 gives frames of width 7 and no columns: the frame forms leave out a frame's first view,
  // which the view form keeps.
  layout.yRes = 1;
  layout.xRes = 7;
  SyntheticPfile pfile(layout);
  boost::shared_ptr<Pfile> const scan = Open(pfile.Write(directory.Path()).at(0));
  blitz::Array<cf, 2> const frame = scan->KSpaceData<float>(1, 0, 0, 0);
  EXPECT_EQ(7, frame.extent(0));
  EXPECT_EQ(0, frame.extent(1));
}

// 3-D ZEB scans reverse the readout of the echoes their acquisition control bits name.
TEST(PfileFrameData, ZebEchoesAreReversedByTheirBits)
{
  VoTest::TempDirectory directory;
  struct Case
  {
    int echoes;
    int dacqControl;
    std::vector<bool> reversed;
  };
  // Control bit 0x10 reverses echoes 0 and 2, 0x08 reverses echo 1, and both together reverse
  // every echo; 0x08 leaves a single echo as it is, and 0 reverses nothing.
  Case const cases[] = {{3, 0x10, {true, false, true}},
                        {3, 0x08, {false, true, false}},
                        {3, 0x18, {true, true, true}},
                        {1, 0x08, {false}},
                        {2, 0x00, {false, false}}};
  for (Case const& c : cases)
  {
    SCOPED_TRACE(testing::Message() << "dacq_ctrl " << c.dacqControl << " echoes " << c.echoes);
    PfileLayout layout;
    layout.echoes = c.echoes;
    layout.xRes = 6;
    SyntheticPfile pfile(layout);
    // Collect type 0x40 is the 3-D bit that the last part of this test leaves out; parax 11 is set
    // in both parts.
    pfile.Set("rdb_hdr_rec.rdb_hdr_data_collect_type", 0x40)
        .Set("rdb_hdr_rec.rdb_hdr_parax", 11)
        .Set("rdb_hdr_rec.rdb_hdr_dacq_ctrl", c.dacqControl);
    boost::shared_ptr<Pfile> const scan = Open(pfile.Write(directory.Path()).at(0));
    for (int e = 0; e < c.echoes; ++e)
    {
      EXPECT_TRUE(VoTest::FrameMatches(scan->KSpaceData<float>(1, e, 0, 0), pfile, 0, 0, 1, e,
                                       c.reversed[static_cast<std::size_t>(e)],
                                       VoTest::Plain<float>))
          << "echo " << e;
    }
  }
  // Without the 3-D bit the same control bits reverse nothing.
  PfileLayout layout;
  layout.echoes = 2;
  SyntheticPfile pfile(layout);
  pfile.Set("rdb_hdr_rec.rdb_hdr_parax", 11).Set("rdb_hdr_rec.rdb_hdr_dacq_ctrl", 0x18);
  boost::shared_ptr<Pfile> const scan = Open(pfile.Write(directory.Path()).at(0));
  EXPECT_FALSE(scan->FlipEvenEchoes() || scan->FlipOddEchoes());
}

// All passes in one file: the second pass begins passSize bytes further, beyond 4 GiB here
// (the file is sparse).
TEST(PfileFrameData, PassesOfOneFileBeyondFourGiB)
{
  VoTest::TempDirectory directory;
  PfileLayout layout;
  layout.oneFile = true;
  layout.acquisitions = 2;
  SyntheticPfile pfile(layout);
  // A pass size past 2^32, so that a position kept in 32 bits would come out as 4096.
  std::uint64_t const passSize = (std::uint64_t(1) << 32) + 4096;
  // The pass size goes in as a double; 2^32 + 4096 is exactly a double.
  pfile.Set("rdb_hdr_rec.rdb_hdr_raw_pass_size", static_cast<double>(passSize));
  // Pass 0 as written; pass 1 copied to its place at passSize.
  fs::path const path = pfile.Write(directory.Path()).at(0);
  std::string const bytes = VoTest::ReadFile(path);
  // The writer places pass 1 right after pass 0; its bytes are taken from there and written again
  // at 219828 + passSize, where the reader looks.
  std::string const second = bytes.substr(219828 + pfile.PassBytes());
  {
    std::fstream file(path.string(), std::ios::in | std::ios::out | std::ios::binary);
    // Seeking past the end and writing extends the file, and on file systems with sparse files the
    // gap takes no space.
    file.seekp(static_cast<std::streamoff>(219828 + passSize));
    file.write(second.data(), static_cast<std::streamsize>(second.size()));
    ASSERT_TRUE(file.good());
  }
  boost::shared_ptr<Pfile> const scan = Open(path);
  ASSERT_EQ(passSize, scan->PassSize());
  // Slice 3 is slot 1 of pass 1, whose data lies past 4 GiB.
  EXPECT_TRUE(VoTest::FrameMatches(scan->KSpaceData<float>(3, 0, 0, 0), pfile, 1, 0, 1, 0, false,
                                   VoTest::Plain<float>));
  EXPECT_TRUE(VoTest::FrameMatches(scan->KSpaceData<float>({1, 0}, 0, 0), pfile, 1, 0, 0, 0, false,
                                   VoTest::Plain<float>));
}

// A Pfile cut inside its frames: the frames before the cut read, the cut one names the file
// being read, where the frame ends and the file's size; so does a file cut after it was opened,
// and the file of another acquisition.
TEST(PfileFrameData, CutFilesNameTheFileAndTheMissingBytes)
{
  VoTest::TempDirectory directory;
  PfileLayout layout;
  layout.slicesPerPass = 3;
  layout.channels = 2;
  layout.acquisitions = 2;
  SyntheticPfile pfile(layout);
  std::vector<fs::path> const files = pfile.Write(directory.Path());
  // The expected messages place a frame's end at the header's 219828 bytes plus (frame + 1) ×
  // frameBytes.
  std::uint64_t const frameBytes = pfile.FrameBytes();
  auto const expected =
      [&](int acquisition, fs::path const& path, std::uint64_t frame, std::uint64_t size)
  {
    return "Recon error occurred: Error reading data from acquisition " +
           std::to_string(acquisition) + ". [" + path.string() + "]: the frame ends at byte " +
           std::to_string(219828 + (frame + 1) * frameBytes) + ", the file holds " +
           std::to_string(size) + " bytes.";
  };
  // Frame 4 (slice 1 of channel 1) loses its last byte.
  std::uint64_t const cut = 219828 + 5 * frameBytes - 1;
  // Frames lie channel by channel in the file, frame = channel × 3 + slot, so frame 3 (slot 0,
  // channel 1) is whole and reads back, and frame 4 ends one byte past the cut.
  fs::resize_file(files.at(0), cut);
  boost::shared_ptr<Pfile> const scan = Open(files.at(0));
  EXPECT_TRUE(VoTest::FrameMatches(scan->KSpaceData<float>(0, 0, 1, 0), pfile, 0, 1, 0, 0, false,
                                   VoTest::Plain<float>));
  EXPECT_EQ(expected(0, files.at(0), 4, cut), VoTest::MessageOf<VoTest::ReconException>(
                                                  [&] { scan->KSpaceData<float>(1, 0, 1, 0); }));
  // Besides the message, the error asks for a core image.
  EXPECT_EQ("core", VoTest::CoreRequestOf<VoTest::ReconException>(
                        [&] { scan->KSpaceData<float>(1, 0, 1, 0); }));

  // Cut after opening: the read itself falls short, against the size the file has now.
  std::uint64_t const later = 219828 + 2 * frameBytes + 7;
  // The scan is already open; the shortened file now ends inside frame 2, slice 2 of channel 0,
  // and the message reports the new size.
  fs::resize_file(files.at(0), later);
  EXPECT_EQ(expected(0, files.at(0), 2, later), VoTest::MessageOf<VoTest::ReconException>(
                                                    [&] { scan->KSpaceData<float>(2, 0, 0, 0); }));

  // Slice 4 lies in slot 1 of acquisition 1, whose own file is cut.
  fs::resize_file(files.at(1), 219828 + frameBytes);
  // The read of slice 4 goes to acquisition 1's file, where frame 1, slot 1 of channel 0, ends one
  // frame past the file's size.
  boost::shared_ptr<Pfile> const second = Open(files.at(0));
  EXPECT_EQ(
      expected(1, files.at(1), 1, 219828 + frameBytes),
      VoTest::MessageOf<VoTest::ReconException>([&] { second->KSpaceData<float>(4, 0, 0, 0); }));
}

// The filling form writes the frame the returning form gives into the caller's array: in
// place when the extents fit (whatever its bases and strides), into a new array otherwise.
TEST(PfileFrameData, FramesFillTheCallersArray)
{
  VoTest::TempDirectory directory;
  PfileLayout layout;
  layout.xRes = 5;
  layout.yRes = 4;
  layout.channels = 3;
  layout.sampleBits = 32;
  SyntheticPfile pfile(layout);
  boost::shared_ptr<Pfile> const scan = Open(pfile.Write(directory.Path()).at(0));
  // The returning form's frame is the reference for each filling call below.
  blitz::Array<cf, 2> const reference = scan->KSpaceData<float>(1, 0, 2, 0);

  blitz::Array<cf, 2> empty;
  // A default array does not have the frame's extents, so it gets new storage, column-major, with
  // x varying fastest.
  scan->KSpaceData<float>(1, 0, 2, 0, empty);
  EXPECT_TRUE(blitz::all(reference == empty));
  EXPECT_TRUE(empty.isStorageContiguous());
  EXPECT_EQ(1, empty.stride(0));

  // A kept array: the same storage frame after frame.
  cf const* const storage = empty.data();
  scan->KSpaceData<float>(0, 0, 1, 0, empty);
  EXPECT_EQ(storage, empty.data());
  EXPECT_TRUE(VoTest::FrameMatches(empty, pfile, 0, 1, 0, 0, false, VoTest::Plain<float>));

  // A plane of a larger array, filled where it lies; the other planes stay.
  blitz::Array<cf, 3> planes(5, 3, 3, blitz::ColumnMajorArray<3>());
  // Planes 0 and 2 are set to -1 so that any write outside plane 1 would show.
  planes = cf(-1.0f, -1.0f);
  blitz::Array<cf, 2> plane = planes(blitz::Range::all(), blitz::Range::all(), 1);
  scan->KSpaceData<float>(1, 0, 2, 0, plane);
  EXPECT_EQ(&planes(0, 0, 1), plane.data());
  blitz::Array<cf, 2> const middle = planes(blitz::Range::all(), blitz::Range::all(), 1);
  EXPECT_TRUE(blitz::all(reference == middle));
  EXPECT_TRUE(blitz::all(planes(blitz::Range::all(), blitz::Range::all(), 0) == cf(-1.0f, -1.0f)));
  EXPECT_TRUE(blitz::all(planes(blitz::Range::all(), blitz::Range::all(), 2) == cf(-1.0f, -1.0f)));

  // Row-major storage with other bases: the elements by their indices.
  blitz::Array<cf, 2> rowMajor(blitz::Range(1, 5), blitz::Range(-1, 1));
  // A default blitz array is row-major; the filling form writes by index, so frame element (x, v)
  // lands at (x + 1, v - 1).
  scan->KSpaceData<float>(1, 0, 2, 0, rowMajor);
  EXPECT_EQ(1, rowMajor.lbound(0));
  EXPECT_EQ(-1, rowMajor.lbound(1));
  for (int v = 0; v < 3; ++v)
  {
    for (int x = 0; x < 5; ++x)
    {
      EXPECT_EQ(reference(x, v), rowMajor(x + 1, v - 1)) << x << ", " << v;
    }
  }

  // Other extents: a new array of the frame's.
  blitz::Array<std::complex<double>, 2> wrong(2, 2);
  // Extents of 2 by 2 are replaced by the frame's 5 by 3, and the double elements read the same
  // stored samples.
  scan->KSpaceData<double>(1, 0, 2, 0, wrong);
  EXPECT_EQ(5, wrong.extent(0));
  EXPECT_EQ(3, wrong.extent(1));
  EXPECT_TRUE(VoTest::FrameMatches(wrong, pfile, 0, 2, 1, 0, false, VoTest::Plain<double>));

  // A refused frame leaves the array as it was.
  blitz::Array<cf, 2> kept(5, 3, blitz::ColumnMajorArray<2>());
  kept = cf(7.0f, 7.0f);
  // The read of slice 2 throws, and the array keeps its value of 7.
  EXPECT_NE("", VoTest::MessageOf<VoTest::ReconException>(
                    [&] { scan->KSpaceData<float>(2, 0, 0, 0, kept); }));
  EXPECT_TRUE(blitz::all(kept == cf(7.0f, 7.0f)));
}

// Several threads read the frames of one file at once, each into an array of its own.
TEST(PfileFrameData, ThreadsReadFramesAtOnce)
{
  VoTest::TempDirectory directory;
  PfileLayout layout;
  layout.xRes = 16;
  layout.yRes = 9;
  layout.slicesPerPass = 4;
  layout.channels = 4;
  SyntheticPfile pfile(layout);
  boost::shared_ptr<Pfile> const scan = Open(pfile.Write(directory.Path()).at(0));
  // One counter per thread, written only by that thread, so the counting needs no locking; the
  // joins below come before the check.
  std::vector<int> mismatches(4, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
  {
    threads.emplace_back(
        [&, t]
        {
          blitz::Array<cf, 2> frame;
          for (int round = 0; round < 20; ++round)
          {
            for (int s = 0; s < 4; ++s)
            {
              // The channel shifts with thread and round, so the threads ask for the frames in
              // different orders.
              int const channel = (s + t + round) % 4;
              scan->KSpaceData<float>(s, 0, channel, 0, frame);
              if (!VoTest::FrameMatches(frame, pfile, 0, channel, s, 0, false,
                                        VoTest::Plain<float>))
              {
                ++mismatches[static_cast<std::size_t>(t)];
              }
            }
          }
        });
  }
  for (std::thread& thread : threads)
  {
    thread.join();
  }
  EXPECT_EQ(std::vector<int>(4, 0), mismatches);
}

// Phases stored one after another (multi-phase type 0): phase p of a slice in pass q lies in
// pass p x passesPerPhase + q.
TEST(PfileAddressing, SequentialPhasesAreBlocksOfPasses)
{
  VoTest::TempDirectory directory;
  PfileLayout layout;
  layout.acquisitions = 9;
  layout.slicesPerPass = 2;
  layout.oneFile = true;
  SyntheticPfile pfile(layout);
  // Nine passes with reps 3 make three passes per phase and three phases; the six slices are the
  // two slots of each of the first three passes.
  pfile.Set("rdb_hdr_rec.rdb_hdr_reps", 3);
  boost::shared_ptr<Pfile> const scan = Open(pfile.Write(directory.Path()).at(0));
  ASSERT_EQ(3, scan->PassesPerPhase());
  ASSERT_EQ(3, scan->PhaseCount());
  ASSERT_EQ(6, scan->SliceCount());
  // Phase p of slice 3, slot 1 of pass 1, comes from acquisition 3p + 1: 1, 4 and 7.
  for (int phase = 0; phase < 3; ++phase)
  {
    // Slice 3 is slot 1 of pass 1.
    EXPECT_TRUE(VoTest::FrameMatches(scan->KSpaceData<float>(3, 0, 0, phase), pfile, phase * 3 + 1,
                                     0, 1, 0, false, VoTest::Plain<float>))
        << "phase " << phase;
  }
}

// Interleaved phases of a multi-phase EPI scan (multi-phase type 1) occupy the slots of the
// slice's pass; other types ignore the phase.
TEST(PfileAddressing, InterleavedPhasesTakeTheSlots)
{
  VoTest::TempDirectory directory;
  // Builds a scan of the given multi-phase type: two passes in files of their own for type 1, six
  // passes in one file otherwise, each of three slots, with a slice table of three locations and
  // the given channel count.
  auto scanOf = [&](int multiPhaseType, int channels)
  {
    PfileLayout layout;
    layout.acquisitions = 2;
    layout.slicesPerPass = 3;  // the three phase slots
    layout.channels = channels;
    // Another type takes its phases as blocks of passes: two passes a phase, in one file.
    layout.oneFile = multiPhaseType != 1;
    auto pfile = std::make_shared<SyntheticPfile>(layout);
    // The header states three phases, nine slices and as many passes as the layout writes.
    pfile->Set("rdb_hdr_rec.rdb_hdr_data_format", 0x0800)
        .Set("rdb_hdr_rec.rdb_hdr_reps", 3)
        .Set("rdb_hdr_rec.rdb_hdr_nphases", 3)
        .Set("rdb_hdr_rec.rdb_hdr_nslices", 9)
        .Set("rdb_hdr_rec.rdb_hdr_multiphase_type", multiPhaseType)
        .Set("rdb_hdr_rec.rdb_hdr_npasses", multiPhaseType == 1 ? 2 : 6)
        .FileNumbers({100, 103});
    // Three slice locations: one in pass 0, two in pass 1.
    _RDB_SLICE_INFO_ENTRY* table = pfile->Header().rdb_hdr_data_acq_tab;
    // slice_in_pass counts from 1, so table entry 2 (pass 1, slice_in_pass 2) is slot 1 of pass 1.
    table[0].pass_number = 0;
    table[0].slice_in_pass = 1;
    table[1].pass_number = 1;
    table[1].slice_in_pass = 1;
    table[2].pass_number = 1;
    table[2].slice_in_pass = 2;
    boost::shared_ptr<Pfile> scan = Open(pfile->Write(directory.Path()).at(0));
    return std::make_pair(pfile, scan);
  };

  auto const interleaved = scanOf(1, 1);
  ASSERT_EQ(3, interleaved.second->SliceCount());
  ASSERT_EQ(3, interleaved.second->PhaseCount());
  // Slice 2 is slot 1 of pass 1; its phases are slots 0 to 2.
  for (int phase = 0; phase < 3; ++phase)
  {
    // Phase p reads slot p of acquisition 1, whatever slot the slice's table entry gives.
    EXPECT_TRUE(VoTest::FrameMatches(interleaved.second->KSpaceData<float>(2, 0, 0, phase),
                                     *interleaved.first, 1, 0, phase, 0, false,
                                     VoTest::Plain<float>))
        << "phase " << phase;
  }

  // With several channels the phases and channels would share frames: refused.
  auto const aliased = scanOf(1, 2);
  // With two channels the interleaved slots cannot carry both phases and channels, so the slice
  // form is refused while the pass form of the same channel still reads.
  std::string const error = VoTest::MessageOf<VoTest::ReconException>(
      [&] { aliased.second->KSpaceData<float>(0, 0, 1, 0); });
  EXPECT_NE(std::string::npos, error.find("interleaved multi-phase data")) << error;
  EXPECT_NO_THROW(aliased.second->KSpaceData<float>({1, 0}, 0, 1));

  // Another type: every phase reads the slice's own slot.
  auto const other = scanOf(2, 1);
  // For type 2 the phase argument changes nothing: each phase reads slot 1 of acquisition 1.
  for (int phase = 0; phase < 3; ++phase)
  {
    EXPECT_TRUE(VoTest::FrameMatches(other.second->KSpaceData<float>(2, 0, 0, phase), *other.first,
                                     1, 0, 1, 0, false, VoTest::Plain<float>))
        << "phase " << phase;
  }
}

// A radial 3-D scan reads a slice by its acquired slice number, channel-major.
TEST(PfileAddressing, RadialScansUseTheAcquiredSliceNumber)
{
  VoTest::TempDirectory directory;
  PfileLayout layout;
  layout.slicesPerPass = 4;
  layout.channels = 2;
  SyntheticPfile pfile(layout);
  // With this flag set, the reversed slice_in_pass values written below play no part: slice s
  // reads slot s of channel 1.
  pfile.Set("rdb_hdr_rec.rdb_hdr_data_collect_type1", 0x1000000);
  for (int i = 0; i < 4; ++i)
  {
    pfile.Header().rdb_hdr_data_acq_tab[i].slice_in_pass = static_cast<short>(4 - i);
  }
  boost::shared_ptr<Pfile> const scan = Open(pfile.Write(directory.Path()).at(0));
  for (int s = 0; s < 4; ++s)
  {
    EXPECT_TRUE(VoTest::FrameMatches(scan->KSpaceData<float>(s, 0, 1, 0), pfile, 0, 1, s, 0, false,
                                     VoTest::Plain<float>))
        << "slice " << s;
  }
}

// The pass form counts the open acquisitions: with the file of acquisition 1 missing, pass 1
// is acquisition 2.
TEST(PfileAddressing, PassFormCountsOpenAcquisitions)
{
  VoTest::TempDirectory directory;
  PfileLayout layout;
  layout.acquisitions = 3;
  SyntheticPfile pfile(layout);
  std::vector<fs::path> const files = pfile.Write(directory.Path());
  fs::remove(files.at(1));
  boost::shared_ptr<Pfile> const scan = Open(files.at(0));
  // Acquisition 1 has no file, so the open list skips it and pass index 1 refers to acquisition 2,
  // as PassNumber also reports.
  ASSERT_EQ((std::vector<unsigned int>{0, 2}), scan->OpenAcquisitions());
  EXPECT_TRUE(VoTest::FrameMatches(scan->KSpaceData<float>({1, 1}, 0, 0), pfile, 2, 0, 1, 0, false,
                                   VoTest::Plain<float>));
  EXPECT_EQ(2u, scan->PassNumber(1));
}

// Index checks: the message of each form, for every index at its bound and below 0; each asks
// for a core image.
TEST(PfileAddressing, IndicesOutsideTheScanAreRefused)
{
  VoTest::TempDirectory directory;
  PfileLayout layout;
  layout.channels = 2;
  layout.echoes = 2;
  layout.acquisitions = 2;
  SyntheticPfile pfile(layout);
  boost::shared_ptr<Pfile> const scan = Open(pfile.Write(directory.Path()).at(0));
  struct SliceCase
  {
    int slice, echo, channel, phase;
  };
  // Each case puts one index at its limit or at -1: four slices, two echoes, two channels, one
  // phase.
  for (SliceCase const c : {SliceCase{4, 0, 0, 0}, SliceCase{0, 2, 0, 0}, SliceCase{0, 0, 2, 0},
                            SliceCase{0, 0, 0, 1}, SliceCase{-1, 0, 0, 0}, SliceCase{0, -1, 0, 0},
                            SliceCase{0, 0, -1, 0}, SliceCase{0, 0, 0, -1}})
  {
    std::string const expected = "Recon error occurred: Can not access data for Slice[" +
                                 std::to_string(c.slice) + "], Echo[" + std::to_string(c.echo) +
                                 "], Channel[" + std::to_string(c.channel) + "], Phase[" +
                                 std::to_string(c.phase) + "].";
    EXPECT_EQ(expected, VoTest::MessageOf<VoTest::ReconException>(
                            [&] { scan->KSpaceData<float>(c.slice, c.echo, c.channel, c.phase); }));
    EXPECT_EQ("core", VoTest::CoreRequestOf<VoTest::ReconException>(
                          [&] { scan->KSpaceData<float>(c.slice, c.echo, c.channel, c.phase); }));
  }
  struct PassCase
  {
    int pass, slice, echo, channel;
  };
  // The pass form bounds the pass by the two open acquisitions and the slice by the slots of a
  // pass, here 2; its message has no comma after Pass.
  for (PassCase const c : {PassCase{2, 0, 0, 0}, PassCase{0, 2, 0, 0}, PassCase{0, 0, 2, 0},
                           PassCase{0, 0, 0, 2}, PassCase{-1, 0, 0, 0}, PassCase{0, -1, 0, 0}})
  {
    std::string const expected = "Recon error occurred: Can not access data for Pass[" +
                                 std::to_string(c.pass) + "] Slice[" + std::to_string(c.slice) +
                                 "], Echo[" + std::to_string(c.echo) + "], Channel[" +
                                 std::to_string(c.channel) + "].";
    EXPECT_EQ(expected, VoTest::MessageOf<VoTest::ReconException>(
                            [&] {
                              scan->KSpaceData<short>({c.pass, c.slice}, c.echo, c.channel);
                            }));
    EXPECT_EQ("core", VoTest::CoreRequestOf<VoTest::ReconException>(
                          [&] {
                            scan->KSpaceData<short>({c.pass, c.slice}, c.echo, c.channel);
                          }));
  }
  int const views = static_cast<int>(scan->ViewsPerChannel());
  struct ViewCase
  {
    int view, channel, acquisition;
  };
  // The view form bounds the view by ViewsPerChannel and the acquisition by the two acquisitions;
  // its message ends without a period.
  for (ViewCase const c : {ViewCase{views, 0, 0}, ViewCase{0, 2, 0}, ViewCase{0, 0, 2},
                           ViewCase{-1, 0, 0}, ViewCase{0, 0, -1}})
  {
    std::string const expected = "Recon error occurred: Can not access data for View[" +
                                 std::to_string(c.view) + "], Channel[" +
                                 std::to_string(c.channel) + "], Acquisition[" +
                                 std::to_string(c.acquisition) + "]";
    EXPECT_EQ(expected, VoTest::MessageOf<VoTest::ReconException>(
                            [&] { scan->ViewData<double>(c.view, c.channel, c.acquisition); }));
    EXPECT_EQ("core", VoTest::CoreRequestOf<VoTest::ReconException>(
                          [&] { scan->ViewData<double>(c.view, c.channel, c.acquisition); }));
  }
  // The highest valid view, channel and acquisition read without error.
  EXPECT_NO_THROW(scan->ViewData<double>(views - 1, 1, 1));
  // The frame forms report from the operation "KSpaceData".
  EXPECT_NE(std::string::npos,
            VoTest::ErrorOf<VoTest::ReconException>([&] { scan->KSpaceData<int>(9, 0, 0, 0); })
                .find("|KSpaceData|"));
}

// Views of all acquisitions of one file: acquisition a begins a x channels x viewsPerChannel
// views into the data.
TEST(PfileViews, AcquisitionsOfOneFile)
{
  VoTest::TempDirectory directory;
  PfileLayout layout;
  layout.acquisitions = 2;
  layout.channels = 3;
  layout.oneFile = true;
  SyntheticPfile pfile(layout);
  boost::shared_ptr<Pfile> const scan = Open(pfile.Write(directory.Path()).at(0));
  blitz::Array<std::complex<int>, 1> const view = scan->ViewData<int>(0, 0, 1);
  std::complex<std::int32_t> const stored = pfile.Stored({1, 0, 0, 0, 0, 0});
  EXPECT_EQ(std::complex<int>(stored.real(), stored.imag()), view(0));
}

// A three-channel volume coil: the channels are read together and joined by the weights of
// the channel translation table into one channel.
class VolumeCompression : public ::testing::Test
{
protected:
  // Entry 0 of the channel translation table becomes one active configuration of three channels on
  // receiver 0, each an imaging and volume channel with the weight magnitude and phase of its
  // index; the file is written only after the table is set.
  void SetUp() override
  {
    layout.channels = 3;
    layout.echoes = 2;
    layout.xRes = 6;
    pfile.reset(new SyntheticPfile(layout));
    CTTEntry& entry = pfile->Header().rdb_hdr_cttentry.cttentry[0];
    entry.numChannels = 3;
    entry.isActiveScanConfig = 1;
    for (int c = 0; c < 3; ++c)
    {
      entry.channelTranslationMap[c].receiverID = 0;
      entry.channelTranslationMap[c].receiverChannel = static_cast<unsigned char>(c);
      entry.channelTranslationMap[c].mask = 0x03;  // imaging and volume
      entry.volRecData[c].receiverChannel = static_cast<unsigned char>(c);
      entry.volRecData[c].quadVolumeWeight = magnitudes[c];
      entry.volRecData[c].quadVolumePhase = phases[c];
    }
    files = pfile->Write(directory.Path());
  }

  // The joined frame of (slot, echo), computed here from the stored samples.
  blitz::Array<std::complex<double>, 2> Expected(int slot, int echo) const
  {
    // Frames leave out the first view, so the expected frame has yRes - 1 columns, and column v
    // comes from stored view v + 1.
    blitz::Array<std::complex<double>, 2> frame(static_cast<int>(layout.xRes), layout.yRes - 1,
                                                blitz::ColumnMajorArray<2>());
    frame = 0;
    for (int c = 0; c < 3; ++c)
    {
      // Phases are in degrees: channel 1, for example, is weighted by 0.5 at 90 degrees, which is
      // 0.5i.
      double const angle = M_PI * phases[c] / 180.0;
      std::complex<double> const weight = std::polar(static_cast<double>(magnitudes[c]), angle);
      for (int v = 0; v + 1 < layout.yRes; ++v)
      {
        for (int x = 0; x < static_cast<int>(layout.xRes); ++x)
        {
          std::complex<std::int32_t> const s = pfile->Stored({0, c, slot, echo, v + 1, x});
          frame(x, v) += weight * std::complex<double>(s.real(), s.imag());
        }
      }
    }
    return frame;
  }

  VoTest::TempDirectory directory;
  PfileLayout layout;
  std::unique_ptr<SyntheticPfile> pfile;
  std::vector<fs::path> files;
  // magnitudes and phases are declared after the other members, but SetUp and Expected read them
  // only once construction is complete.
  float const magnitudes[3] = {1.0f, 0.5f, 2.0f};
  float const phases[3] = {0.0f, 90.0f, -30.0f};
};

TEST_F(VolumeCompression, ChannelsAreJoinedIntoOne)
{
  boost::shared_ptr<Pfile> const scan = Open(files.at(0));
  // From the table's volume channels the default mode joins the three channels, so the scan
  // reports one channel and three uncompressed ones.
  ASSERT_TRUE(scan->VolumeCompression());
  EXPECT_EQ(1, scan->ChannelCount());
  EXPECT_EQ(3, scan->UncompressedChannelCount());
  for (int e = 0; e < 2; ++e)
  {
    blitz::Array<cf, 2> const first = scan->KSpaceData<float>(1, e, 0, 0);
    EXPECT_TRUE(VoTest::ArrayNear(first, Expected(1, e), VoTest::Nrmse(1e-6)));
    // The requested channel plays no part.
    blitz::Array<cf, 2> const last = scan->KSpaceData<float>(1, e, 2, 0);
    EXPECT_TRUE(blitz::all(first == last));
    blitz::Array<cf, 2> const pass = scan->KSpaceData<float>({0, 1}, e, 1);
    EXPECT_TRUE(blitz::all(first == pass));
    // Integer elements take the joined values truncated toward zero.
    blitz::Array<std::complex<int>, 2> const truncated = scan->KSpaceData<int>(1, e, 0, 0);
    // static_cast<int> of the float value gives the truncation that the int form must match,
    // checked at point (2, 1).
    EXPECT_EQ(static_cast<int>(first(2, 1).real()), truncated(2, 1).real());
    EXPECT_EQ(static_cast<int>(first(2, 1).imag()), truncated(2, 1).imag());
  }
  blitz::Array<cf, 3> const all = scan->KSpaceData(1, 1);
  EXPECT_EQ(1, all.extent(2));
  // The filling form joins the channels into the caller's array.
  blitz::Array<cf, 2> filled(blitz::Range(1, static_cast<int>(layout.xRes)),
                             blitz::Range(1, layout.yRes - 1));
  // With bases of 1 and the frame's extents, the joined frame is written in place, each index
  // shifted by one.
  scan->KSpaceData<float>(1, 1, 0, 0, filled);
  blitz::Array<cf, 2> const joined = scan->KSpaceData<float>(1, 1, 0, 0);
  for (int v = 0; v + 1 < layout.yRes; ++v)
  {
    for (int x = 0; x < static_cast<int>(layout.xRes); ++x)
    {
      EXPECT_EQ(joined(x, v), filled(x + 1, v + 1));
    }
  }
  // Views are the stored ones, of every acquired channel.
  std::complex<std::int32_t> const stored = pfile->Stored({0, 2, 0, 1, 0, 3});
  // View yRes is row 0 of frame 1, which with two echoes is slot 0, echo 1; channel 2 can still be
  // read there, at stored point 3.
  EXPECT_EQ(std::complex<int>(stored.real(), stored.imag()),
            scan->ViewData<int>(layout.yRes, 2, 0)(3));
}

TEST_F(VolumeCompression, UncompressedModeKeepsTheChannels)
{
  // AllNoExceptionUncompressed turns the joining off, so the three channels come back as stored.
  boost::shared_ptr<Pfile> const scan = Open(files.at(0), Pfile::AllNoExceptionUncompressed);
  EXPECT_FALSE(scan->VolumeCompression());
  EXPECT_EQ(3, scan->ChannelCount());
  blitz::Array<cf, 3> const all = scan->KSpaceData(0, 1);
  ASSERT_EQ(3, all.extent(2));
  for (int c = 0; c < 3; ++c)
  {
    blitz::Array<cf, 2> const plane = all(blitz::Range::all(), blitz::Range::all(), c);
    EXPECT_TRUE(VoTest::FrameMatches(plane, *pfile, 0, c, 0, 1, false, VoTest::Plain<float>));
  }
}

TEST_F(VolumeCompression, GivenWeightsReplaceTheMatrix)
{
  boost::shared_ptr<Pfile> const scan = Open(files.at(0));
  blitz::Array<float, 1> magnitude(3), phase(3);
  magnitude = 0.0f, 0.0f, 3.0f;
  phase = 0.0f, 0.0f, 90.0f;
  // Each weight is magnitude × e^(i phase): channel 2 gets 3i, and channels 0 and 1 get 0.
  blitz::Array<cf, 1> const weights = scan->VolumeReceiverWeights(magnitude, phase);
  EXPECT_EQ(cf(0.0f, 0.0f), weights(0));
  EXPECT_NEAR(0.0f, weights(2).real(), 1e-6f);
  EXPECT_NEAR(3.0f, weights(2).imag(), 1e-6f);
  // Only the third channel, turned by 90 degrees.
  blitz::Array<cf, 2> const joined = scan->KSpaceData<float>(0, 0, 0, 0);
  std::complex<std::int32_t> const s = pfile->Stored({0, 2, 0, 0, 1, 0});
  // Joined point (0, 0) is stored view 1, point 0 of channel 2 times 3i: (a + bi) × 3i = -3b +
  // 3ai, within a thousandth of the value, so this read uses the given weights.
  EXPECT_NEAR(-3.0f * s.imag(), joined(0, 0).real(), 1e-3f * std::abs(s.imag()) + 1e-3f);
  EXPECT_NEAR(3.0f * s.real(), joined(0, 0).imag(), 1e-3f * std::abs(s.real()) + 1e-3f);

  // Two weights against three uncompressed channels are refused, with a request for a core image.
  blitz::Array<float, 1> two(2);
  two = 1.0f;
  EXPECT_EQ(
      "Recon error occurred: Volume receiver weights do not match the number of "
      "uncompressed channels!",
      VoTest::MessageOf<VoTest::ReconException>([&] { scan->VolumeReceiverWeights(two, phase); }));
  EXPECT_EQ("core", VoTest::CoreRequestOf<VoTest::ReconException>(
                        [&] { scan->VolumeReceiverWeights(two, phase); }));
}

}  // namespace
