// Receiver compression from a calibration raw file: construction from the target scan's
// parameters and the options, the matrices of all five forms against numpy's SVD of the
// images in the file the system wrote, the worked cases (identity noise, one live channel,
// the identity switch), the refusals, and the debug snapshots as h5py reads them.
#include "Calibration/Common/ReceiverCompression.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include "Calibration/Common/CalibrationTestSupport.h"
#include "Hdf5/File.h"
#include "System/Trace/Trace.h"
#include "System/Utilities/ProgramOptions.h"
#include "support/ArrayCompare.h"
#include "support/ChildProcess.h"
#include "support/ExceptionKinds.h"
#include "support/TempDirectory.h"
#include "support/TestFiles.h"
#include "support/TraceCapture.h"

namespace
{

using CalibrationTest::Add;
using CalibrationTest::Array4;
using CalibrationTest::CalibrationControl;
using CalibrationTest::CalibrationGeometry;
using CalibrationTest::CalibrationScan;
using CalibrationTest::Complex;
using CalibrationTest::Geometry;
using CalibrationTest::GeometrySource;
using CalibrationTest::LoadFromItsDirectory;
using CalibrationTest::Plane;
using CalibrationTest::ReconMessage;
using VoRecon::ReceiverCompression;
using VoRecon::Calibration::AcquisitionType;
using VoRecon::Calibration::RawFile;
using VoRecon::Calibration::ReceiverDataType;
using Matrix = blitz::Array<Complex, 2>;
namespace fs = boost::filesystem;

// Receive channel count of every calibration image set here; the refusal messages below expect it
// as "6 receive channels" and "Expected[6x6]", so changing it means changing those strings too.
int const Channels = 6;

// The calibration volume: 64 x 64 samples over 128 x 128 mm, 10 slices from z = -45 to 45,
// scan centre 20. A target of these corners and scan centre is reformatted onto the very
// samples of the calibration (the static forms' grid is 64 x 64 x 10).
VoRecon::SliceCorners const TargetFirst = Plane(128, 128, -45);
// Same 128 x 128 plane as TargetFirst but at z = 45, so TargetFirst to TargetLast spans the ten
// calibration slices.
VoRecon::SliceCorners const TargetLast = Plane(128, 128, 45);
// Used as the calibration geometry's scan centre, as the target control's ScanCenter and as the z
// passed to every static form, so all of them agree.
float const CalibrationScanCenter = 20.0f;

// Writes into the shared geometry that Calibration sets just before
// raw->InitializeControl<GeometrySource>(), so the control built there sees these corners, slice
// count and centre.
void UseCalibrationGeometry()
{
  Geometry& g = CalibrationGeometry();
  g.first = TargetFirst;
  g.last = TargetLast;
  g.slices = 10;
  g.scanCenter = CalibrationScanCenter;
}

// Images whose channels mix six random sources of different strengths, so that the
// singular values lie well apart; `live` >= 0 keeps only that channel.
Array4 CalibrationImages(int live = -1)
{
  // A fixed seed makes every call return the same images, so a file written once and a later call
  // for the same path hold identical data.
  std::mt19937 random(2024);
  std::normal_distribution<float> normal;
  // Row r is scaled by Channels - r: source 0 weighs 6, source 5 weighs 1, which keeps the
  // singular values apart.
  Matrix mixing(Channels, Channels, blitz::ColumnMajorArray<2>());
  for (int r = 0; r < Channels; ++r)
    for (int c = 0; c < Channels; ++c)
      mixing(r, c) = Complex(normal(random), normal(random)) * static_cast<float>(Channels - r);
  // Laid out as (x, y, channel, slice) in column-major order, the order AddData stores; the
  // reformatted images come back as (x, y, slice, channel).
  Array4 images(64, 64, Channels, 10, blitz::ColumnMajorArray<4>());
  for (int s = 0; s < 10; ++s)
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x)
      {
        // Fresh sources are drawn for every voxel, and drawn even when `live` zeroes the other
        // channels, so the random stream and the live channel's values match the full set's.
        Complex sources[Channels];
        for (Complex& source : sources)
          source = Complex(normal(random), normal(random));
        for (int c = 0; c < Channels; ++c)
        {
          Complex value = 0;
          for (int r = 0; r < Channels; ++r)
            value += sources[r] * mixing(r, c);
          // Channel c is the sum over r of sources[r] * mixing(r, c); with `live` = 2 only channel
          // 2 keeps it and the other five are 0.
          images(x, y, c, s) = live < 0 || live == c ? value : Complex(0);
        }
      }
  return images;
}

// The directory of the calibration files: made by the test, found again through the
// environment by the death-test children, which start the program anew.
class SharedDirectory
{
public:
  // A set variable means this process is a death-test child started anew: it reuses the parent's
  // directory instead of making one.
  explicit SharedDirectory(char const* variable) : myVariable(variable)
  {
    if (char const* existing = std::getenv(variable))
    {
      myPath = existing;
      return;
    }
    // Only the parent creates the temporary directory and exports its path, overwriting any value,
    // so children spawned later can find it.
    myOwner.reset(new VoTest::TempDirectory("vo-compression-"));
    myPath = myOwner->Path();
    setenv(variable, myPath.string().c_str(), 1);
  }
  // Only the owner unsets the variable, so a child leaves its inherited environment alone.
  ~SharedDirectory()
  {
    if (myOwner)
    {
      unsetenv(myVariable);
    }
  }
  // True when the path came from the environment, that is, when this object did not create the
  // directory.
  bool InChild() const { return !myOwner; }
  fs::path const& Path() const { return myPath; }

private:
  // Kept as a raw pointer and used again in the destructor, so the string passed in must outlive
  // the object; every caller passes a literal.
  char const* myVariable;
  std::unique_ptr<VoTest::TempDirectory> myOwner;
  fs::path myPath;
};

// Writes the calibration raw file of the images (unless it is there) and loads it with the
// calibration geometry.
boost::shared_ptr<RawFile> Calibration(fs::path const& path, Array4 const& images)
{
  // Written only if missing: death-test children pass the parent's path and then load the parent's
  // file instead of writing it again.
  if (!fs::exists(path))
  {
    // The writer is a separate RawFile: header first, then the images as
    // SurfaceImageSpaceAllPassSets with index 0.
    RawFile file(*CalibrationControl(), AcquisitionType::Unspecified);
    file.UseWritePaths(fs::path(), path);
    file.WriteHeader(*CalibrationScan());
    file.AddData(images, ReceiverDataType::SurfaceImageSpaceAllPassSets, 0);
  }
  // The test always uses a freshly loaded file, so results rest on what was written to disk and
  // not on writer state.
  auto raw = boost::make_shared<RawFile>(*CalibrationControl(), AcquisitionType::Unspecified);
  LoadFromItsDirectory(*raw, path);
  // Geometry must be in place before InitializeControl<GeometrySource>() builds the control from
  // it.
  UseCalibrationGeometry();
  raw->InitializeControl<GeometrySource>();
  return raw;
}

// The target scan: its normalised channel weights (8 of them, more than the channels),
// scan centre and number of virtual channels.
boost::shared_ptr<VoRecon::Control::ProcessingControl> TargetControl()
{
  boost::shared_ptr<VoRecon::Control::ProcessingControl> control =
      VoRecon::Control::ProcessingControl::Create();
  blitz::Array<float, 1> weights(8);
  // Eight weights for six channels; the checker and the SVD reference use only the first six, so
  // the two 9.0 values never enter a matrix.
  weights = 0.5f, 1.25f, 0.75f, 2.0f, 1.0f, 0.4f, 9.0f, 9.0f;
  Add(*control, "NormalizedChannelWeights", weights);
  Add(*control, "ScanCenter", CalibrationScanCenter);
  // Gives the member forms their column count: they return 6 x 4 matrices.
  Add(*control, "NumCompressedChannels", 4);
  return control;
}

// The tag argument picks GeometrySource for the raw file's control; the refusal cases below use
// the two-argument constructor.
ReceiverCompression WithRawFile(boost::shared_ptr<RawFile> const& raw,
                                VoRecon::Control::ProcessingControl const& control)
{
  return ReceiverCompression(raw, control, boost::type<GeometrySource>());
}

// A complex n x n matrix far from the identity.
Matrix Noise()
{
  // Diagonal 2, off-diagonal real part 0.1 (i - j), imaginary part 0.05 (i + j); for example
  // noise(0, 1) = -0.1 + 0.05i while noise(1, 0) = 0.1 + 0.05i, so it is not Hermitian.
  Matrix noise(Channels, Channels, blitz::ColumnMajorArray<2>());
  for (int i = 0; i < Channels; ++i)
    for (int j = 0; j < Channels; ++j)
      noise(i, j) = Complex(i == j ? 2.0f : 0.1f * (i - j), 0.05f * (i + j));
  return noise;
}

blitz::Array<float, 1> Weights()
{
  // One more weight than channels; the SVD reference slices the first six, so 7.0 is ignored
  // there.
  blitz::Array<float, 1> weights(Channels + 1);
  weights = 1.5f, 0.5f, 1.0f, 3.0f, 0.25f, 2.0f, 7.0f;
  return weights;
}

// The matrix with each column turned by the phase that brings it closest to the
// reference's: singular vectors are unique up to such a phase.
Matrix Aligned(Matrix const& m, Matrix const& reference)
{
  // For column j, product = sum of conj(m) * reference. If m_j = ref_j e^{-iθ}, product = |ref_j|²
  // e^{iθ}, turn = e^{iθ}, and the turned column equals ref_j exactly.
  Matrix aligned(m.extent(0), m.extent(1), blitz::ColumnMajorArray<2>());
  for (int j = 0; j < m.extent(1); ++j)
  {
    Complex product = 0;
    for (int c = 0; c < m.extent(0); ++c)
      product += std::conj(m(c, j)) * reference(c, j);
    // A zero inner product leaves the column unturned rather than dividing by zero.
    Complex const turn = std::abs(product) > 0 ? product / std::abs(product) : Complex(1);
    for (int c = 0; c < m.extent(0); ++c)
      aligned(c, j) = m(c, j) * turn;
  }
  return aligned;
}

// n x k with ones on the first k diagonal entries; TopOfIdentity(6, 3) keeps the first three
// channels as they are.
Matrix TopOfIdentity(int n, int k)
{
  Matrix m(n, k, blitz::ColumnMajorArray<2>());
  m = 0;
  for (int i = 0; i < k; ++i)
    m(i, i) = 1;
  return m;
}

// h5py sees the file's column-major (x, y, channel, slice) reversed. The script turns it into a
// voxel-by-channel matrix A whose row x + X (y + Y s) matches the C++ voxel order, takes the
// leading right singular vectors for each form (noise forms multiply back by N.T, weighted forms
// divide columns first), and stores each transposed so C++ reads the same shape.
char const* const SvdReference = R"(
import sys, h5py, numpy as np
raw, inputs, out = sys.argv[1:4]

def complex_array(d):
    v = d[...]
    return v['real'].astype(np.complex128) + 1j * v['imag']

with h5py.File(raw, 'r') as f:
    images = complex_array(f['SurfaceImagesAllPassSets'])  # (slice, channel, y, x)
S, C, Y, X = images.shape
# One row per voxel x + X (y + Y s), one column per channel.
A = images.transpose(3, 2, 0, 1).reshape(X * Y * S, C, order='F')
with h5py.File(inputs, 'r') as f:
    N = complex_array(f['noise']).T
    w = f['weights'][...][:C].astype(np.float64)
    v = f['targetWeights'][...][:C].astype(np.float64)

def leading(a, k):
    return np.linalg.svd(a, full_matrices=False)[2].conj().T[:, :k]

references = {
    'all channels': leading(A, C),
    'three': leading(A, 3),
    'noise': N.T @ leading(A @ N.T, 3),
    'noise and weights': N.T @ leading((A / w) @ N.T, 3),
    'member': leading(A / v, 4),
    'member with noise': N.T @ leading((A / v) @ N.T, 4),
}
element = np.dtype([('real', '<f4'), ('imag', '<f4')])
with h5py.File(out, 'w') as f:
    for name, m in references.items():
        stored = np.empty(m.T.shape, element)
        stored['real'], stored['imag'] = m.T.real, m.T.imag
        f[name] = stored
print('written')
)";

TEST(ReceiverCompressionTest, MatricesAgreeWithNumpysSvdOfTheStoredImages)
{
  VoTest::TempDirectory const directory("vo-compression-");
  // The file name matters: the Python script is handed this path and the unread-file messages
  // elsewhere name RawCalibration-Coil7.
  boost::shared_ptr<RawFile> const raw =
      Calibration(directory / "RawCalibration-Coil7.h5", CalibrationImages());
  boost::shared_ptr<VoRecon::Control::ProcessingControl> const target = TargetControl();
  ReceiverCompression const compression = WithRawFile(raw, *target);
  Matrix const noise = Noise();
  blitz::Array<float, 1> const weights = Weights();
  {
    // The inner scope closes inputs.h5 before the Python child opens it.
    VoHdf5::File const inputs((directory / "inputs.h5").string(), VoHdf5::File::OpenMode::Create);
    inputs.Write(noise, "noise");
    inputs.Write(weights, "weights");
    // The compression's own weights, eight of them, go in as targetWeights; the script keeps the
    // first six as the member forms' divisor.
    inputs.Write(compression.NormalizedChannelWeights(), "targetWeights");
  }
  VoTest::ProcessResult const written = VoTest::RunPython(
      SvdReference, {(directory / "RawCalibration-Coil7.h5").string(),
                     (directory / "inputs.h5").string(), (directory / "references.h5").string()});
  // An ASSERT, because without references.h5 every comparison below would fail for an unrelated
  // reason.
  ASSERT_EQ(0, written.exitCode) << written.output;

  // The target lies on the calibration's own samples: the reformatting changes nothing.
  Array4 const stored = raw->ImageSpaceData(ReceiverDataType::SurfaceImageSpaceAllPassSets);
  // The target equals the calibration samples, so reformatting should return the stored images
  // with slice and channel swapped, to 1e-6 NRMSE.
  EXPECT_TRUE(VoTest::ArrayNear(compression.ReformattedReceiverImages(TargetFirst, TargetLast),
                                stored.transpose(0, 1, 3, 2), VoTest::Nrmse(1e-6)));

  float const z = CalibrationScanCenter;
  struct Case
  {
    char const* name;
    std::function<Matrix()> compute;
    int virtualChannels;
  };
  // Each name is also the dataset the script wrote, so case and reference pair up by name.
  Case const cases[] = {
      {"all channels",
       [&]
       {
         return ReceiverCompression::ComputeCompressionMatrix(*raw, Channels, TargetFirst,
                                                              TargetLast, z);
       },
       Channels},
      {"three",
       [&] {
         return ReceiverCompression::ComputeCompressionMatrix(*raw, 3, TargetFirst, TargetLast, z);
       },
       3},
      {"noise",
       [&]
       {
         return ReceiverCompression::ComputeCompressionMatrix(*raw, 3, TargetFirst, TargetLast, z,
                                                              noise);
       },
       3},
      {"noise and weights",
       [&]
       {
         return ReceiverCompression::ComputeCompressionMatrix(*raw, 3, TargetFirst, TargetLast, z,
                                                              noise, weights);
       },
       3},
      {"member", [&] { return compression.ComputeCompressionMatrix(TargetFirst, TargetLast); }, 4},
      {"member with noise",
       [&] { return compression.ComputeCompressionMatrix(TargetFirst, TargetLast, noise); }, 4},
  };
  VoHdf5::File const references((directory / "references.h5").string(),
                                VoHdf5::File::OpenMode::ReadOnly);
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.name);
    // Results must be channels x virtual channels, zero-based and column-major (ordering(0) == 0);
    // the byte dump in WriteSnapshots relies on the same layout.
    Matrix const m = c.compute();
    ASSERT_EQ(Channels, m.extent(0));
    ASSERT_EQ(c.virtualChannels, m.extent(1));
    EXPECT_TRUE(blitz::all(m.lbound() == 0));
    EXPECT_EQ(0, m.ordering(0));
    Matrix reference{blitz::ColumnMajorArray<2>()};
    references.Read(reference, c.name);
    // Singular vectors are fixed only up to a phase per column, so each column is turned toward
    // the reference before the 1e-4 NRMSE check.
    EXPECT_TRUE(VoTest::ArrayNear(Aligned(m, reference), reference, VoTest::Nrmse(1e-4)));
  }

  // Without noise the columns are orthonormal: all of them make a unitary matrix, and
  // compressing to all channels loses nothing.
  Matrix const all =
      ReceiverCompression::ComputeCompressionMatrix(*raw, Channels, TargetFirst, TargetLast, z);
  // gram(i, j) is the inner product of columns i and j; for a unitary 6 x 6 matrix it is the
  // identity within 1e-5 per element.
  Matrix gram(Channels, Channels, blitz::ColumnMajorArray<2>());
  for (int i = 0; i < Channels; ++i)
    for (int j = 0; j < Channels; ++j)
    {
      Complex sum = 0;
      for (int c = 0; c < Channels; ++c)
        sum += std::conj(all(c, i)) * all(c, j);
      gram(i, j) = sum;
    }
  EXPECT_TRUE(
      VoTest::ArrayNear(gram, TopOfIdentity(Channels, Channels), VoTest::Elementwise(1e-5)));
}

TEST(ReceiverCompressionTest, WorkedCases)
{
  VoTest::TempDirectory const directory("vo-compression-");
  boost::shared_ptr<RawFile> const raw = Calibration(directory / "cal.h5", CalibrationImages());
  float const z = CalibrationScanCenter;

  // The identity as noise matrix changes nothing.
  Matrix const plain =
      ReceiverCompression::ComputeCompressionMatrix(*raw, 3, TargetFirst, TargetLast, z);
  // No alignment is done here: identity noise must give the very same phases, within 1e-6 per
  // element.
  EXPECT_TRUE(VoTest::ArrayNear(ReceiverCompression::ComputeCompressionMatrix(
                                    *raw, 3, TargetFirst, TargetLast, z, TopOfIdentity(6, 6)),
                                plain, VoTest::Elementwise(1e-6)));
  // Equal weights scale every singular value alike: the same vectors.
  blitz::Array<float, 1> twos(Channels);
  // Dividing every channel by 2 halves A, so each singular value halves and the vectors stay the
  // same, within 1e-5.
  twos = 2.0f;
  EXPECT_TRUE(VoTest::ArrayNear(ReceiverCompression::ComputeCompressionMatrix(
                                    *raw, 3, TargetFirst, TargetLast, z, TopOfIdentity(6, 6), twos),
                                plain, VoTest::Elementwise(1e-5)));
  // No virtual channels.
  EXPECT_EQ(
      0,
      ReceiverCompression::ComputeCompressionMatrix(*raw, 0, TargetFirst, TargetLast, z).extent(1));

  // Every channel but one is zero: the first vector is that channel alone.
  boost::shared_ptr<RawFile> const single =
      Calibration(directory / "single.h5", CalibrationImages(2));
  // With only channel 2 nonzero, A has rank one and its leading right singular vector is channel 2
  // up to a phase, so only magnitudes are compared.
  Matrix const m =
      ReceiverCompression::ComputeCompressionMatrix(*single, 2, TargetFirst, TargetLast, z);
  for (int c = 0; c < Channels; ++c)
  {
    SCOPED_TRACE(c);
    EXPECT_NEAR(c == 2 ? 1.0f : 0.0f, std::abs(m(c, 0)), 1e-6f);
  }
}

TEST(ReceiverCompressionTest, SizesThatDoNotFitAreRefused)
{
  VoTest::TempDirectory const directory("vo-compression-");
  boost::shared_ptr<RawFile> const raw = Calibration(directory / "cal.h5", CalibrationImages());
  float const z = CalibrationScanCenter;
  Matrix const noise = Noise();
  // Only indices 0 to 4, five weights, one short of the channel count.
  blitz::Array<float, 1> const short_ = Weights()(blitz::Range(0, Channels - 2));
  // All six rows but only columns 0 to 4: 6 x 5.
  Matrix const narrow = Noise()(blitz::Range::all(), blitz::Range(0, Channels - 2));
  // Only its 8 x 8 shape, which the expected message names, matters for this case.
  Matrix const tall(8, 8, blitz::ColumnMajorArray<2>());
  std::string const noiseMessage =
      "ComputeFromImages: Noise matrix must be square and have "
      "length equal to channel size! Actual[%] Expected[6x6]!";
  // Fills the first '%' with the actual size: "6x5" yields "... Actual[6x5] Expected[6x6]!".
  auto with = [](std::string text, char const* actual)
  {
    return text.replace(text.find('%'), 1, actual);
  };
  struct Case
  {
    char const* name;
    std::function<void()> call;
    std::string message;
  };
  Case const cases[] = {
      {"a noise matrix of 6 x 5",
       [&] {
         ReceiverCompression::ComputeCompressionMatrix(*raw, 3, TargetFirst, TargetLast, z, narrow);
       },
       with(noiseMessage, "6x5")},
      {"a noise matrix of 8 x 8",
       [&] {
         ReceiverCompression::ComputeCompressionMatrix(*raw, 3, TargetFirst, TargetLast, z, tall);
       },
       with(noiseMessage, "8x8")},
      {"more virtual channels than channels",
       [&] { ReceiverCompression::ComputeCompressionMatrix(*raw, 7, TargetFirst, TargetLast, z); },
       "CheckSizes: Cannot compress 6 receive channels to 7 virtual channels: the number must "
       "lie between 0 and the channel count."},
      {"a negative number of virtual channels",
       [&] {
         // A negative count is refused by the same CheckSizes message even when a valid noise
         // matrix is given.
         ReceiverCompression::ComputeCompressionMatrix(*raw, -1, TargetFirst, TargetLast, z, noise);
       },
       "CheckSizes: Cannot compress 6 receive channels to -1 virtual channels: the number must "
       "lie between 0 and the channel count."},
      {"fewer weights than channels",
       [&]
       {
         ReceiverCompression::ComputeCompressionMatrix(*raw, 3, TargetFirst, TargetLast, z, noise,
                                                       short_);
       },
       "CheckSizes: 5 channel weights were given for 6 receive channels."},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.message, ReconMessage(c.call));
  }

  // The calibration scan's geometry comes from the raw file's control.
  boost::shared_ptr<RawFile> const unread = boost::make_shared<RawFile>(5, 7);
  EXPECT_EQ(
      "ImageSpaceData: Raw Calibration file RawCalibration-Coil7 of exam 5 has not been read.",
      ReconMessage(
          [&] {
            ReceiverCompression::ComputeCompressionMatrix(*unread, 3, TargetFirst, TargetLast, z);
          }));
}

TEST(ReceiverCompressionTest, SettingsComeFromTheTargetScanAndTheOptions)
{
  VoTest::TempDirectory const directory("vo-compression-");
  boost::shared_ptr<VoRecon::Control::ProcessingControl> const target = TargetControl();

  // Without a raw file: no reformat sizes, and nothing to compute from.
  ReceiverCompression const bare(boost::shared_ptr<RawFile>(), *target);
  EXPECT_FALSE(bare.RawFile());
  blitz::Array<float, 1> const& stored =
      target->ValueStrict<blitz::Array<float, 1>>("NormalizedChannelWeights");
  // Same data pointer: the weights are shared with the control's stored array rather than held as
  // a separate block.
  EXPECT_EQ(stored.data(), bare.NormalizedChannelWeights().data());
  EXPECT_EQ(CalibrationScanCenter, bare.ScanCenter());
  EXPECT_EQ(4, bare.NumCompressedChannels());
  // With no raw file there is no grid to size from, so all three reformat sizes are 0.
  EXPECT_EQ(0, bare.FreqReformatSize());
  EXPECT_EQ(0, bare.PhaseReformatSize());
  EXPECT_EQ(0, bare.SliceReformatSize());
  std::string const none =
      ": The receiver compression was built without a calibration raw "
      "file: no compression matrix can be computed from calibration data.";
  // All three raw-dependent calls fail with the same text, prefixed by the name of the method that
  // threw.
  EXPECT_EQ("ReformattedReceiverImages" + none,
            ReconMessage([&] { bare.ReformattedReceiverImages(TargetFirst, TargetLast); }));
  EXPECT_EQ("ComputeCompressionMatrix" + none,
            ReconMessage([&] { bare.ComputeCompressionMatrix(TargetFirst, TargetLast); }));
  EXPECT_EQ("ComputeCompressionMatrix" + none,
            ReconMessage([&] { bare.ComputeCompressionMatrix(TargetFirst, TargetLast, Noise()); }));

  // With one: the raw file builds its control, and the option defaults give the sizes.
  boost::shared_ptr<RawFile> const raw = Calibration(directory / "cal.h5", CalibrationImages());
  // The counter is reset so the next check counts only the GeometrySource built by this
  // construction.
  GeometrySource::Constructed() = 0;
  ReceiverCompression const compression = WithRawFile(raw, *target);
  EXPECT_EQ(1, GeometrySource::Constructed());
  // Option defaults give the calibration grid itself: 64 x 64 samples and 10 slices.
  EXPECT_EQ(64, compression.FreqReformatSize());
  EXPECT_EQ(64, compression.PhaseReformatSize());
  EXPECT_EQ(10, compression.SliceReformatSize());
  EXPECT_FALSE(ReceiverCompression::UseIdentityForCompressionMatrix());

  // Captures the trace buffer so the single allocation line below can be compared exactly.
  VoTest::TraceCapture const capture(ReceiverCompression::Trace()->Buffer());
  Array4 const images = compression.ReformattedReceiverImages(TargetFirst, TargetLast);
  // The images are (freq, phase, slice, channel), so the fourth extent is the channel count.
  EXPECT_EQ(Channels, images.extent(3));
  EXPECT_EQ(std::vector<std::string>{"Allocate interp space: 64 x 64 x 10 x 6"}, capture.Bodies());
  // Trace() returns the same object on every call, so a capture taken from one call sees lines
  // written through another.
  EXPECT_EQ(ReceiverCompression::Trace().get(), ReceiverCompression::Trace().get());

  // The scan's parameters must be there, the weights of exactly their type.
  struct Case
  {
    char const* name;
    std::function<void(VoRecon::Control::ProcessingControl&)> change;
    std::string message;
  };
  Case const cases[] = {
      {"no weights", [](auto& c) { c.Erase("NormalizedChannelWeights"); },
       "Get: Param with key NormalizedChannelWeights not found."},
      {"no scan centre", [](auto& c) { c.Erase("ScanCenter"); },
       "Get: Param with key ScanCenter not found."},
      {"no number of channels", [](auto& c) { c.Erase("NumCompressedChannels"); },
       "Get: Param with key NumCompressedChannels not found."},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.name);
    // A fresh control per case keeps each erasure from carrying into the next.
    boost::shared_ptr<VoRecon::Control::ProcessingControl> const changed = TargetControl();
    c.change(*changed);
    EXPECT_EQ(c.message, ReconMessage([&] { ReceiverCompression(raw, *changed); }));
  }
  boost::shared_ptr<VoRecon::Control::ProcessingControl> const doubles = TargetControl();
  doubles->Erase("NormalizedChannelWeights");
  // The weights must be a float array: a three-element double array under the same key makes
  // construction throw a bad cast, not a recon message.
  Add(*doubles, "NormalizedChannelWeights", blitz::Array<double, 1>(3));
  EXPECT_THROW(ReceiverCompression(raw, *doubles), VoTest::BadCastException);

  // The raw file must have been read for its control to be built.
  EXPECT_EQ(
      "InitializeControl: Raw Calibration file RawCalibration-Coil7 of exam 5 has not "
      "been read.",
      ReconMessage([&] { ReceiverCompression(boost::make_shared<RawFile>(5, 7), *target); }));
}

// Runs `body` in a child process with the given command line and ends it with 0, or with 1
// and the failure on standard error.
[[noreturn]] void InChild(std::vector<char const*> arguments, std::function<void()> const& body)
{
  try
  {
    // Prepended as argv[0], so the option parser sees only the given arguments as options.
    arguments.insert(arguments.begin(), "compressiontest");
    VoSystem::ProgramOptions().SetupCommandLine(static_cast<int>(arguments.size()),
                                                arguments.data());
    body();
  }
  catch (std::exception const& e)
  {
    // The child ends with _Exit, which skips normal cleanup; stderr is flushed first so the parent
    // sees the failure text in its output.
    std::fprintf(stderr, "error: %s\n", e.what());
    std::fflush(stderr);
    std::_Exit(1);
  }
  std::_Exit(0);
}

// Turns a failed check inside a child into an exception, which InChild reports and ends with code
// 1.
void Require(bool condition, char const* what)
{
  if (!condition)
  {
    throw std::runtime_error(what);
  }
}

TEST(ReceiverCompressionDeathTest, OptionsAreReadOnlyWithARawFile)
{
  // The threadsafe style starts the test binary anew for the child, so options parsed there never
  // reach the parent.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      InChild({},
              []
              {
                // No raw file is given, so the options must stay undeclared, as the test name
                // says.
                ReceiverCompression const bare(boost::shared_ptr<RawFile>(), *TargetControl());
                Require(
                    !VoSystem::ProgramOptions().Has("VoRecon.ReceiverCompression.FreqReformatSize"),
                    "an object without a raw file declared the options");
              }),
      ::testing::ExitedWithCode(0), "");
}

TEST(ReceiverCompressionDeathTest, OptionsSetTheSizesAndTheIdentitySwitch)
{
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The parent creates the directory and exports it; the re-run child finds it through this
  // variable.
  SharedDirectory const directory("VO_COMPRESSION_OPTIONS_DIRECTORY");
  fs::path const path = directory.Path() / "cal.h5";
  // Only the parent writes cal.h5; the child's Calibration call then just loads it.
  if (!directory.InChild())
  {
    Calibration(path, CalibrationImages());
  }
  auto const body = [&path]
  {
    boost::shared_ptr<RawFile> const raw = Calibration(path, CalibrationImages());
    // The flag given without a value turns the switch on.
    Require(ReceiverCompression::UseIdentityForCompressionMatrix(), "the switch is off");
    ReceiverCompression const compression = WithRawFile(raw, *TargetControl());
    // Frequency and slice sizes come from the options (32 and 5); phase keeps its default of 64.
    Require(compression.FreqReformatSize() == 32 && compression.PhaseReformatSize() == 64 &&
                compression.SliceReformatSize() == 5,
            "the sizes are not those of the options");
    Array4 const images = compression.ReformattedReceiverImages(TargetFirst, TargetLast);
    // The first extent is frequency and the third is slice, so both follow the options.
    Require(images.extent(0) == 32 && images.extent(2) == 5, "the images are not option-sized");
    // Every form gives the top of the identity.
    VoTest::TraceCapture const capture(ReceiverCompression::Trace()->Buffer());
    Matrix const statics = ReceiverCompression::ComputeCompressionMatrix(
        *raw, 3, TargetFirst, TargetLast, CalibrationScanCenter, Noise());
    Matrix const member = compression.ComputeCompressionMatrix(TargetFirst, TargetLast);
    // Tolerance 0: with the switch on, both the static form (three columns) and the member form
    // (four) must equal the identity's top exactly, noise or not.
    Require(VoTest::ArrayNear(statics, TopOfIdentity(6, 3), VoTest::Elementwise(0)),
            "the static form is not the identity");
    Require(VoTest::ArrayNear(member, TopOfIdentity(6, 4), VoTest::Elementwise(0)),
            "the member form is not the identity");
    std::vector<std::string> const bodies = capture.Bodies();
    // The capture must hold at least two lines, the first being the identity notice.
    Require(bodies.size() >= 2 && bodies[0] == "Using Identity Matrix for ReceiverCompression!",
            "no trace of the identity");
  };
  EXPECT_EXIT(InChild({"--VoRecon.ReceiverCompression.UseIdentity",
                       "--VoRecon.ReceiverCompression.FreqReformatSize=32",
                       "--VoRecon.ReceiverCompression.SliceReformatSize=5"},
                      body),
              ::testing::ExitedWithCode(0), "");
  // An explicit "=false" turns the switch off in a fresh child.
  EXPECT_EXIT(InChild({"--VoRecon.ReceiverCompression.UseIdentity=false"}, []
                      { Require(!ReceiverCompression::UseIdentityForCompressionMatrix(), "on"); }),
              ::testing::ExitedWithCode(0), "");
}

// Checks the snapshots under the child's Tmp path. Without noise: the weighted images must equal
// the images divided by the first six target weights, the SVD input must be 6 by 64 * 64 * 10 =
// 40960, and a reformat snapshot must exist. With noise: a different dataset set. Both: sigma
// falls, vCT is 6 x 6, and the stored matrix equals matrix.bin read in column-major order.
char const* const SnapshotChecker = R"(
import sys, h5py, numpy as np
top, which = sys.argv[1:3]

def complex_array(d):
    v = d[...]
    return (v['real'] + 1j * v['imag']).T

with h5py.File(top + '/CompressionSnap/compressionSnap.h5', 'r') as f:
    names = sorted(f.keys())
    if which == 'without noise':
        assert names == sorted(['reformattedReceiverImages', 'reformattedReceiverImagesWeighted',
                                'dataForSvdNumRows', 'dataForSvdNumCols', 'dataForSvd', 'sigma',
                                'vCT', 'compressionMatrix']), names
        assert f['dataForSvdNumRows'][0] == 64 * 64 * 10 and f['dataForSvdNumCols'][0] == 6
        assert f['dataForSvd'].shape == (6, 64 * 64 * 10)
        images = complex_array(f['reformattedReceiverImages'])
        weighted = complex_array(f['reformattedReceiverImagesWeighted'])
        w = np.array([0.5, 1.25, 0.75, 2.0, 1.0, 0.4], np.float32)
        assert images.shape == (64, 64, 10, 6), images.shape
        assert np.allclose(weighted, images / w, rtol=1e-6, atol=0)
        with h5py.File(top + '/CompressionSnap/compressionParaxReformatSnap.h5', 'r') as g:
            assert sorted(g.keys()) == ['calibrationImageSpaceToReformat',
                                        'rawFileReformatter3DInterpolatedReceiverImages'], list(g.keys())
            assert g['calibrationImageSpaceToReformat'].shape == (10, 6, 64, 64)
    else:
        assert names == sorted(['reformattedReceiverImagesWeighted', 'noise',
                                'noiseCorrectedRecImg', 'sigma', 'vCT', 'compressionMatrix']), names
        assert f['noiseCorrectedRecImg'].shape == (6, 64 * 64 * 10)
    sigma = f['sigma'][...]
    assert sigma.shape == (6,) and np.all(np.diff(sigma) <= 0), sigma
    assert f['vCT'].shape == (6, 6)
    m = complex_array(f['compressionMatrix'])
    expected = np.fromfile(top + '/matrix.bin', np.complex64).reshape(m.shape, order='F')
    assert np.array_equal(m, expected)
print('checked')
)";

// In the child: the snapshots switched on, one member form computed and its matrix kept as
// raw bytes for the checker. A static form without a dump list opens no snapshot file.
void WriteSnapshots(fs::path const& top, bool noise)
{
  // Points the temporary path at the shared directory, so the snapshot files land where the
  // parent's checker looks.
  std::string const option = "--VoSystem.Path.Tmp=" + top.string();
  InChild({option.c_str()},
          [&]
          {
            boost::shared_ptr<RawFile> const raw = Calibration(top / "cal.h5", CalibrationImages());
            // The static form runs first; the check that follows proves it created no
            // CompressionSnap directory.
            ReceiverCompression::ComputeCompressionMatrix(*raw, 3, TargetFirst, TargetLast,
                                                          CalibrationScanCenter, Noise());
            Require(!fs::exists(top / "CompressionSnap"), "a static form opened a snapshot");
            ReceiverCompression const compression = WithRawFile(raw, *TargetControl());
            Matrix const m =
                noise ? compression.ComputeCompressionMatrix(TargetFirst, TargetLast, Noise())
                      : compression.ComputeCompressionMatrix(TargetFirst, TargetLast);
            // Raw bytes in column-major storage order, which the checker reads back as complex64
            // with order='F'.
            VoTest::WriteFile(top / "matrix.bin",
                              std::string(reinterpret_cast<char const*>(m.data()),
                                          m.numElements() * sizeof(Complex)));
          });
}

void CheckSnapshots(bool noise)
{
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  SharedDirectory const directory(noise ? "VO_COMPRESSION_SNAP_NOISE" : "VO_COMPRESSION_SNAP");
  if (!directory.InChild())
  {
    // The parent writes the snapshot switch and cal.h5 once; the child reuses both.
    VoTest::WriteFile(directory.Path() / "HdfSnap.cfg", "VoHdf5.Snap.AllEnabled = true\n");
    Calibration(directory.Path() / "cal.h5", CalibrationImages());
  }
  // The child writes snapshots and exits; the checker runs afterwards in the parent and must print
  // exactly "checked".
  EXPECT_EXIT(WriteSnapshots(directory.Path(), noise), ::testing::ExitedWithCode(0), "");
  VoTest::ProcessResult const result = VoTest::RunPython(
      SnapshotChecker, {directory.Path().string(), noise ? "with noise" : "without noise"});
  EXPECT_EQ(0, result.exitCode) << result.output;
  EXPECT_EQ("checked\n", result.output);
}

// Each snapshot test uses its own environment variable, so the two never share a directory.
TEST(ReceiverCompressionDeathTest, SnapshotsOfTheFormWithoutNoise)
{
  CheckSnapshots(false);
}

TEST(ReceiverCompressionDeathTest, SnapshotsOfTheFormWithNoise)
{
  CheckSnapshots(true);
}

}  // namespace
