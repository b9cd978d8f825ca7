// The ramp-sampling kernel read from "vrgf.dat", the regridding plugin, and regridding of
// ramp-sampled readouts with a kernel computed independently by numpy.

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <boost/make_shared.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Cartesian2D/RampSamplingKernel.h"
#include "Cartesian2D/RampSamplingPlugin.h"
#include "Common/Path.h"
#include "Control/Param.h"
#include "Control/ProcessingControl.h"
#include "System/Utilities/FileAccessException.h"
#include "System/Utilities/SyslogEntry.h"
#include "support/ArrayCompare.h"
#include "support/ChildProcess.h"
#include "support/ChildScenario.h"
#include "support/ErrorOf.h"
#include "support/ExceptionKinds.h"
#include "support/NamedValues.h"
#include "support/ResourceLimits.h"
#include "support/SourceTree.h"
#include "support/TempDirectory.h"
#include "support/TestFiles.h"

namespace
{

namespace fs = boost::filesystem;
using Complex = std::complex<float>;
using Frame = blitz::Array<Complex, 2>;
using VoRecon::RampSamplingKernel;
using VoRecon::RampSamplingPlugin;
using VoRecon::Control::Param;
using VoRecon::Control::ProcessingControl;
using VoTest::ArrayNear;
using VoTest::Elementwise;
using VoTest::ErrorOf;
using VoTest::ReconException;

// Writes the floats as raw native bytes, sizeof(float) each, followed by `extra` filler bytes, so
// a test can make a kernel file longer than the table it declares.
void WriteFloats(fs::path const& path, std::vector<float> const& values, std::size_t extra = 0)
{
  // The string is sized for the floats plus the surplus, and memcpy then overwrites only its
  // leading part, so the surplus keeps the fill byte.
  std::string bytes(values.size() * sizeof(float) + extra, '\x7f');
  std::memcpy(&bytes[0], values.data(), values.size() * sizeof(float));
  VoTest::WriteFile(path, bytes);
}

// A sink that keeps the codes of the syslog entries sent while it is bound.
class SyslogCodes
{
public:
  // Keeps what SyslogInterface::New() returns before binding the sink, and the destructor binds
  // that back, so only entries sent during this object's lifetime reach the sink.
  SyslogCodes() : myFormer(VoSystem::SyslogInterface::New()), mySink(new Sink)
  {
    VoSystem::SyslogInterface::BindImplementation(mySink);
  }
  ~SyslogCodes() { VoSystem::SyslogInterface::BindImplementation(myFormer); }
  // Codes are in the order they were sent; KernelFailures compares the whole vector, so every
  // entry sent while the sink is bound counts.
  std::vector<unsigned int> const& Codes() const { return mySink->codes; }

private:
  struct Sink : VoSystem::SyslogInterface
  {
    std::vector<unsigned int> codes;

  protected:
    // Only the error code of each entry is kept; the rest of the entry is dropped.
    void DoSend(VoSystem::SyslogEntry const& entry) override { codes.push_back(entry.ErrorCode()); }
  };
  boost::shared_ptr<VoSystem::SyslogInterface> myFormer;
  boost::shared_ptr<Sink> mySink;
};

class RampSamplingTest : public testing::Test
{
protected:
  // Each test gets a fresh temporary directory as its application data path, so a bare "vrgf.dat"
  // names a file in that directory and no file is left over from another test.
  void SetUp() override
  {
    VoRecon::Path::Initialize();
    VoRecon::Path::InputAppData(myDir.Path(), VoSystem::SetPathOption::NoCheck);
  }

  // The four parameters that the kernel and the plugin read; acquiredX becomes the kernel's
  // columns and interpolatedX its rows, so Control(3, 2, 1) declares a 2 x 3 table of 24 bytes.
  static boost::shared_ptr<ProcessingControl> Control(int acquiredX, int interpolatedX,
                                                      int acquiredY, bool enabled = true)
  {
    auto const control = ProcessingControl::Create();
    control->Add(boost::make_shared<Param>("AcquiredXRes", acquiredX));
    control->Add(boost::make_shared<Param>("VrgfInterpolatedXRes", interpolatedX));
    control->Add(boost::make_shared<Param>("AcquiredYRes", acquiredY));
    control->Add(boost::make_shared<Param>("RampSamplingEnabled", enabled));
    return control;
  }

  // Sample x of view v is (x + 1) - v i, so every element differs; for Readouts(3, 2), view 0 is
  // 1, 2, 3 and view 1 is 1-1i, 2-1i, 3-1i.
  static Frame Readouts(int samples, int views)
  {
    Frame frame(samples, views, blitz::ColumnMajorArray<2>());
    for (int v = 0; v < views; ++v)
    {
      for (int x = 0; x < samples; ++x)
      {
        frame(x, v) = Complex(static_cast<float>(x + 1), static_cast<float>(-v));
      }
    }
    return frame;
  }

  VoTest::TempDirectory myDir;
};

// ---------------------------------------------------------------------------------------
// The kernel

TEST_F(RampSamplingTest, TheFileHoldsTheKernelRowByRow)
{
  // The counts declare a 2 x 3 table of 24 bytes, so the 7 extra bytes after the six floats lie
  // beyond the table.
  WriteFloats(myDir / "vrgf.dat", {1, 2, 3, 4, 5, 6}, 7);  // surplus bytes are not read
  RampSamplingKernel const kernel(*Control(3, 2, 1));
  RampSamplingKernel::Matrix const& k = kernel.CurrentMatrix();
  ASSERT_EQ(k.extent(0), 2);
  ASSERT_EQ(k.extent(1), 3);
  // The file's rows 1,2,3 and 4,5,6 become k(0, ·) and k(1, ·).
  EXPECT_TRUE(ArrayNear(k, {1, 4, 2, 5, 3, 6}, Elementwise(0)));  // column-major in memory
  // The raw storage is read directly, which checks the memory order independently of ArrayNear and
  // checks that every imaginary part is zero.
  std::vector<float> memory;
  for (int i = 0; i < 6; ++i)
  {
    memory.push_back(k.data()[i].real());
    EXPECT_EQ(k.data()[i].imag(), 0.0f);
  }
  EXPECT_EQ(memory, (std::vector<float>{1, 4, 2, 5, 3, 6}));
  EXPECT_TRUE(kernel.ReadOnce());

  // Read once: a changed file is not looked at again.
  WriteFloats(myDir / "vrgf.dat", {9, 9, 9, 9, 9, 9});
  // Had the file been read again, element (0, 0) would now be 9.
  kernel.Read();
  EXPECT_EQ(kernel.CurrentMatrix()(0, 0), Complex(1.0f, 0.0f));
}

// The set-up runs again in a death test's child, which starts without a command line.
class RampSamplingChildTest : public RampSamplingTest
{
protected:
  // Child preparation must come before the base set-up initialises the paths.
  void SetUp() override
  {
    VoTest::PrepareChildProcess();
    RampSamplingTest::SetUp();
  }
};

// A table of 2^24 interpolated points by 64 samples (4 GiB in the file, three times that as
// read) declared for a "vrgf.dat" of 20 bytes is refused by its size before anything is
// allocated for it: read in a child process whose address space could not hold the table.
TEST_F(RampSamplingChildTest, AHugeDeclaredTableIsRefusedBeforeItIsAllocated)
{
  VO_SKIP_ADDRESS_SPACE_LIMIT_UNDER_ASAN();
  // The threadsafe style re-executes the test binary for the child, which is why the set-up runs
  // again there.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // 20 bytes against 2^24 x 64 floats of 4 bytes, 4294967296 bytes, so the size check must refuse
  // the file.
  VoTest::WriteFile(myDir / "vrgf.dat", std::string(20, '\0'));
  EXPECT_EXIT(VoTest::RunInChild({},
                                 [&]
                                 {
                                   // With the address space limited first, a kernel that allocated
                                   // the table before checking the size would fail on the
                                   // allocation and never print the expected message.
                                   VoTest::LimitAddressSpace();
                                   std::string const message = ErrorOf<ReconException>(
                                       [&] { RampSamplingKernel k(64, 1 << 24); });
                                   // EXPECT_EXIT matches this stderr text and needs the child to
                                   // exit with code 0.
                                   std::fprintf(stderr, "%s\n", message.c_str());
                                 }),
              testing::ExitedWithCode(0),
              testing::HasSubstr("vrgf.dat]: the scan's VrgfInterpolatedXRes (the raw header's "
                                 "rdb_hdr_vrgfxres) of 16777216 interpolated points by "
                                 "AcquiredXRes of 64 acquired samples needs 4294967296 bytes, the "
                                 "file holds 20. Unexpected end of file when reading ramp "
                                 "sampling kernel.\n"));
}

TEST_F(RampSamplingTest, KernelFailures)
{
  // Bound for the whole test, so the codes of all the failures below are collected in order.
  SyslogCodes const syslog;
  // The fresh directory has no vrgf.dat yet.
  std::string const missing =
      ErrorOf<VoSystem::FileAccessException>([&] { RampSamplingKernel k(*Control(3, 2, 1)); });
  EXPECT_THAT(missing, testing::HasSubstr("File Does Not Exist"));
  EXPECT_EQ(syslog.Codes(), std::vector<unsigned int>{2227960});

  // A file shorter than the table of 2 x 3 values the counts declare is refused by its size,
  // before anything is allocated for the table.
  for (std::size_t bytes : {0u, 20u, 23u})
  {
    SCOPED_TRACE(bytes);
    VoTest::WriteFile(myDir / "vrgf.dat", std::string(bytes, '\0'));
    EXPECT_THAT(
        ErrorOf<ReconException>([&] { RampSamplingKernel k(3, 2); }),
        testing::EndsWith("Cannot read the ramp sampling kernel [" + (myDir / "vrgf.dat").string() +
                          "]: the scan's VrgfInterpolatedXRes (the raw header's "
                          "rdb_hdr_vrgfxres) of 2 interpolated points by AcquiredXRes of "
                          "3 acquired samples needs 24 bytes, the file holds " +
                          std::to_string(bytes) +
                          ". Unexpected end of file when reading ramp sampling kernel."));
  }
  // The missing file's code followed by one code for each of the three short files.
  EXPECT_EQ(syslog.Codes(), (std::vector<unsigned int>{2227960, 2227961, 2227961, 2227961}));
  // A file that ends early asks for a core image.
  EXPECT_EQ("core", VoTest::CoreRequestOf<ReconException>([&] { RampSamplingKernel k(3, 2); }));

  // Replacing AcquiredXRes with a float parameter makes reading it as an int fail with a bad cast.
  auto const notInt = Control(3, 2, 1);
  notInt->Erase("AcquiredXRes");
  notInt->Add(boost::make_shared<Param>("AcquiredXRes", 3.0f));
  EXPECT_THAT(ErrorOf<VoTest::BadCastException>([&] { RampSamplingKernel k(*notInt); }),
              testing::HasSubstr("incorrect type"));
  // The message names the negative count, not the file size.
  EXPECT_THAT(ErrorOf<ReconException>([&] { RampSamplingKernel k(-3, 2); }),
              testing::HasSubstr("A ramp sampling kernel of 2 interpolated points by -3 acquired "
                                 "samples cannot be read."));
}

TEST_F(RampSamplingTest, EmptyKernelsAndExplicitPaths)
{
  // Zero sizes read nothing, but the file must be there.
  VoTest::WriteFile(myDir / "vrgf.dat", "");
  // Zero acquired samples need no bytes, so the empty file is enough; the default constructor also
  // holds an empty matrix.
  EXPECT_EQ(RampSamplingKernel(0, 4).CurrentMatrix().numElements(), 0);
  EXPECT_EQ(RampSamplingKernel().CurrentMatrix().numElements(), 0);

  // An explicit path is the file itself, whatever the key.
  fs::path const elsewhere = myDir / "sub" / "kernel.bin";
  WriteFloats(elsewhere, {0.5f, -1.5f});
  // Control(1, 2, 1) declares a table of 2 rows by 1 column, which the two floats fill exactly.
  RampSamplingKernel const kernel(*Control(1, 2, 1), elsewhere);
  EXPECT_TRUE(ArrayNear(kernel.CurrentMatrix(), {0.5, -1.5}, Elementwise(0)));
}

// ---------------------------------------------------------------------------------------
// The plugin

TEST_F(RampSamplingTest, TheKernelAloneEnablesThePlugin)
{
  // A 3 x 3 identity, so regridding gives the frame back unchanged.
  WriteFloats(myDir / "vrgf.dat", {1, 0, 0, 0, 1, 0, 0, 0, 1});  // the identity
  auto const kernel = boost::make_shared<RampSamplingKernel>(3, 3);

  // The control says ramp sampling is disabled, yet a kernel is given, and the plugin reports
  // itself enabled.
  RampSamplingPlugin enabled(kernel, *Control(3, 3, 2, false));
  EXPECT_TRUE(enabled.IsEnabled());
  Frame const frame = Readouts(3, 2);
  EXPECT_TRUE(ArrayNear(enabled.ApplyRampSampling(frame), frame, Elementwise(0)));

  // A null kernel with the switch on gives a disabled plugin that returns its input by reference,
  // the same object, not a copy.
  RampSamplingPlugin disabled(boost::shared_ptr<RampSamplingKernel>(), *Control(3, 7, 2, true));
  EXPECT_FALSE(disabled.IsEnabled());
  EXPECT_EQ(&disabled.ApplyRampSampling(frame), &frame);
  EXPECT_EQ(disabled.InterpolatedXRes(), 7);
  // Five samples would not fit a kernel of any three columns, but the disabled plugin returns the
  // frame without checking it.
  Frame const odd = Readouts(5, 9);  // no check when disabled
  EXPECT_EQ(&disabled.ApplyRampSampling(odd), &odd);

  EXPECT_EQ(RampSamplingPlugin().InterpolatedXRes(), 0);
  EXPECT_FALSE(RampSamplingPlugin().IsEnabled());

  // The switch must exist whether or not a kernel is given.
  auto const noSwitch = Control(3, 3, 2);
  noSwitch->Erase("RampSamplingEnabled");
  EXPECT_THAT(ErrorOf<ReconException>([&] { RampSamplingPlugin p(kernel, *noSwitch); }),
              testing::HasSubstr("RampSamplingEnabled"));
  EXPECT_THAT(
      ErrorOf<ReconException>(
          [&] { RampSamplingPlugin p(boost::shared_ptr<RampSamplingKernel>(), *noSwitch); }),
      testing::HasSubstr("RampSamplingEnabled"));
}

TEST_F(RampSamplingTest, OneProductPerFrameIntoTheSameBuffer)
{
  // Two output points from three samples: their sum and their difference of the ends.
  WriteFloats(myDir / "vrgf.dat", {1, 1, 1, 1, 0, -1});
  auto const kernel = boost::make_shared<RampSamplingKernel>(*Control(3, 2, 4));
  RampSamplingPlugin plugin(kernel, *Control(3, 2, 4));
  Frame const frame = Readouts(3, 4);
  // The result refers to the plugin's own buffer, not to a new array.
  Frame const& first = plugin.ApplyRampSampling(frame);
  std::vector<Complex> expected;
  for (int v = 0; v < 4; ++v)
  {
    // The kernel rows are 1,1,1 and 1,0,-1: for view v the sum is 1+2+3 = 6 with imaginary 3·(-v),
    // and the difference of the ends is 1 - 3 = -2 with imaginary -v - (-v) = 0.
    expected.push_back(Complex(6.0f, -3.0f * v));
    expected.push_back(Complex(-2.0f, 0.0f));
  }
  EXPECT_TRUE(ArrayNear(first, expected, Elementwise(0)));

  // A strided view (every other view of a wider frame) is accepted; the next call overwrites
  // the buffer that the first call returned.
  Frame const wide = Readouts(3, 8);
  // Views 0, 2, 4 and 6 of the wide frame, so column 3 holds view 6, whose sum has imaginary part
  // -18.
  Frame const strided = wide(blitz::Range::all(), blitz::Range(0, 6, 2));
  Frame const& second = plugin.ApplyRampSampling(strided);
  // The same address for both calls: a caller that keeps the first result sees it overwritten.
  EXPECT_EQ(&first, &second);
  EXPECT_EQ(first(0, 3), Complex(6.0f, -18.0f));
}

// Regridding into a plane of a larger array gives the values of the plugin's own buffer and
// leaves the other planes alone; a target of other extents or with gaps is refused unchanged.
TEST_F(RampSamplingTest, RegriddingIntoAPlaneOfAVolume)
{
  WriteFloats(myDir / "vrgf.dat", {1, 1, 1, 1, 0, -1});
  auto const kernel = boost::make_shared<RampSamplingKernel>(*Control(3, 2, 4));
  RampSamplingPlugin plugin(kernel, *Control(3, 2, 4));
  Frame const frame = Readouts(3, 4);
  // Column-major with the plane index last, so plane 1 is eight contiguous elements of extent 2 x
  // 4, the plugin's output shape of 2 points by 4 views.
  blitz::Array<Complex, 3> volume(2, 4, 3, blitz::ColumnMajorArray<3>());
  volume = Complex(7.0f, 7.0f);
  Frame plane = volume(blitz::Range::all(), blitz::Range::all(), 1);
  plugin.ApplyRampSampling(frame, plane);
  // A call without a target returns the plugin's buffer, the reference for the plane's values.
  EXPECT_TRUE(ArrayNear(plane, plugin.ApplyRampSampling(frame), Elementwise(0)));
  for (int c : {0, 2})
  {
    Frame const other = volume(blitz::Range::all(), blitz::Range::all(), c);
    EXPECT_TRUE(ArrayNear(other, std::vector<Complex>(8, Complex(7.0f, 7.0f)), Elementwise(0)));
  }

  blitz::Array<Complex, 2> wide(4, 4, blitz::ColumnMajorArray<2>());
  wide = Complex(1.0f, 0.0f);
  // Two of four rows in a column-major array leave a stride of 4 along the second dimension, so
  // the elements are not contiguous.
  Frame gaps = wide(blitz::Range(0, 1), blitz::Range::all());  // rows 0-1 of 4: not contiguous
  // Contiguous but 3 x 4, not the 2 x 4 output.
  Frame wrong(3, 4, blitz::ColumnMajorArray<2>());
  for (Frame* target : {&gaps, &wrong})
  {
    EXPECT_THAT(ErrorOf<ReconException>([&] { plugin.ApplyRampSampling(frame, *target); }),
                testing::HasSubstr("that is not a contiguous column-major array of 2 x 4"));
  }
  // A refused target keeps its former values.
  EXPECT_TRUE(ArrayNear(gaps, std::vector<Complex>(8, Complex(1.0f, 0.0f)), Elementwise(0)));
}

TEST_F(RampSamplingTest, FramesThatDoNotFitAreRefusedAndTheBufferKept)
{
  // A kernel of ones: each output point is the sum of the three samples of its view.
  WriteFloats(myDir / "vrgf.dat", std::vector<float>(6, 1.0f));
  auto const kernel = boost::make_shared<RampSamplingKernel>(3, 2);
  RampSamplingPlugin plugin(kernel, *Control(3, 2, 4));
  Frame const& result = plugin.ApplyRampSampling(Readouts(3, 4));
  // Since result refers to the plugin's buffer, comparing it with this copy after each failure
  // shows that the buffer was left as it was.
  Frame const kept = result.copy();
  struct Case
  {
    char const* name;
    int samples;
    int views;
  };
  // One case has five views against a buffer of four, the other four samples against a kernel of
  // three columns.
  for (Case const& c : std::vector<Case>{{"OneViewMore", 3, 5}, {"OtherReadoutLength", 4, 4}})
  {
    SCOPED_TRACE(c.name);
    std::string const what =
        ErrorOf<ReconException>([&] { plugin.ApplyRampSampling(Readouts(c.samples, c.views)); });
    std::string message =
        "Matrix size mismatch for ramp sampling. myRampSamplingKernelMatrix.firstDim=2 "
        "myResampledImage.firstDim=2 : imageToResample.secondDim=" +
        std::to_string(c.views) +
        " myResampledImage.secondDim=4 : myRampSamplingKernelMatrix.secondDim=3 "
        "imageToResample.firstDim=" +
        std::to_string(c.samples);
    EXPECT_THAT(what, testing::EndsWith(message));
    EXPECT_EQ("core", VoTest::CoreRequestOf<ReconException>(
                          [&] { plugin.ApplyRampSampling(Readouts(c.samples, c.views)); }));
    EXPECT_TRUE(ArrayNear(result, kept, Elementwise(0)));
  }

  // A kernel whose rows are not the interpolated points fails every frame.
  RampSamplingPlugin mismatched(kernel, *Control(3, 5, 4));
  EXPECT_THAT(ErrorOf<ReconException>([&] { mismatched.ApplyRampSampling(Readouts(3, 4)); }),
              testing::HasSubstr("myRampSamplingKernelMatrix.firstDim=2 "
                                 "myResampledImage.firstDim=5"));
}

// ---------------------------------------------------------------------------------------
// Against numpy

TEST_F(RampSamplingTest, RampSampledReadoutsRegridOntoTheUniformGrid)
{
  // The kernel below reads vrgf.dat from myDir, so it must be among what the script writes into
  // that directory.
  VoTest::ProcessResult const made = VoTest::RunProgram(
      {"/usr/bin/python3", VoTest::SourcePath("tests/Cartesian2D/fixtures/make_ramp_sampling.py"),
       myDir.Path().string()});
  ASSERT_EQ(made.exitCode, 0) << made.output;
  VoTest::NamedValues const values((myDir / "ramp_sampling.txt").string());
  // The shape is acquired samples, interpolated points and views, in that order.
  std::vector<double> const& shape = values.Values("shape");
  int const acquired = static_cast<int>(shape[0]);
  int const points = static_cast<int>(shape[1]);
  int const views = static_cast<int>(shape[2]);

  Frame input(acquired, views, blitz::ColumnMajorArray<2>());
  std::vector<double> const& samples = values.Values("acquired");
  // Interleaved real and imaginary parts, written in the frame's column-major memory order, so
  // pair n is sample n % acquired of view n / acquired.
  ASSERT_EQ(samples.size(), 2u * acquired * views);
  for (int n = 0; n < acquired * views; ++n)
  {
    input.data()[n] =
        Complex(static_cast<float>(samples[2 * n]), static_cast<float>(samples[2 * n + 1]));
  }
  std::vector<Complex> uniform;
  std::vector<double> const& reference = values.Values("uniform");
  // Pairs are taken only while both halves exist, so a trailing odd value is ignored.
  for (std::size_t n = 0; n + 1 < reference.size(); n += 2)
  {
    uniform.push_back(
        Complex(static_cast<float>(reference[n]), static_cast<float>(reference[n + 1])));
  }

  auto const control = Control(acquired, points, views);
  auto const kernel = boost::make_shared<RampSamplingKernel>(*control);
  RampSamplingPlugin plugin(kernel, *control);
  // Single-precision kernel and data: the uniform k-space within 1e-5 (normalised RMS).
  EXPECT_TRUE(ArrayNear(plugin.ApplyRampSampling(input), uniform, VoTest::Nrmse(1e-5)));
}

}  // namespace
