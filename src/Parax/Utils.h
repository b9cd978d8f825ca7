// The Parax operations that need no object: the scan's Parax values, the working resolution
// and the calibration resampled onto it, the regularized sensitivity inverse and unfolding,
// slice overlaps and the resampling of image stacks between planes.
#pragma once

#include <complex>

#include <blitz/array.h>
#include <boost/shared_ptr.hpp>

#include "Common/SliceCorners.h"
#include "Parax/Info.h"

namespace VoSystem
{
class Trace;
}

namespace VoRecon
{
namespace Control
{
class ProcessingControl;
}

namespace Parax
{

class Calibration;

namespace Utils
{

// The sixteen Parax values of the scan, read in the record's order; the first that cannot be
// read ends the call with the lookup's error. maxChannelWeight is the largest element of
// "NormalizedChannelWeights" (the lowest float for an empty array; not-a-number elements
// never count).
Info BuildInfo(Control::ProcessingControl const& control);

// The process-wide trace handle "Parax" (1000 entries), made on first use.
boost::shared_ptr<VoSystem::Trace> const& Trace();

// The scan plane widened by the pixel scalings and (1 + 2 noPhaseWrapFactor) along phase,
// about its centre, and moved by the offset and, along the third coordinate, by the
// calibration's scan centre minus the scan's.
SliceCorners CalculateHighResCorners(SliceCorners const& corners, float calibrationScanCenter,
                                     blitz::TinyVector<float, 3> const& offset, Info const& info);

// The working grid of an accelerated plane of nx by ny pixels (calibration pixel length L,
// acceleration R, no-phase-wrap factor w): corners, x and y resolution (y without the
// no-phase-wrap margins) and the aliasing span in working pixels. A plane of zero extent or a
// span of zero fails an assertion.
void ComputeWorkingResolution(SliceCorners& workingCorners, int& xRes, int& yRes, int& span,
                              SliceCorners const& plane, int nx, int ny, float pixelLength,
                              float acceleration, float noPhaseWrapFactor);

// The same from the scan information: in standard mode the grid above (with the slice
// acceleration when the phase acceleration is 1, the span then being the y resolution);
// otherwise the acquired grid on the high-resolution corners. extendedYRes includes the
// no-phase-wrap margins.
void ComputeWorkingResolution(SliceCorners& workingCorners, int& xRes, int& yRes, int& extendedYRes,
                              int& span, SliceCorners const& highResCorners, int nx, int ny,
                              float pixelLength, Info const& info);

// The calibration resampled onto the working grid of each of count parallel slices, slice g
// lying (g - reference) sliceOffset from the given corners: sensitivities (channel, slice, x,
// extended y) and virtual coils (x, extended y, slice), shaped at slice 0. The corner
// outputs are those of slice 0, the integer outputs those of the last slice. A count below 1
// touches nothing.
void ComputeWorkingResData(blitz::Array<std::complex<float>, 4>& sensitivities,
                           blitz::Array<float, 3>& virtualCoils, SliceCorners& workingCorners,
                           SliceCorners& highResCorners, int& xRes, int& yRes, int& span, int count,
                           int reference, int nx, int ny, SliceCorners const& corners,
                           boost::shared_ptr<Calibration> const& calibration, Info const& info);

// The same with the receiver channels combined into virtual channels by the compression
// matrix (receiver channels, virtual channels): out(v) = sum over c of compression(c, v)
// receiver(c). A matrix whose row count is not the calibration's channel count fails an
// assertion, leaving the sensitivities untouched.
void ComputeWorkingResData(blitz::Array<std::complex<float>, 4>& sensitivities,
                           blitz::Array<float, 3>& virtualCoils, SliceCorners& workingCorners,
                           SliceCorners& highResCorners, int& xRes, int& yRes, int& span, int count,
                           int reference, int nx, int ny, SliceCorners const& corners,
                           boost::shared_ptr<Calibration> const& calibration, Info const& info,
                           blitz::Array<std::complex<float>, 2> const& compression);

// Per pixel (x, y) of the inverse (x, y, channel) and channel: the weight of the row of the
// regularized inverse of the sensitivity matrix that belongs to the pixel at slice-overlap
// position sliceOverlap, times the root-sum-of-squares of its sensitivities and both gains.
// Sensitivities are (channel, slice overlap, x, row), virtual coils (x, row, slice overlap);
// the rows aliased onto a pixel are those congruent modulo the aliasing period, centred on
// the inverse's rows. Inputs that do not cover what the inverse's extents reach are refused.
void ComputeSensitivityInverse(blitz::Array<std::complex<float>, 3>& inverse,
                               blitz::Array<std::complex<float>, 4> const& sensitivities,
                               blitz::Array<float, 3> const& virtualCoils, int aliasingPeriod,
                               float gainA, float gainB, float regularizationScalar,
                               float tuningFactor, int sliceOverlap);

// The mean over pixels of the channel-summed power of aliased images (x, row, channel),
// divided by the divisor when that is positive.
float AliasedDataMean(blitz::Array<std::complex<float>, 3> const& aliased, float divisor);

// A regularization value from the SNR estimated from the aliased-data mean, the mean of the
// calibration array and the scan information, bounded by its SNR limits: snr^2 / divisor
// (snr^2 for a divisor of 0).
float EstimateRegularization(blitz::Array<float, 3> const& calibration, float aliasedDataMean,
                             float divisor, Info const& info);

// Unfolds aliased channel images (x, row, channel), whose reduced field of view is stretched
// over all rows, with the weights of ComputeSensitivityInverse into one image (x, y). When
// keepOddRows is false, every odd output row is negated.
void ApplySensitivityInverse(blitz::Array<std::complex<float>, 2>& unfolded,
                             blitz::Array<std::complex<float>, 3> const& aliased,
                             blitz::Array<std::complex<float>, 3> const& inverse,
                             float acceleration, bool keepOddRows);

// How many of the slice positions of a slice-accelerated acquisition (slice count N widened
// on each side by overlapFactor / 256 of N) fold onto the acquired slice of slice s, and
// which of them s is.
void CalculateSliceOverlaps(int& overlapCount, int& overlapIndex, float sliceAcceleration,
                            int slice, int sliceCount, int overlapFactor);

// The acquired slice onto which slice s of N folds: the band of round(N / R) acquired slices
// is centred in the prescribed ones.
int AcquiredSliceIndex(int slice, int sliceCount, float sliceAcceleration);

// Bilinear resampling of the input at origin + i step0 + j step1 (input samples; the third
// components are not used) for every output pixel (i, j). Positions from -0.5 to n - 0.5 are
// served (linear extrapolation in the half-sample margins), any other gives 0.
void Interpolate(blitz::Array<std::complex<float>, 2>& output,
                 blitz::Array<std::complex<float>, 2> const& input,
                 blitz::TinyVector<float, 3> const& origin,
                 blitz::TinyVector<float, 3> const& step0,
                 blitz::TinyVector<float, 3> const& step1);

// Every output slice resampled from the input slice of the same index, from the input plane
// onto the output plane (projections onto the input's edges; the distance between the planes
// is ignored).
void InterpolateHighRes(blitz::Array<std::complex<float>, 3>& output,
                        SliceCorners const& outputCorners,
                        blitz::Array<std::complex<float>, 3> const& input,
                        SliceCorners const& inputCorners);

}  // namespace Utils
}  // namespace Parax
}  // namespace VoRecon
