#include "Arrays/LineStatistics.h"

#include "Arrays/Positions.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace MDArray
{

template <typename T, int N>
void FindMaxPosition(blitz::TinyVector<int, N>& position, blitz::Array<T, N> const& array)
{
  T best = -FLT_MAX;
  blitz::TinyVector<int, N> bestOffset(0);
  blitz::Array<T, N> const zeroBased = Detail::ZeroBased(array);
  Detail::ForEachIndex<N>(array.extent(),
                          [&](blitz::TinyVector<int, N> const& index)
                          {
                            T const value = zeroBased(index);
                            if (value > best)
                            {
                              best = value;
                              bestOffset = index;
                            }
                          });
  for (int d = 0; d < N; ++d)
  {
    position(d) = array.lbound(d) + bestOffset(d);
  }
}

template <typename T>
int FindMaxPosition(blitz::Array<T, 1> const& line)
{
  blitz::TinyVector<int, 1> position;
  FindMaxPosition<T, 1>(position, line);
  return position(0);
}

template <typename T>
void SortIncreasing(blitz::Array<T, 1>& line)
{
  int const n = line.extent(0);
  if (n < 2)
  {
    return;
  }
  if (line.stride(0) == 1)
  {
    std::sort(line.data(), line.data() + n);
    return;
  }
  // Selection sort through the view's stride: the other elements of the storage stay put.
  int const base = line.lbound(0);
  for (int i = 0; i < n - 1; ++i)
  {
    T smallest = FLT_MAX;
    int at = i;
    for (int j = i; j < n; ++j)
    {
      if (line(base + j) < smallest)
      {
        smallest = line(base + j);
        at = j;
      }
    }
    if (at != i)
    {
      std::swap(line(base + i), line(base + at));
    }
  }
}

template <typename T>
T CalculateMedian(blitz::Array<T, 1> const& line)
{
  int const n = line.extent(0);
  if (n < 1)
  {
    return std::numeric_limits<T>::quiet_NaN();
  }
  blitz::Array<T, 1> sorted(n);
  sorted = Detail::ZeroBased(line);
  SortIncreasing(sorted);
  if (n % 2 == 1)
  {
    return sorted(n / 2);
  }
  T const sum = sorted(n / 2 - 1) + sorted(n / 2);
  return sum * T(0.5);
}

namespace
{

// Sorts a short run in place by straight insertion, with the comparisons that std::sort makes
// on a run this short in the GNU library: the same order, equal values (-0 and +0) included,
// without the call's set-up for every window.
template <typename T>
void InsertionSort(T* first, T* last)
{
  if (first == last)
  {
    return;
  }
  for (T* i = first + 1; i != last; ++i)
  {
    T const value = *i;
    if (value < *first)
    {
      std::move_backward(first, i, i + 1);
      *first = value;
    }
    else
    {
      T* hole = i;
      while (value < *(hole - 1))
      {
        *hole = *(hole - 1);
        --hole;
      }
      *hole = value;
    }
  }
}

// The longest run that std::sort of the GNU library sorts by insertion alone.
constexpr int InsertionSortLimit = 16;

// The middle one of three values, as sorting them gives it, without a branch where that is the
// same value: when no value is NaN and no value is -0, values that compare equal are the same
// value, so the middle value is unique.
template <typename T>
T MiddleOfThree(T a, T b, T c)
{
  auto const awkward = [](T v)
  {
    return std::isnan(v) || (v == T(0) && std::signbit(v));
  };
  if (awkward(a) || awkward(b) || awkward(c))
  {
    T sorted[3] = {a, b, c};
    InsertionSort(sorted, sorted + 3);
    return sorted[1];
  }
  T const low = b < a ? b : a;
  T const high = a < b ? b : a;
  T const upper = c < high ? c : high;
  return upper < low ? low : upper;
}

// The mean of two values taken in sorted order.
template <typename T>
T MeanOfTwo(T a, T b)
{
  T sorted[2] = {a, b};
  InsertionSort(sorted, sorted + 2);
  T const sum = sorted[0] + sorted[1];
  return sum * T(0.5);
}

// MedianSmoothing of width 3 on a line of at least two samples: the ends have two samples in
// their windows, the others three.
template <typename TOut, typename TIn>
void MedianOfThreeSmoothing(blitz::Array<TOut, 1>& out, blitz::Array<TIn, 1> const& in, int n)
{
  out(0) = MeanOfTwo(in(0), in(1));
  for (int c = 1; c + 1 < n; ++c)
  {
    out(c) = MiddleOfThree(in(c - 1), in(c), in(c + 1));
  }
  out(n - 1) = MeanOfTwo(in(n - 2), in(n - 1));
}

}  // namespace

template <typename TOut, typename TIn>
void MedianSmoothing(blitz::Array<TOut, 1>& output, blitz::Array<TIn, 1> const& input, int width)
{
  int const n = input.extent(0);
  if (width < 1 || n + width < 1)
  {
    return;
  }
  blitz::Array<TIn, 1> const in = Detail::ZeroBased(input);
  blitz::Array<TOut, 1> out = Detail::ZeroBased(output);
  if (width == 3 && n >= 2)
  {
    MedianOfThreeSmoothing(out, in, n);
    return;
  }
  int const half = width / 2;
  int lower = 0;
  int upper = -1;
  // Each window's median as CalculateMedian finds it (the window's values sorted in a
  // contiguous copy), in one buffer for all windows rather than a new array per window.
  std::vector<TIn> sorted(static_cast<std::size_t>(std::min(width, std::max(n, 0))));
  for (int d = 0; d <= n + width - 1; ++d)
  {
    upper = std::min(d, n - 1);
    lower = std::max(lower, d - width + 1);
    int const c = d - half;
    if (c >= 0 && c < n && lower <= upper)
    {
      int const m = upper - lower + 1;
      for (int k = 0; k < m; ++k)
      {
        sorted[static_cast<std::size_t>(k)] = in(lower + k);
      }
      if (m <= InsertionSortLimit)
      {
        InsertionSort(sorted.data(), sorted.data() + m);
      }
      else
      {
        std::sort(sorted.data(), sorted.data() + m);
      }
      if (m % 2 == 1)
      {
        out(c) = sorted[static_cast<std::size_t>(m / 2)];
      }
      else
      {
        TIn const sum =
            sorted[static_cast<std::size_t>(m / 2 - 1)] + sorted[static_cast<std::size_t>(m / 2)];
        out(c) = sum * TIn(0.5);
      }
    }
  }
}

template <typename TOut, typename TX, typename TY>
void QuadraticSmoothing(blitz::Array<TOut, 1>& output, blitz::Array<TX, 1> const& x,
                        blitz::Array<TY, 1> const& y, int width)
{
  int const n = x.extent(0);
  if (width < 1 || n + width < 1)
  {
    return;
  }
  blitz::Array<TX, 1> const xs = Detail::ZeroBased(x);
  blitz::Array<TY, 1> const ys = Detail::ZeroBased(y);
  blitz::Array<TOut, 1> out = Detail::ZeroBased(output);

  double s0 = 0, s1 = 0, s2 = 0, s3 = 0, s4 = 0, t0 = 0, t1 = 0, t2 = 0;
  auto update = [&](int k, double sign)
  {
    double const xk = static_cast<double>(xs(k));
    double const yk = static_cast<double>(ys(k));
    double const xx = xk * xk;
    s0 += sign;
    s1 += sign * xk;
    s2 += sign * xx;
    s3 += sign * (xx * xk);
    s4 += sign * (xx * xx);
    t0 += sign * yk;
    t1 += sign * (xk * yk);
    t2 += sign * (xx * yk);
  };

  int const half = width / 2;
  for (int d = 0; d <= n + width - 1; ++d)
  {
    if (d < n)
    {
      update(d, 1.0);
    }
    if (d - width >= 0 && d - width < n)
    {
      update(d - width, -1.0);
    }
    int const c = d - half;
    if (c >= 0 && c < n && s0 > 0)
    {
      double const det = s0 * s2 - s1 * s1;
      double const a1 = s1 * s2 - s0 * s3;
      double const b1 = s0 * t1 - s1 * t0;
      double const q = s0 * det * s4 - det * (s2 * s2) + s0 * a1 * s3 - a1 * s1 * s2;
      double const detSafe = det == 0.0 ? DBL_MIN : det;
      double const qSafe = q == 0.0 ? DBL_MIN : q;
      double const a = ((s0 * t2 - s2 * t0) * detSafe + a1 * b1) / qSafe;
      double const b = (b1 - (s0 * s3 - s1 * s2) * a) / detSafe;
      double const c0 = (t0 - a * s2 - b * s1) / s0;
      double const xc = static_cast<double>(xs(c));
      out(c) = static_cast<TOut>(a * (xc * xc) + b * xc + c0);
    }
  }
}

template <typename T>
blitz::Array<T, 1> Linspace(T start, T end, int count)
{
  if (count < 2)
  {
    blitz::Array<T, 1> single(1);
    single(0) = end;
    return single;
  }
  blitz::Array<T, 1> ramp(count);
  T const difference = end - start;
  T const step = static_cast<T>(static_cast<double>(difference) * (1.0 / (count - 1.0)));
  T value = start;
  ramp(0) = value;
  for (int i = 1; i < count; ++i)
  {
    value = value + step;
    ramp(i) = value;
  }
  return ramp;
}

template int FindMaxPosition<float>(blitz::Array<float, 1> const&);
template void FindMaxPosition<float, 1>(blitz::TinyVector<int, 1>&, blitz::Array<float, 1> const&);
template void SortIncreasing<float>(blitz::Array<float, 1>&);
template float CalculateMedian<float>(blitz::Array<float, 1> const&);
template void MedianSmoothing<float, float>(blitz::Array<float, 1>&, blitz::Array<float, 1> const&,
                                            int);
template void QuadraticSmoothing<float, float, float>(blitz::Array<float, 1>&,
                                                      blitz::Array<float, 1> const&,
                                                      blitz::Array<float, 1> const&, int);
template blitz::Array<float, 1> Linspace<float>(float, float, int);

}  // namespace MDArray
