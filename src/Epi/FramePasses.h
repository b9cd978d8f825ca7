// The element-wise passes of the phase correction over a whole frame, on the widest vectors the
// processor has (sixteen lanes with AVX-512, eight with AVX, the compiler's own loops
// otherwise), chosen when the program runs. Each pass is made of single IEEE operations per
// element (a sign change, products, sums, a quotient), so its results are the same bits
// whichever width computes them and wherever an element lies in its array.
#pragma once

#include <complex>
#include <cstddef>

namespace VoRecon
{
namespace Epi
{
namespace FramePasses
{

// values holds complex elements as (real, imaginary) float pairs of lines of an even number
// of elements, one line after the other; count is the number of floats. Readout index x of a
// line is the float pair 2x, 2x + 1, so the even readout indices are the floats i with
// (i & 2) == 0.

// The formulas of one element, for the plain loops. Local to each unit that uses them: the
// vector units are built for other processors, and a copy of theirs must not stand in for
// another unit's.
namespace
{

// One element's product (a + bi)(c + di), the frame's element first.
inline std::complex<float> Product(float a, float b, float c, float d)
{
  return std::complex<float>(a * c - b * d, a * d + b * c);
}

// One part negated at an even readout index, then divided.
inline float ChoppedQuotient(float part, bool even, float divisor)
{
  float const sign = even ? -1.0f : 1.0f;
  return (sign * part) / divisor;
}

}  // namespace

// Negates the elements at even readout indices.
void NegateEven(float* values, std::size_t count);

// Every element (a + bi) becomes (a * c - b * d) + (a * d + b * c) i, with (c + di) the
// element at the same place of phasors.
void MultiplyBy(float* values, float const* phasors, std::size_t count);

// Every part becomes (s * part) / divisor, with s = -1 at even readout indices and 1 at odd
// ones.
void ChopAndDivide(float* values, std::size_t count, float divisor);

// The two chops over a whole frame of `views` lines of `samples` complex elements each, one
// line after the other (column-major and contiguous), for any number of samples: the readout
// index starts again with every line.
void NegateEvenReadout(float* values, std::size_t samples, std::size_t views);
void ChopAndDivideReadout(float* values, std::size_t samples, std::size_t views, float divisor);

// The kernels of one width: whole vectors only (count a multiple of the lane count).
struct Kernels
{
  std::size_t lanes;
  void (*negateEven)(float*, std::size_t);
  void (*multiplyBy)(float*, float const*, std::size_t);
  void (*chopAndDivide)(float*, std::size_t, float);
};

namespace Detail
{
// The eight- and sixteen-lane kernels; they exist only in units built for AVX and AVX-512.
Kernels const& EightLaneKernels();
Kernels const& SixteenLaneKernels();
}  // namespace Detail

}  // namespace FramePasses
}  // namespace Epi
}  // namespace VoRecon
