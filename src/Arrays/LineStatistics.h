// Statistics and smoothing along one line of samples: position of the maximum, in-place sort,
// median, running median, sliding quadratic least-squares smoothing and evenly spaced ramps.
// Lines are addressed through their own strides, so strided views are valid arguments.
// Instances: float.
#pragma once

#include <blitz/array.h>

namespace MDArray
{

// Index of the first occurrence of the largest element; the first index (0) when no element
// exceeds -FLT_MAX (empty, or only NaN, -inf or -FLT_MAX).
template <typename T>
int FindMaxPosition(blitz::Array<T, 1> const& line);

// The same for any rank: the index vector receives the position of the largest element,
// elements visited first index fastest.
template <typename T, int N>
void FindMaxPosition(blitz::TinyVector<int, N>& position, blitz::Array<T, N> const& array);

// Sorts the line ascending inside its own storage.
template <typename T>
void SortIncreasing(blitz::Array<T, 1>& line);

// Median of the line (left unchanged); NaN for an empty line.
template <typename T>
T CalculateMedian(blitz::Array<T, 1> const& line);

// Running median over windows of the given width, cut (not shifted) at the ends. Writes
// output elements 0 .. n-1; the output must not share storage with the input. A width below
// 1 writes nothing.
template <typename TOut, typename TIn>
void MedianSmoothing(blitz::Array<TOut, 1>& output, blitz::Array<TIn, 1> const& input, int width);

// Each output sample is the value, at its own abscissa, of the least-squares parabola through
// the samples of the window around it (running sums in double). Writes output elements
// 0 .. n-1, n the length of x; y holds at least n samples; the output must not share storage
// with x or y. A width below 1 writes nothing.
template <typename TOut, typename TX, typename TY>
void QuadraticSmoothing(blitz::Array<TOut, 1>& output, blitz::Array<TX, 1> const& x,
                        blitz::Array<TY, 1> const& y, int width);

// count evenly spaced values from start, the step accumulated by addition; a count below 2
// gives the one element end.
template <typename T>
blitz::Array<T, 1> Linspace(T start, T end, int count);

}  // namespace MDArray
