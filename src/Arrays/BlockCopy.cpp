/*
 * Copies axis-aligned blocks between Blitz arrays by logical index from 0, writing into the
 * destination's existing elements. Block views a box of an array rebased to index 0, so two blocks
 * of equal extents can be assigned element for element. Extract clips the block to the room left
 * in both arrays from their starts. Align first derives starts that bring the two arrays' middle
 * indices together and zero-fills the destination, then calls Extract. Center copies all of the
 * source at a given start or zeroes the destination; the explicit instances at the end are the
 * only kinds that link.
 */
#include "Arrays/BlockCopy.h"

#include "Arrays/Positions.h"

#include <algorithm>
#include <complex>

namespace MDArray
{
namespace
{

template <typename T, int N>
blitz::Array<T, N> Block(blitz::Array<T, N> const& array, blitz::TinyVector<int, N> const& start,
                         blitz::TinyVector<int, N> const& extents)
{
  blitz::Array<T, N> zeroBased = Detail::ZeroBased(array);
  // The box ends at start + extents - 1 in each dimension: start 2 with extent 3 covers indices 2
  // to 4.
  blitz::RectDomain<N> const domain(start, start + extents - 1);
  blitz::Array<T, N> view = zeroBased(domain);
  view.reindexSelf(blitz::TinyVector<int, N>(0));
  return view;
}

}  // namespace

template <typename T, int N>
blitz::TinyVector<int, N> Extract(blitz::Array<T, N>& dst,
                                  blitz::TinyVector<int, N> const& dstStart,
                                  blitz::Array<T, N> const& src,
                                  blitz::TinyVector<int, N> const& srcStart)
{
  blitz::TinyVector<int, N> block;
  for (int i = 0; i < N; ++i)
  {
    // For example, a source extent of 10 with srcStart 7 leaves 3, and a destination extent of 5
    // with dstStart 1 leaves 4, so the block is 3 in that dimension.
    int const srcRoom = src.extent(i) - srcStart(i);
    int const dstRoom = dst.extent(i) - dstStart(i);
    // A negative start would reach before the array's first element.
    if (srcRoom < 1 || dstRoom < 1 || srcStart(i) < 0 || dstStart(i) < 0)
    {
      return blitz::TinyVector<int, N>(0);
    }
    block(i) = std::min(dstRoom, srcRoom);
  }
  blitz::Array<T, N> target = Block(dst, dstStart, block);
  // Assigning through the destination's block writes the source block's elements into dst's
  // storage; the rest of dst keeps its values.
  target = Block(src, srcStart, block);
  return block;
}

template <typename T, int N>
blitz::TinyVector<int, N> Extract(blitz::Array<T, N>& dst, blitz::Array<T, N> const& src,
                                  blitz::TinyVector<int, N> const& srcStart)
{
  return Extract(dst, blitz::TinyVector<int, N>(0), src, srcStart);
}

template <typename T, int N>
void Align(blitz::Array<T, N>& dst, blitz::Array<T, N> const& src)
{
  blitz::TinyVector<int, N> dstStart;
  blitz::TinyVector<int, N> srcStart;
  for (int i = 0; i < N; ++i)
  {
    // With dst 8 and src 5, the offset is 4 - 2 = 2, so src index 2 lands at dst index 4. With dst
    // 4 and src 9, the offset is -2, so copying starts at src index 2 and src index 4 meets dst
    // index 2.
    int const offset = dst.extent(i) / 2 - src.extent(i) / 2;
    dstStart(i) = std::max(offset, 0);
    srcStart(i) = std::max(-offset, 0);
  }
  if (dst.numElements() > 0)
  {
    dst = T(0);
  }
  Extract(dst, dstStart, src, srcStart);
}

template <typename T>
void Center(blitz::Array<T, 2>& dst, blitz::Array<T, 2> const& src,
            blitz::TinyVector<int, 2> const& start)
{
  bool fits = true;
  for (int i = 0; i < 2; ++i)
  {
    // The sum is taken in long so that a large start plus an extent cannot overflow int. With
    // start 3 and extent 4, end is 6, which fits a destination extent of 7 or more.
    long const end = static_cast<long>(start(i)) + src.extent(i) - 1;
    fits = fits && start(i) >= 0 && end < dst.extent(i);
  }
  if (!fits)
  {
    if (dst.numElements() > 0)
    {
      dst = T(0);
    }
    return;
  }
  // An empty source fits anywhere but has nothing to copy, so dst is left as it was.
  if (src.numElements() == 0)
  {
    return;
  }
  blitz::Array<T, 2> target = Block(dst, start, src.extent());
  target = Detail::ZeroBased(src);
}

// These explicit instances are the only kinds that link, because the templates are defined only in
// this unit.
template blitz::TinyVector<int, 2> Extract<std::complex<float>, 2>(
    blitz::Array<std::complex<float>, 2>&, blitz::TinyVector<int, 2> const&,
    blitz::Array<std::complex<float>, 2> const&, blitz::TinyVector<int, 2> const&);
template blitz::TinyVector<int, 1> Extract<float, 1>(blitz::Array<float, 1>&,
                                                     blitz::TinyVector<int, 1> const&,
                                                     blitz::Array<float, 1> const&,
                                                     blitz::TinyVector<int, 1> const&);
template blitz::TinyVector<int, 2> Extract<float, 2>(blitz::Array<float, 2>&,
                                                     blitz::TinyVector<int, 2> const&,
                                                     blitz::Array<float, 2> const&,
                                                     blitz::TinyVector<int, 2> const&);
template blitz::TinyVector<int, 2> Extract<float, 2>(blitz::Array<float, 2>&,
                                                     blitz::Array<float, 2> const&,
                                                     blitz::TinyVector<int, 2> const&);
template void Align<std::complex<float>, 2>(blitz::Array<std::complex<float>, 2>&,
                                            blitz::Array<std::complex<float>, 2> const&);
template void Center<std::complex<float>>(blitz::Array<std::complex<float>, 2>&,
                                          blitz::Array<std::complex<float>, 2> const&,
                                          blitz::TinyVector<int, 2> const&);

}  // namespace MDArray
