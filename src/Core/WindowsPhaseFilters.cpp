// The complex k-space phase filters: chopping, half-pixel and fractional shifts.
#include "Core/Windows.h"

#include <cmath>

#include "Arrays/LineStatistics.h"
#include "Arrays/MatrixHelpers.h"

namespace VoRecon
{
namespace Windows
{

namespace
{

// 2 pi rounded to single precision.
float const TwoPi = 6.2831855f;

// Positions 1 .. n of a dimension.
blitz::Array<float, 1> Positions(int n)
{
  return MDArray::Linspace<float>(1.0f, static_cast<float>(n), n);
}

// Every element (p, q) of the filter becomes cos + i sin of phase(p, q) (positions counted
// from the filter's lower bounds); cexpf of 0 + i t gives exactly these values.
void WritePhase(blitz::Array<std::complex<float>, 2>& filter, blitz::Array<float, 2> const& phase,
                float factor)
{
  int const nx = filter.extent(0);
  int const ny = filter.extent(1);
  if (nx == 0 || ny == 0)
  {
    return;
  }
  for (int q = 0; q < ny; ++q)
  {
    for (int p = 0; p < nx; ++p)
    {
      float const t = factor * phase(phase.lbound(0) + p, phase.lbound(1) + q);
      filter(filter.lbound(0) + p, filter.lbound(1) + q) =
          std::complex<float>(std::cos(t), std::sin(t));
    }
  }
}

// The phase ramps of HalfPixelShift and Chopping: slope times position along each
// dimension, summed by the outer sum and turned by 2 pi.
void RampFilter(blitz::Array<std::complex<float>, 2>& filter, float slopeX, float slopeY)
{
  int const nx = filter.extent(0);
  int const ny = filter.extent(1);
  if (nx == 0 || ny == 0)
  {
    return;
  }
  blitz::Array<float, 1> ry = Positions(ny);
  for (int q = 0; q < ny; ++q)
  {
    ry(q) = slopeY * ry(q);
  }
  blitz::Array<float, 1> rx = Positions(nx);
  for (int p = 0; p < nx; ++p)
  {
    rx(p) = slopeX * rx(p);
  }
  WritePhase(filter, MDArray::RowPlusColumn<float>(ry, rx), TwoPi);
}

// Ramp (p 2 pi) slope for positions 1 .. n, the two products rounded separately.
blitz::Array<float, 1> TurnedRamp(int n, float slope)
{
  blitz::Array<float, 1> ramp = Positions(n);
  for (int k = 0; k < ramp.extent(0); ++k)
  {
    ramp(k) = ramp(k) * TwoPi;
  }
  for (int k = 0; k < ramp.extent(0); ++k)
  {
    ramp(k) = ramp(k) * slope;
  }
  return ramp;
}

// phase(p, q) = ry(q) + rx(p), built column by column, then cos + i sin of it.
void SeparablePhaseFilter(blitz::Array<std::complex<float>, 2>& filter, float slopeX, float slopeY)
{
  int const nx = filter.extent(0);
  int const ny = filter.extent(1);
  if (nx == 0 || ny == 0)
  {
    return;
  }
  blitz::Array<float, 1> const rx = TurnedRamp(nx, slopeX);
  blitz::Array<float, 1> const ry = TurnedRamp(ny, slopeY);
  blitz::Array<float, 2> phase(nx, ny, blitz::ColumnMajorArray<2>());
  for (int q = 0; q < ny; ++q)
  {
    for (int p = 0; p < nx; ++p)
    {
      phase(p, q) = ry(q) + rx(p);
    }
  }
  WritePhase(filter, phase, 1.0f);
}

}  // namespace

void HalfPixelShift(blitz::Array<std::complex<float>, 2>& filter, int transformSizeX,
                    int transformSizeY)
{
  RampFilter(filter, 0.5f / static_cast<float>(transformSizeX),
             0.5f / static_cast<float>(transformSizeY));
}

void Chopping(blitz::Array<std::complex<float>, 2>& filter, bool chopX, bool chopY)
{
  RampFilter(filter, chopX ? 0.5f : 0.0f, chopY ? 0.5f : 0.0f);
}

void ChoppingWithShift(blitz::Array<std::complex<float>, 2>& filter, bool chopX, bool chopY,
                       int transformSizeX, int transformSizeY, bool reverseHalfSampleY)
{
  float const wx = chopX ? 0.5f : 0.0f;
  float const wy = chopY ? 0.5f : 0.0f;
  float const sigma = reverseHalfSampleY ? -1.0f : 1.0f;
  float const sizeX = static_cast<float>(transformSizeX);
  float const sizeY = static_cast<float>(transformSizeY);
  float const fx = ((wx * sizeX) + 0.5f) / sizeX;
  float const fy = (((wy * sizeY) + 0.5f) / sizeY) * sigma;
  SeparablePhaseFilter(filter, fx, fy);
}

void Shift(blitz::Array<std::complex<float>, 2>& filter, float shiftX, float shiftY, bool chopX,
           bool chopY, int transformSizeX, int transformSizeY, bool reverseHalfSampleY)
{
  float const sizeX = static_cast<float>(transformSizeX);
  float const sizeY = static_cast<float>(transformSizeY);
  float const offsetY = reverseHalfSampleY ? -0.5f : 0.5f;
  float const chopTermX = chopX ? sizeX * 0.5f : 0.0f;
  float const chopTermY = chopY ? sizeY * 0.5f : 0.0f;
  float const fx = ((shiftX + 0.5f) + chopTermX) / sizeX;
  float const fy = ((offsetY + shiftY) + chopTermY) / sizeY;
  SeparablePhaseFilter(filter, fx, fy);
}

}  // namespace Windows
}  // namespace VoRecon
