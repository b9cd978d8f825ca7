/*
 * Holds the state the distortion functors share and the two store routines they call first from
 * UpdateSliceInfo and SetDimsAndScales. Each store runs CheckGeometry before assigning anything,
 * so a refused call leaves the size, scales, shifts and corners as they were.
 */
#include "Gradwarp/SphericalHarmonicExpansionBase.h"

namespace VoRecon
{

SphericalHarmonicExpansionBase::SphericalHarmonicExpansionBase(unsigned int xSize,
                                                               unsigned int ySize,
                                                               unsigned int slices)
    : myXDim(xSize),
      myYDim(ySize),
      myZDim(slices),
      myFrequencyScale(1.0f),
      myPhaseScale(1.0f),
      mySliceScale(1.0f),
      myXShift(0.0f),
      myYShift(0.0f),
      mySliceShift(0.0f)
{
}

// The functor's copy constructor is deleted, so the base part is default-constructed and only the
// stored members are copied.
SphericalHarmonicExpansionBase::SphericalHarmonicExpansionBase(
    SphericalHarmonicExpansionBase const& other)
    : SphericalHarmonicFunctor(),
      myXDim(other.myXDim),
      myYDim(other.myYDim),
      myZDim(other.myZDim),
      myFrequencyScale(other.myFrequencyScale),
      myPhaseScale(other.myPhaseScale),
      mySliceScale(other.mySliceScale),
      myXShift(other.myXShift),
      myYShift(other.myYShift),
      mySliceShift(other.mySliceShift),
      myFirstSliceCorners(other.myFirstSliceCorners),
      myLastSliceCorners(other.myLastSliceCorners)
{
}

SphericalHarmonicExpansionBase::~SphericalHarmonicExpansionBase() {}

void SphericalHarmonicExpansionBase::StoreSliceInfo(SliceCorners const& first,
                                                    SliceCorners const& last, float frequencyScale,
                                                    float phaseScale, float sliceScale,
                                                    Point3D const& shifts)
{
  CheckGeometry(&first, &last, myXDim, myYDim, frequencyScale, phaseScale, sliceScale);
  myFirstSliceCorners = first;
  myLastSliceCorners = last;
  // Uses the new frequency scale, not the member assigned below; e.g. 256 pixels, a 250 mm
  // frequency field of view, scale 1 and shifts.x of 10 mm give 10.24 pixels.
  myXShift = static_cast<float>(myXDim) / (first.FrequencyFovSize() * frequencyScale) * shifts.x;
  mySliceShift = 0.0f;
  myFrequencyScale = frequencyScale;
  myPhaseScale = phaseScale;
  mySliceScale = sliceScale;
}

void SphericalHarmonicExpansionBase::StoreDimsAndScales(unsigned int xSize, unsigned int ySize,
                                                        unsigned int slices, float frequencyScale,
                                                        float phaseScale, float sliceScale)
{
  // Null corners skip the corner checks, so the kept corners' fields of view are not rechecked
  // against the new scales; the slice count is not checked.
  CheckGeometry(nullptr, nullptr, xSize, ySize, frequencyScale, phaseScale, sliceScale);
  myXDim = xSize;
  myYDim = ySize;
  myZDim = slices;
  myFrequencyScale = frequencyScale;
  myPhaseScale = phaseScale;
  mySliceScale = sliceScale;
}

}  // namespace VoRecon
