// The Fermi window.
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

// Coordinates -h .. -1 followed by -1 .. -h (h = n/2): no zero, both middle positions at
// distance 1. An odd extent has one position more above the middle; the rule c(k) =
// -(k - h + 1) gives its last position -(h + 1).
blitz::Array<float, 1> FermiCoordinates(int n)
{
  int const h = n / 2;
  blitz::Array<float, 1> const lower = MDArray::Linspace<float>(-static_cast<float>(h), -1.0f, h);
  blitz::Array<float, 1> coordinates(n);
  for (int k = 0; k < h; ++k)
  {
    coordinates(k) = lower(lower.lbound(0) + k);
  }
  for (int k = h; k < n; ++k)
  {
    int const fromMiddle = k - h;
    coordinates(k) = fromMiddle < h ? lower(lower.lbound(0) + h - 1 - fromMiddle)
                                    : -static_cast<float>(fromMiddle + 1);
  }
  return coordinates;
}

}  // namespace

void Fermi(blitz::Array<float, 2>& window, float radius, float width, float eccentricity)
{
  int const n0 = window.extent(0);
  int const n1 = window.extent(1);
  if (n0 == 0 || n1 == 0)
  {
    return;
  }
  blitz::Array<float, 1> x0 = FermiCoordinates(n0);
  for (int k = 0; k < n0; ++k)
  {
    x0(k) = x0(k) * x0(k);
  }
  blitz::Array<float, 1> x1 = FermiCoordinates(n1);
  for (int k = 0; k < n1; ++k)
  {
    x1(k) = x1(k) * eccentricity;
    x1(k) = x1(k) * x1(k);
  }
  blitz::Array<float, 2> distance = MDArray::RowPlusColumn<float>(x1, x0);
  for (int j = 0; j < n1; ++j)
  {
    for (int i = 0; i < n0; ++i)
    {
      float const r = std::sqrt(distance(distance.lbound(0) + i, distance.lbound(1) + j));
      float const scaled = (r - radius) / width;
      // With a width of 0 the edge is hard; a sample exactly on the radius (0/0) takes the
      // logistic's midpoint.
      float const value =
          std::isnan(scaled) && r == radius ? 0.5f : 1.0f / (std::exp(scaled) + 1.0f);
      window(window.lbound(0) + i, window.lbound(1) + j) = value;
    }
  }
}

}  // namespace Windows
}  // namespace VoRecon
