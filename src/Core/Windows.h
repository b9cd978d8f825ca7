// Window (apodization) functions and k-space phase filters, generated in place.
#pragma once

#include <complex>

#include <blitz/array.h>

namespace VoRecon
{

// Stateless generators that overwrite the elements of the caller's array with a window or a
// filter; shape, bases and storage order stay as they are and previous contents are never
// read. Elements are addressed by position from each dimension's lower bound. All window
// arithmetic is single precision with the C library's float functions, in a fixed order, so
// that results are reproducible bit for bit. An empty array is left untouched.
namespace Windows
{

// Modified Bessel function of order zero (polynomial approximations of Abramowitz and
// Stegun 9.8.1 below 3.75 and 9.8.2 from there on); even in x.
double Bessi0(double x);
// The double form evaluated at x and rounded to float.
float Bessi0(float x);

// Separable product of two logistic edges, 1/2 at `fraction` * extent / 2 samples (truncated)
// from the centre (c0, c1) along each dimension; the centre itself stays below 1.
void Gaussian(blitz::Array<float, 2>& window, float fraction,
              blitz::TinyVector<int, 2> const& centre);
// The same, centred at (N0/2, N1/2).
void Gaussian(blitz::Array<float, 2>& window, float fraction);

// Symmetric Kaiser-Bessel window with shape parameter beta; both ends hold 1/I0(beta).
void KaiserBessel(blitz::Array<float, 1>& window, float beta);

// Generalized cosine window (cos * alpha + 1) / (1 + alpha), 1 at the centre sample n/2 and
// (for even n) at its lower neighbour; alpha is not clamped.
void Hanning(blitz::Array<float, 1>& window, float alpha);

// All ones.
void Boxcar(blitz::Array<float, 1>& window);

// Flat top with raised-cosine tapers of n * p / 2 samples at each end that fall towards the
// edge level q (q above 1: no taper; q below 0: as for 0). p above 1 acts as 1; p below 0
// gives the boxcar.
void Tukey(blitz::Array<float, 1>& window, float p, float q);

// p clamped to [0, 1]; mode above 0 with p above 0: the tapered flat top of p and q (taper
// length taken in double precision); otherwise the generalized cosine window with alpha = p.
void Apodization3D(blitz::Array<float, 1>& window, int mode, float p, float q);

// Hann window 0.5 (1 + cos(pi (k - n/2) / (n/2))): symmetric for odd n, periodic for even n;
// a single sample is 1.
void Hanning(blitz::Array<float, 1>& window);

// 1 on the disc of radius N1/2 around index N1/2 - 1 in both dimensions, 0 outside.
void Circular(blitz::Array<float, 2>& window);

// Separable integer triangle ceil(n/2) - |k - n/2| per dimension; not normalized.
void Pyramid(blitz::Array<float, 2>& window);

// Fermi low-pass 1 / (1 + exp((r - radius) / width)) over the elliptical distance
// r = sqrt(c0^2 + (eccentricity c1)^2) on a grid without zero (both middle positions at
// distance 1). A width of 0 gives a hard edge, with 1/2 exactly at the radius.
void Fermi(blitz::Array<float, 2>& window, float radius, float width, float eccentricity);

// exp(i pi p / transformSizeX) exp(i pi q / transformSizeY), positions p, q counted from 1.
void HalfPixelShift(blitz::Array<std::complex<float>, 2>& filter, int transformSizeX,
                    int transformSizeY);

// (-1)^(p [chopX] + q [chopY]) up to single-precision rounding, positions counted from 1.
void Chopping(blitz::Array<std::complex<float>, 2>& filter, bool chopX, bool chopY);

// The chopping filter times the half-pixel shift; reverseHalfSampleY turns the half-sample
// shift along dimension 1 the other way.
void ChoppingWithShift(blitz::Array<std::complex<float>, 2>& filter, bool chopX, bool chopY,
                       int transformSizeX, int transformSizeY, bool reverseHalfSampleY);

// Separable linear phase exp(2 pi i (p (shiftX + 0.5 + [chopX] transformSizeX / 2) /
// transformSizeX + q (shiftY +- 0.5 + [chopY] transformSizeY / 2) / transformSizeY)), the
// half-sample term of dimension 1 negative when reverseHalfSampleY is set. Multiplied into
// k-space it displaces the image by that many samples of the transform grid.
void Shift(blitz::Array<std::complex<float>, 2>& filter, float shiftX, float shiftY, bool chopX,
           bool chopY, int transformSizeX, int transformSizeY, bool reverseHalfSampleY);

}  // namespace Windows
}  // namespace VoRecon
