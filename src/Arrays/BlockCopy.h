// Copies of an axis-aligned block between arrays of different extents, into the existing
// storage of the destination (never resized). Arrays are addressed by logical index from 0.
// Instances: Extract<std::complex<float>, 2>, <float, 1>, <float, 2>; Align<std::complex<float>,
// 2>; Center<std::complex<float>>.
#pragma once

#include <blitz/array.h>

namespace MDArray
{

// Copies the largest block that starts at dstStart in dst and at srcStart in src and stays
// inside both; returns its extents (all 0 when nothing is copied, which is the case as soon
// as one dimension has no room, or a start is negative). Other elements of dst keep their values.
template <typename T, int N>
blitz::TinyVector<int, N> Extract(blitz::Array<T, N>& dst,
                                  blitz::TinyVector<int, N> const& dstStart,
                                  blitz::Array<T, N> const& src,
                                  blitz::TinyVector<int, N> const& srcStart);

// The same with the block starting at the destination's first element.
template <typename T, int N>
blitz::TinyVector<int, N> Extract(blitz::Array<T, N>& dst, blitz::Array<T, N> const& src,
                                  blitz::TinyVector<int, N> const& srcStart);

// Zero-fills dst and copies src so that index floor(n_src/2) of each dimension meets index
// floor(n_dst/2): padded with zeros where src is smaller, cropped where it is larger.
template <typename T, int N>
void Align(blitz::Array<T, N>& dst, blitz::Array<T, N> const& src);

// Copies the whole of src to dst at start when it fits there entirely (the rest of dst keeps
// its values); otherwise, including for a negative start, sets all of dst to zero.
template <typename T>
void Center(blitz::Array<T, 2>& dst, blitz::Array<T, 2> const& src,
            blitz::TinyVector<int, 2> const& start);

}  // namespace MDArray
