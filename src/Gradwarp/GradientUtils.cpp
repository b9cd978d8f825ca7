/*
 * Keeps four built-in gradient-coil coefficient sets in one table, writes one of them into a
 * GradientCoilSphericalHarmonics record on request, and converts a record into per-axis arrays
 * together with the highest order in use. Each table row gives an axis and an order, with one
 * column per coil. A fill clears the record before writing, so no earlier value survives. Convert
 * copies the three scale arrays into fresh blitz arrays and then finds the order from those
 * copies, using IsZeroCoefficient to decide what is absent.
 */
#include "Gradwarp/GradientUtils.h"

#include <cmath>
#include <limits>

namespace VoRecon
{
namespace GradientUtils
{

namespace
{

// The non-zero coefficients of the built-in sets; columns in the order of Coil.
enum Coil
{
  // The enumerator values 0 to 3 are the column indices into BuiltInRow::values, and Coils is
  // their count; reordering the enumerators swaps the sets between coils.
  TAVON,
  TAVEK,
  SULEK,
  DINEK,
  Coils
};

// One entry per coil for a single axis and order; rows that are not listed stay 0.
struct BuiltInRow
{
  char axis;
  int order;
  float values[Coils];
};

BuiltInRow const BuiltInSets[] = {
    {'X', 3, {-1.2498e-04f, -1.67447e-04f, -2.713254e-04f, -1.8939e-04f}},
    {'X', 5, {-9.7395e-08f, -8.157819e-08f, -6.457139e-08f, -9.2314e-08f}},
    {'X', 7, {0.0f, 0.0f, 1.420112e-11f, 1.269192e-11f}},
    {'X', 9, {0.0f, 0.0f, -4.823333e-15f, -2.68428e-15f}},
    {'Y', 3, {-1.0338e-04f, -1.426627e-04f, -2.446798e-04f, -2.1273e-04f}},
    {'Y', 5, {-1.0046e-07f, -8.702937e-08f, -9.391226e-08f, -6.4416e-08f}},
    {'Y', 7, {0.0f, 0.0f, 1.75029e-11f, 9.259858e-12f}},
    {'Y', 9, {0.0f, 0.0f, -5.736941e-15f, -1.729781e-15f}},
    {'Z', 3, {-4.8939e-05f, -1.136898e-04f, -1.543989e-04f, -1.4242e-04f}},
    {'Z', 5, {-1.63e-08f, -1.055271e-08f, -1.806987e-09f, -1.3151e-08f}},
    {'Z', 7, {0.0f, 0.0f, 3.835491e-12f, 9.596237e-12f}},
    {'Z', 9, {0.0f, 0.0f, -2.961096e-16f, -7.403168e-16f}},
};

void FillBuiltInSet(Coil coil, GradientCoilSphericalHarmonics& record)
{
  // Value-initialisation zeroes every field first, so orders the table leaves out, and DELTA, come
  // out as 0.
  record = GradientCoilSphericalHarmonics{};
  record.GRADWARPTYPE = 1;
  for (BuiltInRow const& row : BuiltInSets)
  {
    // Any axis letter other than 'X' or 'Y' goes to SCALEZ.
    float* const axis = row.axis == 'X'   ? record.SCALEX
                        : row.axis == 'Y' ? record.SCALEY
                                          : record.SCALEZ;
    // A 1-based order goes into element order - 1; the table uses only orders 3, 5, 7 and 9, which
    // stay in range.
    axis[row.order - 1] = row.values[coil];
  }
}

blitz::Array<float, 1> Copied(float const* values)
{
  // A fresh array each call, so an expansion never shares storage with the record it came from.
  blitz::Array<float, 1> array(GradientCoilSphericalHarmonics::Orders);
  for (int n = 0; n < GradientCoilSphericalHarmonics::Orders; ++n)
  {
    array(n) = values[n];
  }
  return array;
}

}  // namespace

void FillTAVONGradientCoefficients(GradientCoilSphericalHarmonics& record)
{
  FillBuiltInSet(TAVON, record);
}

void FillTAVEKGradientCoefficients(GradientCoilSphericalHarmonics& record)
{
  FillBuiltInSet(TAVEK, record);
}

void FillSULEKGradientCoefficients(GradientCoilSphericalHarmonics& record)
{
  FillBuiltInSet(SULEK, record);
}

void FillDINEKGradientCoefficients(GradientCoilSphericalHarmonics& record)
{
  FillBuiltInSet(DINEK, record);
}

void FillGradientCoefficients(GradientType type, GradientCoilSphericalHarmonics& record)
{
  switch (type)
  {
    case GradientType::SULEK:
      FillSULEKGradientCoefficients(record);
      break;
    case GradientType::DINEK:
      FillDINEKGradientCoefficients(record);
      break;
    case GradientType::TAVEK:
      FillTAVEKGradientCoefficients(record);
      break;
    default:
      // Any other GradientType, including unlisted values, gets TAVON's set.
      FillTAVONGradientCoefficients(record);
      break;
  }
}

bool IsZeroCoefficient(float value)
{
  // Negative zero already matches the first test, while a subnormal such as 1e-40f matches only
  // the second.
  return value == 0.0f || std::fabs(value) <= std::numeric_limits<float>::min();
}

int HighestOrder(blitz::Array<float, 1> const& x, blitz::Array<float, 1> const& y,
                 blitz::Array<float, 1> const& z)
{
  int order = GradientCoilSphericalHarmonics::Orders;
  // Example: in TAVON's set, orders 10 down to 6 are zero on all three axes, so the loop stops at
  // 5; SULEK's and DINEK's sets stop at 9.
  while (order > 1 && IsZeroCoefficient(x(order - 1)) && IsZeroCoefficient(y(order - 1)) &&
         IsZeroCoefficient(z(order - 1)))
  {
    --order;
  }
  return order;
}

void Convert(HarmonicsExpansions& out, GradientCoilSphericalHarmonics const& in)
{
  out.gradwarpType = in.GRADWARPTYPE;
  // reference makes out.X share the fresh copy rather than the record; the order is computed only
  // after all three copies are in place.
  out.X.reference(Copied(in.SCALEX));
  out.Y.reference(Copied(in.SCALEY));
  out.Z.reference(Copied(in.SCALEZ));
  out.delta = in.DELTA;
  out.order = HighestOrder(out.X, out.Y, out.Z);
}

}  // namespace GradientUtils
}  // namespace VoRecon
