// Receiver (coil) compression computed from a calibration scan: the calibration raw file's
// surface-coil images resampled onto the target scan's slab, optionally divided by channel
// weights and decorrelated by a noise matrix, give by singular value decomposition the channel
// combinations that carry the most energy. The matrix operations that need no calibration
// (the volume-receive matrix, Compress) come from Core's CompressionMatrix, which the Pfile
// reader uses below this library.
#pragma once

#include <blitz/array.h>
#include <boost/shared_ptr.hpp>
#include <boost/thread/once.hpp>
#include <boost/type.hpp>

#include <complex>

#include "Calibration/Common/RawFile.h"
#include "Common/SliceCorners.h"
#include "Control/ProcessingControl.h"
#include "Core/CompressionMatrix.h"

namespace VoSystem
{
class Trace;
}

namespace VoRecon
{

// Immutable after construction; every matrix is computed anew. Compression matrices are
// column-major with bases 0: one row per receive channel n, one column per virtual channel k.
class ReceiverCompression : public CompressionMatrix
{
public:
  typedef blitz::Array<std::complex<float>, 2> Matrix;
  typedef blitz::Array<std::complex<float>, 4> Images;

  // The target scan's "NormalizedChannelWeights" (exactly blitz::Array<float, 1>, shared),
  // "ScanCenter" and "NumCompressedChannels". With a raw file, the raw file builds its own
  // processing control (Legacy::RvControlSource) and the reformat sizes come from the
  // options (64, 64 and 10 by default); without one they are 0 and no option is touched.
  ReceiverCompression(boost::shared_ptr<Calibration::RawFile> const& rawFile,
                      Control::ProcessingControl const& control);
  // The same with the calibration scan's control built by another control source.
  template <class ControlSourceT>
  ReceiverCompression(boost::shared_ptr<Calibration::RawFile> const& rawFile,
                      Control::ProcessingControl const& control, boost::type<ControlSourceT>);
  ~ReceiverCompression();

  // The calibration images of all pass sets resampled onto the option-sized stack between the
  // target corners, (frequency, phase, slice, channel).
  Images ReformattedReceiverImages(SliceCorners const& first, SliceCorners const& last) const;

  // n by NumCompressedChannels, from the option-sized images weighted by the channel weights.
  Matrix ComputeCompressionMatrix(SliceCorners const& first, SliceCorners const& last) const;
  // The static form with noise and weights, given this object's raw file, number of virtual
  // channels, scan centre and channel weights.
  Matrix ComputeCompressionMatrix(SliceCorners const& first, SliceCorners const& last,
                                  Matrix const& noise) const;

  // From the raw file's images reformatted onto 64 by 64 by 10 samples, to k virtual channels.
  static Matrix ComputeCompressionMatrix(Calibration::RawFile& rawFile, int virtualChannels,
                                         SliceCorners const& first, SliceCorners const& last,
                                         float scanCenter);
  // The same decorrelated by the noise matrix (n by n): M = N^T V_k, V_k the leading right
  // singular vectors of A N^T.
  static Matrix ComputeCompressionMatrix(Calibration::RawFile& rawFile, int virtualChannels,
                                         SliceCorners const& first, SliceCorners const& last,
                                         float scanCenter, Matrix const& noise);
  // The same with every channel's images divided by its weight first.
  static Matrix ComputeCompressionMatrix(Calibration::RawFile& rawFile, int virtualChannels,
                                         SliceCorners const& first, SliceCorners const& last,
                                         float scanCenter, Matrix const& noise,
                                         blitz::Array<float, 1> const& weights);

  // "VoRecon.ReceiverCompression.UseIdentity", asked anew at every call: every computed matrix
  // becomes the top of the identity (its decomposition still runs).
  static bool UseIdentityForCompressionMatrix();
  // The trace channel "ReceiverCompression" (1024 entries).
  static boost::shared_ptr<VoSystem::Trace> const& Trace();

  boost::shared_ptr<Calibration::RawFile> const& RawFile() const { return myRawFile; }
  blitz::Array<float, 1> const& NormalizedChannelWeights() const { return myNormalizedWeights; }
  float ScanCenter() const { return myScanCenter; }
  int NumCompressedChannels() const { return myNumCompressedChannels; }
  int FreqReformatSize() const { return myFreqReformatSize; }
  int PhaseReformatSize() const { return myPhaseReformatSize; }
  int SliceReformatSize() const { return mySliceReformatSize; }

private:
  // Declares the four options in one group; run once per process through OnceFlag().
  static void SetupProgramOptions();
  static boost::once_flag& OnceFlag();

  // The settings from the target scan's control, reformat sizes 0.
  ReceiverCompression(boost::shared_ptr<Calibration::RawFile> const& rawFile,
                      Control::ProcessingControl const& control, int);
  // The reformat sizes from the options, once there is a raw file.
  void ReadReformatSizes();
  // The raw file of a member form; an object without one throws.
  Calibration::RawFile& RequireRawFile(VoSystem::CodeLocation const& location) const;

  boost::shared_ptr<Calibration::RawFile> myRawFile;
  blitz::Array<float, 1> myNormalizedWeights;
  float myScanCenter;
  int myNumCompressedChannels;
  int myFreqReformatSize;
  int myPhaseReformatSize;
  int mySliceReformatSize;
};

template <class ControlSourceT>
ReceiverCompression::ReceiverCompression(boost::shared_ptr<Calibration::RawFile> const& rawFile,
                                         Control::ProcessingControl const& control,
                                         boost::type<ControlSourceT>)
    : ReceiverCompression(rawFile, control, 0)
{
  if (!myRawFile)
  {
    return;
  }
  // Only for its effect on the raw file: the control it then answers with.
  myRawFile->InitializeControl<ControlSourceT>();
  ReadReformatSizes();
}

}  // namespace VoRecon
