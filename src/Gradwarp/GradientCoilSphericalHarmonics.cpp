/*
 * Gives the coefficient record its key table, a float view of each word by number, and byte-wise
 * comparison. Keys[w] names the same word that CoefficientWord(w) reaches.
 */
#include "Gradwarp/GradientCoilSphericalHarmonics.h"

#include <cstring>

namespace VoRecon
{

char const* const GradientCoilSphericalHarmonics::Keys[Words] = {
    "GRADWARPTYPE", "SCALEX1", "SCALEX2",  "SCALEX3", "SCALEX4",  "SCALEX5", "SCALEX6",  "SCALEX7",
    "SCALEX8",      "SCALEX9", "SCALEX10", "SCALEY1", "SCALEY2",  "SCALEY3", "SCALEY4",  "SCALEY5",
    "SCALEY6",      "SCALEY7", "SCALEY8",  "SCALEY9", "SCALEY10", "SCALEZ1", "SCALEZ2",  "SCALEZ3",
    "SCALEZ4",      "SCALEZ5", "SCALEZ6",  "SCALEZ7", "SCALEZ8",  "SCALEZ9", "SCALEZ10", "DELTA"};

float& GradientCoilSphericalHarmonics::CoefficientWord(int word)
{
  // Words 1-10 map to SCALEX, 11-20 to SCALEY, 21-30 to SCALEZ, and anything above to DELTA. For
  // example, word 15 gives SCALEY[4]. Word 0, the integer type, has no float view.
  if (word <= Orders)
  {
    return SCALEX[word - 1];
  }
  if (word <= 2 * Orders)
  {
    return SCALEY[word - 1 - Orders];
  }
  if (word <= 3 * Orders)
  {
    return SCALEZ[word - 1 - 2 * Orders];
  }
  return DELTA;
}

float GradientCoilSphericalHarmonics::CoefficientWord(int word) const
{
  // The non-const overload only picks a reference and writes nothing, so casting away const here
  // changes no state.
  return const_cast<GradientCoilSphericalHarmonics&>(*this).CoefficientWord(word);
}

bool operator==(GradientCoilSphericalHarmonics const& left,
                GradientCoilSphericalHarmonics const& right)
{
  // Word for word, bit for bit: a record is a copy of what was read, not a computed value.
  return std::memcmp(&left, &right, sizeof(GradientCoilSphericalHarmonics)) == 0;
}

bool operator!=(GradientCoilSphericalHarmonics const& left,
                GradientCoilSphericalHarmonics const& right)
{
  return !(left == right);
}

}  // namespace VoRecon
