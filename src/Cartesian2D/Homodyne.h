// The partial-Fourier (homodyne) reconstructor of the two-dimensional Cartesian
// reconstruction: k-space sampled only partly along one axis (half NEX: the phase-encoding
// lines; half echo: the readout) is turned into image space along that axis, line by line.
#pragma once

#include "Math/Transformer.h"

#include <blitz/array.h>

#include <complex>

namespace VoRecon
{
namespace Cartesian2D
{

// Each line along the partly sampled axis is placed into a work line of `lineSize` samples
// with the k-space centre at index lineSize / 2, weighted once with a homodyne high-pass
// filter and once with a symmetric low-pass filter, and both copies are inverse-transformed
// (unnormalised, unshifted). The one-image path then removes the low-pass phase from the
// high-pass line, keeps its real part and optionally refines it by putting measured samples
// back through a merge window. Filters, window and placement are made on demand by Setup;
// everything of the full line length is allocated and planned once, at construction.
// One thread at a time; never copied.
class Homodyne
{
public:
  // Which axis is sampled partly. The numbers are stored and passed on as they stand.
  enum Mode : int
  {
    HalfNex = 8435,  // phase encoding (dimension 1); lines run along dimension 1
    HalfEcho = 2356  // readout (dimension 0); lines run along dimension 0
  };

  typedef std::complex<float> Complex;
  typedef VoMath::Transformer<VoMath::TransformDirection::Forward, Complex,
                              VoMath::TransformScheme::Estimate, Complex>
      ForwardTransformer;
  typedef VoMath::Transformer<VoMath::TransformDirection::Inverse, Complex,
                              VoMath::TransformScheme::Estimate, Complex>
      InverseTransformer;

  // `center` counts the acquired samples on the short side of the k-space centre, the centre
  // sample included (half NEX: from the centre to the end of the acquired line; half echo:
  // from the start of the acquired line to the centre). `transitionWidth` is the width of the
  // filter transitions in samples, `windowWidth` the margin of the half-echo filters,
  // `lineSize` the transform length of the partly sampled axis and `iterations` the number of
  // refinement rounds (0 or less: none). Throws the recon exception "Line size must be at
  // least 1. Line size[%d]" for a `lineSize` below 1; nothing else is validated here.
  Homodyne(Mode mode, int center, int transitionWidth, int windowWidth, int lineSize,
           int iterations);

  Homodyne(Homodyne const&) = delete;
  Homodyne& operator=(Homodyne const&) = delete;

  // The uncorrected high-pass and low-pass images of one slice. Both images are allocated by
  // the caller with the same shape, and with the k-space's extent in the fully sampled
  // dimension; samples of an image line outside the copied part keep their values.
  void Apply(blitz::Array<Complex, 2>& highPass, blitz::Array<Complex, 2>& lowPass,
             blitz::Array<Complex, 2> const& kSpace);
  // The phase-corrected (real) and iterated image of one slice.
  void Apply(blitz::Array<Complex, 2>& image, blitz::Array<Complex, 2> const& kSpace);

  // The requested k-space centre; a new value makes the next slice remake filters and
  // placement.
  int Center() const { return myCenter; }
  void SetCenter(int center) { myCenter = center; }

  Mode GetMode() const { return myMode; }
  int LineSize() const { return myLineSize; }

  // Fills the curve with the logistic step 1 / (1 + exp(clip((i + 1 - center) / width, -87,
  // 87))) for every index i of its own range, in single precision with the C library's expf.
  // A positive width falls from 1 towards 0, a negative one rises. Throws the recon exception
  // "Transition width cannot be zero." before anything is written.
  static void GenerateExponential(blitz::Array<float, 1>& curve, int center, int transitionWidth);

  // Filters and merge window of half-echo lines, all three of the full line length.
  static void GenerateHalfEchoFilters(blitz::Array<float, 1>& highPassFilter,
                                      blitz::Array<float, 1>& lowPassFilter,
                                      blitz::Array<float, 1>& mergeWindow, int center,
                                      int transitionWidth, int windowWidth);

  // Filters of half-NEX lines (the acquired line's length) and the merge window (the full line
  // length, at least as long as the filters).
  static void GenerateHalfNexFilters(blitz::Array<float, 1>& highPassFilter,
                                     blitz::Array<float, 1>& lowPassFilter,
                                     blitz::Array<float, 1>& mergeWindow, int center,
                                     int transitionWidth);

  // Removes the low-pass phase from a whole high-pass image, which becomes real. Elements are
  // paired by position; throws the recon exception "High and low-pass images not the same
  // shape." when the extents differ, before anything is written.
  static void ApplyPhaseCorrection(blitz::Array<Complex, 2>& highPass,
                                   blitz::Array<Complex, 2> const& lowPass);

  // The echo centre of half-echo k-space along dimension 0, estimated from the energy profile
  // of its lines, its noise floor and the requested centre. Throws the recon exception for a
  // k-space without samples along dimension 0, or with fewer than two lines when the
  // requested centre selects the single line M/2 - 1.
  static int CalculateCenter(blitz::Array<Complex, 2> const& kSpace, int requestedCenter);
  // The same, also giving the profile's signal-to-noise ratio.
  static int CalculateCenter(float& snr, blitz::Array<Complex, 2> const& kSpace,
                             int requestedCenter);
  // Thresholds an energy profile by the noise of its last tenth, gives the position of its
  // strongest remaining sample in the first half and turns it into its running sum. Returns
  // the peak over the noise mean (the peak itself when that mean counts as zero).
  static float CalculateSnr(blitz::Array<float, 1>& profile, int& peakIndex);

protected:
  // The working parts, reached through the two slice operations above.

  // Makes (or keeps) the filters and the merge window for the slice's sizes and places the
  // lines. The placement is recomputed every time; a placement that puts no acquired sample
  // on the work line, or an empty output line, is refused with a recon exception.
  void Setup(int kSpaceExtent0, int kSpaceExtent1, int imageExtent0, int imageExtent1);
  void CalculateHalfNexRanges(int kSpaceLength, int imageLength);
  void CalculateHalfEchoRanges(int kSpaceLength, int imageLength);

  // One line: high-pass and low-pass image lines, or the corrected and iterated image line.
  void Apply(blitz::Array<Complex, 1> const& highPass, blitz::Array<Complex, 1> const& lowPass,
             blitz::Array<Complex, 1> const& kSpace);
  void Apply(blitz::Array<Complex, 1> const& image, blitz::Array<Complex, 1> const& kSpace);

  // Takes the low-pass phase out of a high-pass image line and keeps the real part. The
  // low-pass line must have the work-line length.
  void ApplyPhaseCorrection(blitz::Array<Complex, 1>& highPass,
                            blitz::Array<Complex, 1> const& lowPass);
  // `iterations` rounds of: low-pass phase back in, to k-space, measured samples merged in
  // through the merge window, back to image space, phase out again. The high-pass line must
  // be a contiguous, zero-based line of the work-line length.
  void Iterate(blitz::Array<Complex, 1>& highPass, blitz::Array<Complex, 1>& lowPass,
               blitz::Array<Complex, 1> const& kSpace);

  ForwardTransformer myForwardTransformer;
  InverseTransformer myInverseTransformer;
  // Work lines of `lineSize` samples: the weighted acquired samples, then their image lines.
  blitz::Array<Complex, 1> myHighPassLine;
  blitz::Array<Complex, 1> myLowPassLine;
  // Filter weights (half NEX: the acquired line length; half echo: `lineSize`); empty until
  // the first Setup.
  blitz::Array<float, 1> myHighPassFilter;
  blitz::Array<float, 1> myLowPassFilter;
  // The weight of the measured samples in each refinement round; `lineSize` samples.
  blitz::Array<float, 1> myMergeWindow;
  // Scratch for the magnitude of the low-pass image line; `lineSize` samples.
  blitz::Array<float, 1> myMagnitudeLine;
  // Placement, all with stride 1: the work-line indices that receive acquired samples, the
  // acquired samples used, the filter weights that weight them, the part of a transformed
  // work line that is copied out and where it goes in the output line.
  blitz::Range myLineRange;
  blitz::Range myKSpaceRange;
  blitz::Range myFilterRange;
  blitz::Range myImageRange;
  blitz::Range myOutputRange;
  Mode myMode;
  int myLineSize;
  int myCenter;
  // The centre for which the filters were last made.
  int myFilterCenter;
  int myTransitionWidth;
  int myWindowWidth;
  int myIterations;
  // False until filters have been generated, and again from the moment a generation starts
  // until it has succeeded: a failed generation is retried by the next Setup.
  bool myFiltersMade;

private:
  static int ValidLineSize(int lineSize);
  // Index of the work line at which acquired sample 0 lands (negative: the first samples
  // fall before the line).
  long long AcquiredOffset(int kSpaceLength) const;
  // Sets the five ranges from the offset of the acquired line.
  void PlaceLine(long long offset, int kSpaceLength, int imageLength, bool filterFollowsKSpace);
  // Clears both work lines, puts the filter-weighted acquired samples in and
  // inverse-transforms them.
  void FillWorkLines(blitz::Array<Complex, 1> const& kSpace);
};

}  // namespace Cartesian2D
}  // namespace VoRecon
