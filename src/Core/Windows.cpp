// The real-valued windows.
#include "Core/Windows.h"

#include <cmath>

namespace VoRecon
{
namespace Windows
{

namespace
{

// pi as the cosine windows have always used it (3.14159 in single precision), and pi rounded
// to single precision for the one-argument Hann window: two different numbers.
float const ShortPi = 3.14159f;
float const FloatPi = 3.1415927f;

// Element k counted from the lower bound, whatever the bases and strides.
inline float& At(blitz::Array<float, 1>& window, int k)
{
  return window(window.lbound(0) + k);
}

inline float& At(blitz::Array<float, 2>& window, int i, int j)
{
  return window(window.lbound(0) + i, window.lbound(1) + j);
}

// Copies the computed upper part (the last F samples) onto the lower part, so that even
// lengths mirror about the point between n/2 - 1 and n/2 and odd lengths about n/2.
void Mirror(blitz::Array<float, 1>& window, int n, int upper)
{
  for (int i = 0; i < upper; ++i)
  {
    At(window, upper - 1 - i) = At(window, n - upper + i);
  }
}

void CosineWindow(blitz::Array<float, 1>& window, float alpha)
{
  int const n = window.extent(0);
  int const centre = n / 2;
  int const upper = n - centre;
  if (upper == 0)
  {
    return;
  }
  float const theta = ShortPi / (static_cast<float>(n) * 0.5f - 1.0f);
  for (int j = 0; j < upper; ++j)
  {
    // For two samples theta is infinite; the centre sample is at angle 0 for every length.
    float const angle = j == 0 ? 0.0f : static_cast<float>(j) * theta;
    At(window, centre + j) = (std::cos(angle) * alpha + 1.0f) / (1.0f + alpha);
  }
  Mirror(window, n, upper);
}

// The taper's edge level q as the cosine's weight u and offset v: u cos + v is q at phase 0
// and 1 at phase pi.
void EdgeLevel(float q, float& u, float& v)
{
  if (q > 1.0f)
  {
    v = 1.0f;
    u = 0.0f;
  }
  else if (q < 0.0f)
  {
    v = 0.5f;
    u = -0.5f;
  }
  else
  {
    v = (q + 1.0f) * 0.5f;
    u = (q - 1.0f) * 0.5f;
  }
}

// Flat top with taperCount raised-cosine samples at each end; p already limited to [0, 1].
void TaperedWindow(blitz::Array<float, 1>& window, float p, float q, int taperCount)
{
  int const n = window.extent(0);
  int const centre = n / 2;
  int const upper = n - centre;
  if (upper == 0)
  {
    return;
  }
  float u = 0.0f;
  float v = 0.0f;
  EdgeLevel(q, u, v);
  int const m = taperCount < upper ? taperCount : upper;
  float const theta = ShortPi / ((static_cast<float>(n) + 1.0f) * (p * 0.5f));
  for (int j = 0; j < upper - m; ++j)
  {
    At(window, centre + j) = 1.0f;
  }
  for (int j = m; j >= 1; --j)
  {
    At(window, n - j) = u * std::cos(static_cast<float>(j) * theta) + v;
  }
  Mirror(window, n, upper);
}

// The integer triangle of an extent: 0 .. n/2 .. 1 for even n, 1 .. (n+1)/2 .. 1 for odd n.
int Triangle(int n, int k)
{
  int const distance = k - n / 2;
  return (n + 1) / 2 - (distance < 0 ? -distance : distance);
}

double const Bessel981[] = {1.0, 3.5156229, 3.0899424, 1.2067492, 0.2659732, 0.0360768, 0.0045813};
double const Bessel982[] = {0.39894228,  0.01328592, 0.00225319,  -0.00157565, 0.00916281,
                            -0.02057706, 0.02635537, -0.01647633, 0.00392377};

}  // namespace

double Bessi0(double x)
{
  double const ax = std::fabs(x);
  if (ax < 3.75)
  {
    double const y = (x / 3.75) * (x / 3.75);
    double sum = 0.0;
    for (int k = 6; k >= 0; --k)
    {
      sum = sum * y + Bessel981[k];
    }
    return sum;
  }
  double const t = 3.75 / ax;
  double sum = 0.0;
  for (int k = 8; k >= 0; --k)
  {
    sum = sum * t + Bessel982[k];
  }
  return (std::exp(ax) / std::sqrt(ax)) * sum;
}

float Bessi0(float x)
{
  return static_cast<float>(Bessi0(static_cast<double>(x)));
}

void Gaussian(blitz::Array<float, 2>& window, float fraction,
              blitz::TinyVector<int, 2> const& centre)
{
  int const n0 = window.extent(0);
  int const n1 = window.extent(1);
  if (n0 == 0 || n1 == 0)
  {
    return;
  }
  int const w0 = static_cast<int>((static_cast<float>(n0) * fraction) * 0.5f);
  int const w1 = static_cast<int>((static_cast<float>(n1) * fraction) * 0.5f);
  float const c0 = static_cast<float>(centre(0));
  float const c1 = static_cast<float>(centre(1));
  for (int j = 0; j < n1; ++j)
  {
    for (int i = 0; i < n0; ++i)
    {
      float const distance = std::fabs(c0 - static_cast<float>(i)) - static_cast<float>(w0);
      At(window, i, j) = 1.0f / (std::exp(2.0f * distance) + 1.0f);
    }
  }
  // The second edge divides the first: array * 1 / (e + 1), evaluated left to right.
  for (int j = 0; j < n1; ++j)
  {
    float const distance = std::fabs(c1 - static_cast<float>(j)) - static_cast<float>(w1);
    float const denominator = std::exp(2.0f * distance) + 1.0f;
    for (int i = 0; i < n0; ++i)
    {
      At(window, i, j) = (At(window, i, j) * 1.0f) / denominator;
    }
  }
}

void Gaussian(blitz::Array<float, 2>& window, float fraction)
{
  Gaussian(window, fraction, blitz::TinyVector<int, 2>(window.extent(0) / 2, window.extent(1) / 2));
}

void KaiserBessel(blitz::Array<float, 1>& window, float beta)
{
  int const n = window.extent(0);
  if (n < 1)
  {
    return;
  }
  // (n - 1) / 2 places both ends at t = -1 and 1. For odd n the half-length n/2 - 0.5 would
  // put the last sample beyond 1, outside the window's domain; one sample keeps -0.5.
  float const half =
      (n % 2 == 1 && n > 1) ? static_cast<float>(n / 2) : static_cast<float>(n / 2) - 0.5f;
  float const norm = Bessi0(beta);
  for (int k = 0; k < n; ++k)
  {
    float const t = (static_cast<float>(k) - half) / half;
    At(window, k) = Bessi0(beta * std::sqrt(1.0f - t * t)) / norm;
  }
}

void Hanning(blitz::Array<float, 1>& window, float alpha)
{
  CosineWindow(window, alpha);
}

void Boxcar(blitz::Array<float, 1>& window)
{
  Hanning(window, 0.0f);
}

void Tukey(blitz::Array<float, 1>& window, float p, float q)
{
  if (p < 0.0f)
  {
    Boxcar(window);
    return;
  }
  if (p > 1.0f)
  {
    p = 1.0f;
  }
  int const n = window.extent(0);
  TaperedWindow(window, p, q, static_cast<int>(static_cast<float>(n) * (p * 0.5f)));
}

void Apodization3D(blitz::Array<float, 1>& window, int mode, float p, float q)
{
  float const clamped = p > 1.0f ? 1.0f : (p < 0.0f ? 0.0f : p);
  if (mode > 0 && clamped > 0.0f)
  {
    int const n = window.extent(0);
    TaperedWindow(window, clamped, q,
                  static_cast<int>(static_cast<double>(clamped) * 0.5 * static_cast<double>(n)));
  }
  else
  {
    CosineWindow(window, clamped);
  }
}

void Hanning(blitz::Array<float, 1>& window)
{
  int const n = window.extent(0);
  if (n < 1)
  {
    return;
  }
  if (n == 1)
  {
    // The formula divides 0 by n/2 = 0 here; a single sample is the window's centre.
    At(window, 0) = 1.0f;
    return;
  }
  int const h = n / 2;
  for (int k = 0; k < n; ++k)
  {
    At(window, k) =
        0.5f * (1.0f + std::cos((static_cast<float>(k - h) * FloatPi) / static_cast<float>(h)));
  }
}

void Circular(blitz::Array<float, 2>& window)
{
  int const n0 = window.extent(0);
  int const n1 = window.extent(1);
  long long const r = n1 / 2;
  for (int j = 0; j < n1; ++j)
  {
    for (int i = 0; i < n0; ++i)
    {
      long long const x = j + 1 - r;
      long long const y = i + 1 - r;
      At(window, i, j) = x * x + y * y > r * r ? 0.0f : 1.0f;
    }
  }
}

void Pyramid(blitz::Array<float, 2>& window)
{
  int const n0 = window.extent(0);
  int const n1 = window.extent(1);
  if (n0 == 0 || n1 == 0)
  {
    return;
  }
  for (int j = 0; j < n1; ++j)
  {
    float const row = static_cast<float>(Triangle(n1, j));
    for (int i = 0; i < n0; ++i)
    {
      At(window, i, j) = row;
    }
  }
  for (int i = 0; i < n0; ++i)
  {
    float const column = static_cast<float>(Triangle(n0, i));
    for (int j = 0; j < n1; ++j)
    {
      At(window, i, j) = At(window, i, j) * column;
    }
  }
}

}  // namespace Windows
}  // namespace VoRecon
