// Slice overlaps of slice-accelerated acquisitions, and the resampling of image stacks from
// one plane onto another.
#include "Parax/Utils.h"

#include <algorithm>
#include <cmath>

#include "Common/ReconException.h"
#include "System/Utilities/CodeLocation.h"

namespace VoRecon
{
namespace Parax
{
namespace Utils
{

namespace
{

// Component-wise helpers for the 3-vectors of corner positions in millimetres, used only by
// InterpolateHighRes to project output pixels onto the input plane.
typedef std::complex<float> Complex;
typedef blitz::TinyVector<float, 3> Vector;

Vector Difference(Vector const& a, Vector const& b)
{
  return Vector(a(0) - b(0), a(1) - b(1), a(2) - b(2));
}

Vector Sum(Vector const& a, Vector const& b)
{
  return Vector(a(0) + b(0), a(1) + b(1), a(2) + b(2));
}

Vector Scaled(Vector const& a, float factor)
{
  return Vector(a(0) * factor, a(1) * factor, a(2) * factor);
}

float Dot(Vector const& a, Vector const& b)
{
  return a(0) * b(0) + a(1) * b(1) + a(2) * b(2);
}

// Fewer acquired slices than one cannot hold any slice.
void RequireAcquiredSlices(VoSystem::CodeLocation const& location, int acquired, int sliceCount,
                           float sliceAcceleration)
{
  // A sliceCount below 1 is refused as well, so the modulo in CalculateSliceOverlaps and the
  // division by acquired in AcquiredSliceIndex never see zero.
  if (sliceCount < 1 || acquired < 1)
  {
    throw ReconException(location,
                         "%d slices at slice acceleration %g leave %d acquired slices; at least 1 "
                         "is needed.",
                         sliceCount, sliceAcceleration, acquired, false);
  }
}

// Where along one input dimension of n samples a position falls: the lower sample of its
// cell and the fraction beyond it; the last sample belongs to the cell below it.
void Cell(float position, int n, int& lower, float& fraction)
{
  // Truncation toward zero puts positions in (-1, 0) into cell 0 with a negative fraction, which
  // extrapolates below sample 0. Example, n = 4: position 3.3 gives lower 3 = n - 1, moved to
  // lower 2 with fraction 1.3.
  lower = static_cast<int>(position);
  fraction = position - static_cast<float>(lower);
  if (lower == n - 1)
  {
    lower = n - 2;
    fraction = fraction + 1.0f;
  }
}

}  // namespace

void CalculateSliceOverlaps(int& overlapCount, int& overlapIndex, float sliceAcceleration,
                            int slice, int sliceCount, int overlapFactor)
{
  overlapCount = 0;
  overlapIndex = 0;
  // outside = trunc(N overlapFactor / 256) extra positions on each side. Example: 20 slices with
  // factor 64 give 5, so first = -5 and last = 24.
  int const outside =
      static_cast<int>(static_cast<double>(sliceCount * overlapFactor) * 0.00390625);
  // acquired = round(N / R). A non-positive, not-a-number or out-of-int-range rounded value
  // becomes 0 and is refused next. Example: N = 20, R = 3 gives 6.67 + 0.5, so 7.
  float const reduced = static_cast<float>(sliceCount) * (1.0f / sliceAcceleration);
  double const rounded = static_cast<double>(reduced) + 0.5;
  int const acquired = rounded > 0.0 && rounded < 2147483647.0 ? static_cast<int>(rounded) : 0;
  RequireAcquiredSlices(VO_CODE_LOCATION, acquired, sliceCount, sliceAcceleration);
  int const first = -outside;
  int const last = sliceCount - 1 + outside;
  // Because % keeps the sign of slice, s lies in (-N, N), and only a negative slice can fall below
  // first.
  int const s = slice % sliceCount;
  if (s < first || s > last)
  {
    // Outside the widened range the count is round(1 / R), raised to 1, and the index is the
    // lowest or the highest of them. Example: R = 3 gives trunc(0.83) = 0, so count 1.
    float const minimum = 1.0f / sliceAcceleration + 0.5f;
    int const count = std::max(static_cast<int>(minimum), 1);
    overlapCount = count;
    overlapIndex = s < first ? 0 : count - 1;
  }
  else
  {
    // The positions s, s - d, s - 2d, ... from first on, and s, s + d, ... up to last.
    int const below = (s - first) / acquired + 1;
    // Example: first -5, last 24, d 7, s 10. Below = 15 / 7 + 1 = 3 (10, 3, -4) and above = 14 / 7
    // + 1 = 3 (10, 17, 24). That gives count 5, with s at index 2.
    int const above = (last - s) / acquired + 1;
    overlapCount = below + above - 1;
    overlapIndex = below - 1;
  }
  // Keeps the count at least 1 on every path.
  overlapCount = std::max(overlapCount, 1);
}

int AcquiredSliceIndex(int slice, int sliceCount, float sliceAcceleration)
{
  // Same rounding of N / R as CalculateSliceOverlaps, but in single precision. The upper bound
  // keeps the conversion inside the int range.
  float const rounded = static_cast<float>(sliceCount) / sliceAcceleration + 0.5f;
  int const acquired = rounded > 0.0f && rounded < 2147483520.0f ? static_cast<int>(rounded) : 0;
  RequireAcquiredSlices(VO_CODE_LOCATION, acquired, sliceCount, sliceAcceleration);
  // The acquired band [start, end) is centred in the prescribed slices. Example: N = 20 and d = 7
  // give start 6.5 and end 13.5.
  float const start = static_cast<float>(sliceCount - acquired) * 0.5f;
  float const end = start + static_cast<float>(acquired);
  // Whole steps of d into [start, start + d), compared in single precision.
  int steps = static_cast<int>(
      std::ceil((start - static_cast<float>(slice)) / static_cast<float>(acquired)));
  // The ceil estimate can be off by a step after float rounding, so these loops move slice + steps
  // d until it lies in [start, end). Example: slice 2, start 6.5, d 7: ceil(4.5 / 7) = 1 gives 9,
  // which is already inside.
  while (static_cast<float>(slice + steps * acquired) < start)
  {
    ++steps;
  }
  while (static_cast<float>(slice + steps * acquired) >= end)
  {
    --steps;
  }
  // A half-integer start truncates the offset: 9 - 6.5 = 2.5 gives acquired slice 2.
  return static_cast<int>(static_cast<float>(slice + steps * acquired) - start);
}

void Interpolate(blitz::Array<Complex, 2>& output, blitz::Array<Complex, 2> const& input,
                 blitz::TinyVector<float, 3> const& origin,
                 blitz::TinyVector<float, 3> const& step0, blitz::TinyVector<float, 3> const& step1)
{
  int const w = input.extent(0);
  int const h = input.extent(1);
  Complex const zero(0.0f, 0.0f);
  // The four neighbours of the last cell interpolated, fetched again only for another cell.
  int cell0 = -1;
  int cell1 = -1;
  Complex n00 = zero, n10 = zero, n01 = zero, n11 = zero;
  for (int j = 0; j < output.extent(1); ++j)
  {
    for (int i = 0; i < output.extent(0); ++i)
    {
      // Sample k sits at position k, so the served range -0.5 to n - 0.5 covers half a sample
      // beyond each end sample.
      float const p0 =
          static_cast<float>(i) * step0(0) + origin(0) + static_cast<float>(j) * step1(0);
      float const p1 =
          static_cast<float>(i) * step0(1) + origin(1) + static_cast<float>(j) * step1(1);
      // Beyond -1 and n no position is served; this also keeps what follows within the int
      // range and away from positions that are not numbers.
      if (!(p0 >= -1.0f && p0 <= static_cast<float>(w) && p1 >= -1.0f &&
            p1 <= static_cast<float>(h)))
      {
        output(i, j) = zero;
        continue;
      }
      int b0, b1;
      float t0, t1;
      // Cell moves the last sample into the cell below, so positions up to n - 0.5 give fractions
      // up to 1.5 and extrapolate linearly from the last cell.
      Cell(p0, w, b0, t0);
      Cell(p1, h, b1, t1);
      // Fractions outside [-0.5, 1.5] mark positions beyond the half-sample margins. Example: p =
      // -0.7 gives cell 0 with fraction -0.7, so the pixel is 0. An input with fewer than 2
      // samples along an axis has no cell, and every pixel becomes 0.
      if (t0 < -0.5f || t0 > 1.5f || t1 < -0.5f || t1 > 1.5f || b0 < 0 || b1 < 0 || b0 >= w - 1 ||
          b1 >= h - 1)
      {
        output(i, j) = zero;
        continue;
      }
      // cell0 and cell1 start at -1, which no accepted cell has, so the first served pixel always
      // fetches its neighbours.
      if (b0 != cell0 || b1 != cell1)
      {
        cell0 = b0;
        cell1 = b1;
        n00 = input(b0, b1);
        n10 = input(b0 + 1, b1);
        n01 = input(b0, b1 + 1);
        n11 = input(b0 + 1, b1 + 1);
      }
      // The four weights sum to 1, and at fractions outside [0, 1] some become negative, which
      // gives the extrapolation.
      output(i, j) = (1.0f - t0) * (1.0f - t1) * n00 + t0 * (1.0f - t1) * n10 +
                     (1.0f - t0) * t1 * n01 + t0 * t1 * n11;
    }
  }
}

void InterpolateHighRes(blitz::Array<Complex, 3>& output, SliceCorners const& outputCorners,
                        blitz::Array<Complex, 3> const& input, SliceCorners const& inputCorners)
{
  // Output slice k reads input slice k, so extra input slices are ignored.
  if (input.extent(2) < output.extent(2))
  {
    throw ReconException(VO_CODE_LOCATION,
                         "%d output slices cannot be resampled from %d input slices.",
                         output.extent(2), input.extent(2), false);
  }
  Vector const ulIn = inputCorners.UL.XYZ_mm();
  Vector const ulOut = outputCorners.UL.XYZ_mm();
  Vector const fIn = Difference(inputCorners.UR.XYZ_mm(), ulIn);
  Vector const pIn = Difference(inputCorners.LL.XYZ_mm(), ulIn);
  Vector const fOut = Difference(outputCorners.UR.XYZ_mm(), ulOut);
  Vector const pOut = Difference(outputCorners.LL.XYZ_mm(), ulOut);
  float fLength = std::sqrt(Dot(fIn, fIn));
  float pLength = std::sqrt(Dot(pIn, pIn));
  // A zero-length or not-a-number edge gets length 1. Its projection vector is then zero, and
  // every pixel's coordinate along that edge is 0.
  if (!(fLength > 0.0f))
  {
    fLength = 1.0f;
  }
  if (!(pLength > 0.0f))
  {
    pLength = 1.0f;
  }
  float const wIn = static_cast<float>(input.extent(0));
  float const hIn = static_cast<float>(input.extent(1));
  float const wOut = static_cast<float>(output.extent(0));
  float const hOut = static_cast<float>(output.extent(1));
  // Projections onto the input's axes, in input samples.
  Vector const cF = Scaled(fIn, wIn / (fLength * fLength));
  Vector const cP = Scaled(pIn, hIn / (pLength * pLength));
  // First-pixel centres lie half a pixel in from UL along both edges, so their difference measures
  // the origin from the centre of input sample 0.
  Vector const firstOut =
      Sum(Sum(ulOut, Scaled(fOut, 1.0f / (2.0f * wOut))), Scaled(pOut, 1.0f / (2.0f * hOut)));
  Vector const firstIn =
      Sum(Sum(ulIn, Scaled(fIn, 1.0f / (2.0f * wIn))), Scaled(pIn, 1.0f / (2.0f * hIn)));
  Vector const d = Difference(firstOut, firstIn);
  Vector const column = Scaled(fOut, 1.0f / wOut);
  Vector const row = Scaled(pOut, 1.0f / hOut);
  // Offsets along the input's normal are perpendicular to both edges and drop out of both dot
  // products.
  Vector const origin(Dot(d, cF), Dot(d, cP), 0.0f);
  Vector const columnStep(Dot(column, cF), Dot(column, cP), 0.0f);
  Vector const rowStep(Dot(row, cF), Dot(row, cP), 0.0f);
  blitz::Range const all = blitz::Range::all();
  for (int k = 0; k < output.extent(2); ++k)
  {
    // These slices are views sharing output's storage, so Interpolate writes straight into output.
    blitz::Array<Complex, 2> outputSlice = output(all, all, k);
    blitz::Array<Complex, 2> const inputSlice = input(all, all, k);
    Interpolate(outputSlice, inputSlice, origin, columnStep, rowStep);
  }
}

}  // namespace Utils
}  // namespace Parax
}  // namespace VoRecon
