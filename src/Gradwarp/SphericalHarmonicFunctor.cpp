/*
 * Implements the refusals shared by the functors. CheckGeometry validates the size, the scales,
 * the corners' finiteness and the scaled fields of view in that order; CheckMap validates a map's
 * extent. Both throw ReconException on the first failure.
 */
#include "Gradwarp/SphericalHarmonicFunctor.h"

#include <cmath>

#include "Common/ReconException.h"
#include "System/Utilities/CodeLocation.h"

namespace VoRecon
{

namespace
{

bool IsFinite(Point3D const& point)
{
  return std::isfinite(point.x) && std::isfinite(point.y) && std::isfinite(point.z);
}

bool IsFinite(SliceCorners const& corners)
{
  // Only UL, UR and LL are tested, the corners the functors here read.
  return IsFinite(corners.UL) && IsFinite(corners.UR) && IsFinite(corners.LL);
}

// A scale or field of view that maps cannot be divided by.
bool IsDegenerate(float value)
{
  // Negative values pass: only zero and non-finite values are excluded, so a scale of -1 is
  // accepted.
  return value == 0.0f || !std::isfinite(value);
}

}  // namespace

SphericalHarmonicFunctor::~SphericalHarmonicFunctor() {}

void SphericalHarmonicFunctor::CheckGeometry(SliceCorners const* first, SliceCorners const* last,
                                             unsigned int xSize, unsigned int ySize,
                                             float frequencyScale, float phaseScale,
                                             float sliceScale)
{
  // Fewer than 2 pixels would make the size - 1 step divisors in PrepForCalculation zero.
  if (xSize < 2 || ySize < 2)
  {
    throw ReconException(VO_CODE_LOCATION,
                         "Gradwarp distortion cannot be computed for an image of %u x %u pixels; "
                         "at least 2 x 2 are needed.",
                         xSize, ySize, false);
  }
  if (IsDegenerate(frequencyScale) || IsDegenerate(phaseScale) || IsDegenerate(sliceScale))
  {
    throw ReconException(VO_CODE_LOCATION,
                         "Gradwarp distortion cannot be computed with the field-of-view scales "
                         "(%f, %f, %f).",
                         frequencyScale, phaseScale, sliceScale, false);
  }
  // Either pointer being null ends the checks here, as StoreDimsAndScales passes both null;
  // corners and fields of view then go unchecked.
  if (first == nullptr || last == nullptr)
  {
    return;
  }
  if (!IsFinite(*first) || !IsFinite(*last))
  {
    throw ReconException(VO_CODE_LOCATION,
                         "Gradwarp distortion cannot be computed for slice corners that are not "
                         "finite.",
                         false);
  }
  // The fields of view are checked after scaling, since these products are what the x and y shifts
  // divide by.
  float const frequencyFov = first->FrequencyFovSize() * frequencyScale;
  float const phaseFov = first->PhaseFovSize() * phaseScale;
  if (IsDegenerate(frequencyFov) || IsDegenerate(phaseFov))
  {
    throw ReconException(VO_CODE_LOCATION,
                         "Gradwarp distortion cannot be computed for a slice of %f mm x %f mm "
                         "field of view.",
                         frequencyFov, phaseFov, false);
  }
}

void SphericalHarmonicFunctor::CheckMap(blitz::Array<float, 2> const& map, unsigned int xSize,
                                        unsigned int ySize, char const* name)
{
  // Only extents are compared: a map with non-zero lower bounds passes, and MapView then indexes
  // from those bounds.
  if (map.extent(0) != static_cast<int>(xSize) || map.extent(1) != static_cast<int>(ySize))
  {
    throw ReconException(VO_CODE_LOCATION,
                         "Gradwarp %s map has extent (%d, %d); the image is %u x %u pixels.", name,
                         map.extent(0), map.extent(1), xSize, ySize, false);
  }
}

}  // namespace VoRecon
