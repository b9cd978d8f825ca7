// The spherical-harmonic coefficients of a scanner's three gradient coils, as one plain
// record of 32 four-byte words named after the keys of the coefficient file "gw_coils.dat".
#pragma once

#include <cstdint>

namespace VoRecon
{

// Word 0 is the gradwarp type (how the distortion functors read the rest: 1 spherical
// harmonics, 2 fifth-order polynomial, 3 no correction, 4 spherical harmonics with DELTA);
// words 1-10, 11-20 and 21-30 the x, y and z coils' coefficients of orders 1 to 10
// (SCALEX1 is SCALEX[0]); word 31 DELTA. Value-initialised, every word is zero.
struct GradientCoilSphericalHarmonics
{
  static constexpr int Words = 32;
  static constexpr int Orders = 10;

  std::int32_t GRADWARPTYPE;
  float SCALEX[Orders];
  float SCALEY[Orders];
  float SCALEZ[Orders];
  float DELTA;

  // The file key of each word, in word order: "GRADWARPTYPE", "SCALEX1" ... "DELTA".
  static char const* const Keys[Words];

  // Word 1 to 31 as a float.
  float& CoefficientWord(int word);
  float CoefficientWord(int word) const;
};

static_assert(sizeof(GradientCoilSphericalHarmonics) == 4 * GradientCoilSphericalHarmonics::Words,
              "the record is 32 four-byte words");

bool operator==(GradientCoilSphericalHarmonics const& left,
                GradientCoilSphericalHarmonics const& right);
bool operator!=(GradientCoilSphericalHarmonics const& left,
                GradientCoilSphericalHarmonics const& right);

}  // namespace VoRecon
