/*
 * Builds receiver-compression matrices from calibration images. Every form of
 * ComputeCompressionMatrix ends in ComputeFromImages, which lays the images out as a
 * voxels-by-channels matrix, optionally divides each channel by its weight and multiplies by the
 * transposed noise matrix, then keeps the leading right singular vectors. The member form without
 * noise resamples onto the option-sized grid. The member form with noise and all static forms use
 * the fixed 64 by 64 by 10 grid. Program options are declared once through OnceFlag before any of
 * them is read, and the Inputs' snapshot list decides which debug datasets are written.
 */
#include "Calibration/Common/ReceiverCompression.h"

#include <atomic>
#include <memory>
#include <string>

#include <boost/numeric/conversion/cast.hpp>
#include <boost/program_options/options_description.hpp>
#include <boost/program_options/value_semantic.hpp>
#include <boost/thread/recursive_mutex.hpp>

#include "Arrays/MatrixHelpers.h"
#include "Arrays/MatrixProduct.h"
#include "Common/ProgramOptions.h"
#include "Common/ReconException.h"
#include "Hdf5/Snap.h"
#include "Legacy/RvControlSource.h"
#include "Math/LinearAlgebra/Svd.h"
#include "System/Threading/Singleton.h"
#include "System/Trace/Trace.h"
#include "System/Trace/TraceLevel.h"
#include "System/Utilities/CodeLocation.h"

namespace VoRecon
{

namespace
{

typedef std::complex<float> Complex;
typedef ReceiverCompression::Matrix Matrix;
typedef ReceiverCompression::Images Images;

// These keys must match the names declared in SetupProgramOptions; a mismatch would leave the
// lookups empty.
char const* const FreqSizeKey = "VoRecon.ReceiverCompression.FreqReformatSize";
char const* const PhaseSizeKey = "VoRecon.ReceiverCompression.PhaseReformatSize";
char const* const SliceSizeKey = "VoRecon.ReceiverCompression.SliceReformatSize";
char const* const UseIdentityKey = "VoRecon.ReceiverCompression.UseIdentity";

// The grid of the static forms, whatever the options say.
int const FixedFreqSize = 64;
int const FixedPhaseSize = 64;
int const FixedSliceSize = 10;

// Which debug dump a form writes into the "Compression" snapshot.
enum class SnapshotList
{
  None,
  WithoutNoise,  // the member form without noise
  WithNoise      // the static form with noise and weights, and the member form with noise
};

// A column-major matrix view on the images' storage; empty shapes get an empty matrix of
// their own (the storage may be no pointer at all).
Matrix MatrixView(Images& images, int rows, int columns)
{
  if (images.numElements() == 0)
  {
    return Matrix(rows, columns, blitz::ColumnMajorArray<2>());
  }
  // The view does not own the storage, so the images must outlive the matrix, and writes through
  // either one show in the other. For example, 64 by 64 by 10 images with 8 channels give a 40960
  // by 8 matrix.
  return Matrix(images.data(), blitz::shape(rows, columns), blitz::neverDeleteData,
                blitz::ColumnMajorArray<2>());
}

// What the core computes from one form's inputs.
struct Inputs
{
  Images images;  // (F, P, S, n), column-major, bases 0; overwritten
  // The k of the result; CheckSizes keeps it within 0 to the channel count.
  int virtualChannels;
  blitz::Array<float, 1> const* weights;  // none for the forms without weighting
  Matrix const* noise;                    // none for the forms without noise
  SnapshotList snapshots;
};

// Checks what the matrix computation reads before anything is computed or dumped.
void CheckSizes(Inputs const& in, int channels)
{
  // k of 0 passes and yields a matrix with n rows and no columns.
  if (in.virtualChannels < 0 || in.virtualChannels > channels)
  {
    throw ReconException(VO_CODE_LOCATION,
                         "Cannot compress %d receive channels to %d virtual channels: the "
                         "number must lie between 0 and the channel count.",
                         channels, in.virtualChannels, true);
  }
  // A longer weight array is accepted; only its first `channels` entries, counted from its lower
  // bound, are read.
  if (in.weights != nullptr && in.weights->extent(0) < channels)
  {
    throw ReconException(VO_CODE_LOCATION, "%d channel weights were given for %d receive channels.",
                         in.weights->extent(0), channels, true);
  }
}

Matrix ComputeFromImages(Inputs in)
{
  Images& images = in.images;
  // The fourth dimension holds the receive channels; the first three together give the voxel rows.
  int const channels = images.extent(3);
  // Boost's overflow error rather than a wrapped count for grids beyond the int range.
  int const rows = boost::numeric_cast<int>(static_cast<long long>(images.extent(0)) *
                                            images.extent(1) * images.extent(2));
  int const k = in.virtualChannels;
  // The sizes are checked before the snapshot is opened, so bad input writes no file.
  CheckSizes(in, channels);

  bool const listWithoutNoise = in.snapshots == SnapshotList::WithoutNoise;
  bool const listWithNoise = in.snapshots == SnapshotList::WithNoise;
  // Forms without a list do not even open the snapshot (which would create its file anew).
  std::unique_ptr<VoHdf5::Snap const> const owner(
      listWithoutNoise || listWithNoise ? new VoHdf5::Snap("compressionSnap.h5", "Compression")
                                        : nullptr);
  // Without a snapshot this is a no-op, so the unconditional dumps below (weighted images, sigma,
  // vCT) only write for forms that have a list.
  auto const dump = [&owner](auto const& value, char const* name)
  {
    if (owner)
    {
      owner->Write(value, name);
    }
  };
  if (listWithoutNoise)
  {
    dump(images, "reformattedReceiverImages");
  }
  if (in.weights != nullptr)
  {
    blitz::Array<float, 1> const& w = *in.weights;
    for (int c = 0; c < channels; ++c)
    {
      // Real and imaginary parts each divided by the weight, in single precision.
      float const weight = w(w.lbound(0) + c);
      // A view on one channel, so the division changes the images themselves and therefore the
      // matrix viewed on them below.
      blitz::Array<Complex, 3> channel =
          images(blitz::Range::all(), blitz::Range::all(), blitz::Range::all(), c);
      for (blitz::Array<Complex, 3>::iterator it = channel.begin(); it != channel.end(); ++it)
      {
        *it /= weight;
      }
    }
  }
  // Written for either list, whether or not weights were applied.
  dump(images, "reformattedReceiverImagesWeighted");

  // Each voxel a row, each channel a column, on the images' own storage.
  Matrix data = MatrixView(images, rows, channels);
  // Left empty here: it later holds either the product with the noise matrix or a reference to
  // data.
  Matrix decorrelated{blitz::ColumnMajorArray<2>()};
  if (in.noise != nullptr)
  {
    Matrix const& noise = *in.noise;
    if (listWithNoise)
    {
      // Dumped before the shape check, so a wrong-sized matrix still appears in the snapshot.
      dump(noise, "noise");
    }
    if (noise.extent(0) != channels || noise.extent(1) != channels)
    {
      throw ReconException(VO_CODE_LOCATION,
                           "Noise matrix must be square and have length equal to channel size! "
                           "Actual[%dx%d] Expected[%dx%d]!",
                           noise.extent(0), noise.extent(1), channels, channels, true);
    }
    // A voxel's channel vector a becomes N a: as rows, A N^T (no conjugation).
    Matrix transposed(channels, channels, blitz::ColumnMajorArray<2>());
    for (int i = 0; i < channels; ++i)
    {
      for (int j = 0; j < channels; ++j)
      {
        // Reading through the lower bounds lets the noise matrix have any index base.
        transposed(i, j) = noise(noise.lbound(0) + j, noise.lbound(1) + i);
      }
    }
    MDArray::Multiply(decorrelated, data, transposed);
    if (listWithNoise)
    {
      dump(decorrelated, "noiseCorrectedRecImg");
    }
  }
  else
  {
    // Shares data's storage rather than copying it, so the decomposition reads the weighted images
    // directly.
    decorrelated.reference(data);
    if (listWithoutNoise)
    {
      dump(rows, "dataForSvdNumRows");
      dump(channels, "dataForSvdNumCols");
      dump(decorrelated, "dataForSvd");
    }
  }

  Matrix vh(channels, channels, blitz::ColumnMajorArray<2>());
  blitz::Array<float, 1> sigma;
  // vh is the n by n conjugate transpose of the right singular vectors, and sigma holds the
  // singular values.
  MDArray::Svd<VoMath::SvdOptions::RightVectors, float, Complex>(vh, sigma, decorrelated);
  dump(sigma, "sigma");
  dump(vh, "vCT");

  Matrix result(channels, k, blitz::ColumnMajorArray<2>());
  if (in.noise == nullptr)
  {
    // The right singular vectors of the k largest singular values, as they come.
    Matrix v(channels, channels, blitz::ColumnMajorArray<2>());
    // After the conjugate transpose, column j of v is the j-th right singular vector.
    MDArray::ConjugateTranspose(v, vh);
    for (int j = 0; j < k; ++j)
    {
      for (int c = 0; c < channels; ++c)
      {
        result(c, j) = v(c, j);
      }
    }
  }
  else
  {
    // C = conj(first k rows of V^H) = V_k^T; D = C N; M = D^T = N^T V_k.
    Matrix leading(k, channels, blitz::ColumnMajorArray<2>());
    for (int j = 0; j < k; ++j)
    {
      for (int c = 0; c < channels; ++c)
      {
        leading(j, c) = std::conj(vh(vh.lbound(0) + j, vh.lbound(1) + c));
      }
    }
    Matrix product(k, channels, blitz::ColumnMajorArray<2>());
    // With k of 0 the product has no rows, so the multiplication is skipped and result stays n by
    // 0.
    if (k > 0)
    {
      MDArray::Multiply(product, leading, *in.noise);
    }
    for (int j = 0; j < k; ++j)
    {
      for (int c = 0; c < channels; ++c)
      {
        result(c, j) = product(j, c);
      }
    }
    // This list dumps the matrix before any identity override; the list without noise dumps it
    // after.
    if (listWithNoise)
    {
      dump(result, "compressionMatrix");
    }
  }

  // Asked only now, so that the decomposition and its dumps take place all the same.
  if (ReceiverCompression::UseIdentityForCompressionMatrix())
  {
    ReceiverCompression::Trace()->Buffer().Trace(VoSystem::TraceLevel::Notice, VO_CODE_LOCATION,
                                                 "Using Identity Matrix for ReceiverCompression!");
    // Zero everywhere, then ones on the diagonal of the first k rows. For n = 8 and k = 4, rows 0
    // to 3 form the identity and rows 4 to 7 stay zero. Since k never exceeds n, every (i, i) is
    // in range.
    result = Complex(0);
    for (int i = 0; i < k; ++i)
    {
      result(i, i) = Complex(1);
    }
  }
  if (listWithoutNoise)
  {
    dump(result, "compressionMatrix");
  }
  return result;
}

}  // namespace

// Delegates to the template constructor with the legacy control source, which then initialises the
// raw file's control and reads the reformat sizes.
ReceiverCompression::ReceiverCompression(boost::shared_ptr<Calibration::RawFile> const& rawFile,
                                         Control::ProcessingControl const& control)
    : ReceiverCompression(rawFile, control, boost::type<Legacy::RvControlSource>())
{
}

// Only the three control values are read here; the reformat sizes stay 0 unless the template
// constructor goes on to ReadReformatSizes.
ReceiverCompression::ReceiverCompression(boost::shared_ptr<Calibration::RawFile> const& rawFile,
                                         Control::ProcessingControl const& control, int)
    : myRawFile(rawFile),
      myNormalizedWeights(control.Value<blitz::Array<float, 1>>("NormalizedChannelWeights")),
      myScanCenter(control.Value<float>("ScanCenter")),
      myNumCompressedChannels(control.Value<int>("NumCompressedChannels")),
      myFreqReformatSize(0),
      myPhaseReformatSize(0),
      mySliceReformatSize(0)
{
}

ReceiverCompression::~ReceiverCompression() {}

void ReceiverCompression::ReadReformatSizes()
{
  // The options must be declared before they can be read; call_once runs the declaration at most
  // once across threads.
  boost::call_once(&ReceiverCompression::SetupProgramOptions, OnceFlag());
  ProgramOptions const options;
  // A key with no value leaves its size as it was.
  if (boost::optional<int> const size = options.Get<int>(FreqSizeKey))
  {
    myFreqReformatSize = *size;
  }
  if (boost::optional<int> const size = options.Get<int>(PhaseSizeKey))
  {
    myPhaseReformatSize = *size;
  }
  if (boost::optional<int> const size = options.Get<int>(SliceSizeKey))
  {
    mySliceReformatSize = *size;
  }
}

Calibration::RawFile& ReceiverCompression::RequireRawFile(
    VoSystem::CodeLocation const& location) const
{
  if (!myRawFile)
  {
    // The caller's location is reported, so the error points at the member function that needed
    // the file.
    throw ReconException(location,
                         "The receiver compression was built without a calibration raw file: "
                         "no compression matrix can be computed from calibration data.",
                         true);
  }
  return *myRawFile;
}

Images ReceiverCompression::ReformattedReceiverImages(SliceCorners const& first,
                                                      SliceCorners const& last) const
{
  Calibration::RawFile& rawFile = RequireRawFile(VO_CODE_LOCATION);
  // A snapshot file of its own, written at every call with the images before and after resampling.
  VoHdf5::Snap const snap("compressionParaxReformatSnap.h5", "Compression");
  Images const& calibration =
      rawFile.ImageSpaceData(Calibration::ReceiverDataType::SurfaceImageSpaceAllPassSets);
  snap.Write(calibration, "calibrationImageSpaceToReformat");
  Trace()->Buffer().Trace(VoSystem::TraceLevel::Notice, VO_CODE_LOCATION,
                          "Allocate interp space: %d x %d x %d x %d", myFreqReformatSize,
                          myPhaseReformatSize, mySliceReformatSize, calibration.extent(2));
  Images const result = rawFile.ImageSpaceData(
      Calibration::ReceiverDataType::SurfaceImageSpaceAllPassSets, myFreqReformatSize,
      myPhaseReformatSize, mySliceReformatSize, first, last, myScanCenter);
  snap.Write(result, "rawFileReformatter3DInterpolatedReceiverImages");
  return result;
}

Matrix ReceiverCompression::ComputeCompressionMatrix(SliceCorners const& first,
                                                     SliceCorners const& last) const
{
  RequireRawFile(VO_CODE_LOCATION);
  // The member form without noise: the object's weights, no noise, and the dumps of the list
  // without noise.
  return ComputeFromImages(Inputs{ReformattedReceiverImages(first, last), myNumCompressedChannels,
                                  &myNormalizedWeights, nullptr, SnapshotList::WithoutNoise});
}

Matrix ReceiverCompression::ComputeCompressionMatrix(SliceCorners const& first,
                                                     SliceCorners const& last,
                                                     Matrix const& noise) const
{
  // Forwards to the static form with weights, which resamples onto the fixed 64 by 64 by 10 grid
  // rather than the option sizes.
  return ComputeCompressionMatrix(RequireRawFile(VO_CODE_LOCATION), myNumCompressedChannels, first,
                                  last, myScanCenter, noise, myNormalizedWeights);
}

Matrix ReceiverCompression::ComputeCompressionMatrix(Calibration::RawFile& rawFile,
                                                     int virtualChannels, SliceCorners const& first,
                                                     SliceCorners const& last, float scanCenter)
{
  // No weights, no noise and no dumps: just the plain decomposition.
  return ComputeFromImages(
      Inputs{rawFile.ImageSpaceData(Calibration::ReceiverDataType::SurfaceImageSpaceAllPassSets,
                                    FixedFreqSize, FixedPhaseSize, FixedSliceSize, first, last,
                                    scanCenter),
             virtualChannels, nullptr, nullptr, SnapshotList::None});
}

Matrix ReceiverCompression::ComputeCompressionMatrix(Calibration::RawFile& rawFile,
                                                     int virtualChannels, SliceCorners const& first,
                                                     SliceCorners const& last, float scanCenter,
                                                     Matrix const& noise)
{
  return ComputeFromImages(
      Inputs{rawFile.ImageSpaceData(Calibration::ReceiverDataType::SurfaceImageSpaceAllPassSets,
                                    FixedFreqSize, FixedPhaseSize, FixedSliceSize, first, last,
                                    scanCenter),
             virtualChannels, nullptr, &noise, SnapshotList::None});
}

Matrix ReceiverCompression::ComputeCompressionMatrix(Calibration::RawFile& rawFile,
                                                     int virtualChannels, SliceCorners const& first,
                                                     SliceCorners const& last, float scanCenter,
                                                     Matrix const& noise,
                                                     blitz::Array<float, 1> const& weights)
{
  // The only static form that writes snapshots.
  return ComputeFromImages(
      Inputs{rawFile.ImageSpaceData(Calibration::ReceiverDataType::SurfaceImageSpaceAllPassSets,
                                    FixedFreqSize, FixedPhaseSize, FixedSliceSize, first, last,
                                    scanCenter),
             virtualChannels, &weights, &noise, SnapshotList::WithNoise});
}

bool ReceiverCompression::UseIdentityForCompressionMatrix()
{
  boost::call_once(&ReceiverCompression::SetupProgramOptions, OnceFlag());
  ProgramOptions const options;
  // The lock is held over both the presence check and the read, so they see the same option state;
  // being recursive, it can be taken again by the options' own calls.
  boost::recursive_mutex::scoped_lock const lock(options.Impl().Lock());
  if (!options.Impl().Has(UseIdentityKey))
  {
    return false;
  }
  return *options.Impl().Get<bool>(UseIdentityKey);
}

boost::shared_ptr<VoSystem::Trace> const& ReceiverCompression::Trace()
{
  static boost::shared_ptr<VoSystem::Trace> inst_handle;
  static std::atomic<bool> inst_hint(VoSystem::StaticMutex::AtomicInitValue());
  // The trace is created on first use; the atomic hint and handle make later calls return the same
  // instance.
  return VoSystem::CreateSingletonOnce(
      inst_handle, inst_hint,
      [] {
        return boost::shared_ptr<VoSystem::Trace>(new VoSystem::Trace("ReceiverCompression", 1024));
      });
}

void ReceiverCompression::SetupProgramOptions()
{
  namespace po = boost::program_options;
  po::options_description group;
  // These defaults match the fixed grid of the static forms. implicit_value makes the identity
  // flag true when it is given without a value.
  group.add_options()(FreqSizeKey, po::value<int>()->default_value(64),
                      "Add this option to set the freq direction reformat size used when "
                      "reformatting cal data to compute the compression matrix")(
      PhaseSizeKey, po::value<int>()->default_value(64),
      "Add this option to set the phase direction reformat size used when reformatting cal data "
      "to compute the compression matrix")(
      SliceSizeKey, po::value<int>()->default_value(10),
      "Add this option to set the slice direction reformat size used when reformatting cal data "
      "to compute the compression matrix")(
      UseIdentityKey, po::value<bool>()->default_value(false)->implicit_value(true),
      "This option forces the compression matrix to the identity matrix. It is useful for "
      "running compression with target data.");
  ProgramOptions().AddOptions(group);
}

boost::once_flag& ReceiverCompression::OnceFlag()
{
  // Function-local and static, so the calls in ReadReformatSizes and
  // UseIdentityForCompressionMatrix share one flag for the whole process.
  static boost::once_flag flag = BOOST_ONCE_INIT;
  return flag;
}

}  // namespace VoRecon
