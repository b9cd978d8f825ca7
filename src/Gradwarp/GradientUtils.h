// The built-in gradient-coil coefficient sets and the conversion of a coefficient record into
// per-axis expansions with the highest order in use.
#pragma once

#include <blitz/array.h>

#include "Common/GradientType.h"
#include "Gradwarp/GradientCoilSphericalHarmonics.h"

namespace VoRecon
{

// The coefficients of a record by axis: element i of X, Y and Z belongs to order i + 1.
struct HarmonicsExpansions
{
  int order = 1;         // the highest order in use, 1 to 10
  int gradwarpType = 0;  // copied from the record
  blitz::Array<float, 1> X;
  blitz::Array<float, 1> Y;
  blitz::Array<float, 1> Z;
  float delta = 0.0f;
};

namespace GradientUtils
{

// Each overwrites all 32 words with a built-in set: gradwarp type 1, the set's odd orders 3
// to 9, everything else 0.
void FillTAVONGradientCoefficients(GradientCoilSphericalHarmonics& record);
void FillTAVEKGradientCoefficients(GradientCoilSphericalHarmonics& record);
void FillSULEKGradientCoefficients(GradientCoilSphericalHarmonics& record);
void FillDINEKGradientCoefficients(GradientCoilSphericalHarmonics& record);
// The set of a coil model; any value other than SULEK, DINEK and TAVEK gives TAVON's.
void FillGradientCoefficients(GradientType type, GradientCoilSphericalHarmonics& record);

// Copies the record into 10-element arrays and lowers the order from 10 while all three
// coefficients of that order are zero (order 1 is never tested).
void Convert(HarmonicsExpansions& out, GradientCoilSphericalHarmonics const& in);

// Whether a coefficient counts as absent: 0, or a magnitude at most the smallest normal
// float. NaN is present.
bool IsZeroCoefficient(float value);

// The highest order n (1 to 10) whose X, Y or Z coefficient (element n - 1) is present.
int HighestOrder(blitz::Array<float, 1> const& x, blitz::Array<float, 1> const& y,
                 blitz::Array<float, 1> const& z);

}  // namespace GradientUtils
}  // namespace VoRecon
