/*
 * Runs in-place complex Fourier transforms on Blitz++ arrays by passing data pointer, rank,
 * extents and element strides to the VoMath strided transforms. AscendingGuard comes first: when
 * any dimension is stored descending, the transform runs on a column-major copy that the guard's
 * destructor writes back, so the caller's array ends up holding the result either way.
 */
#include "Arrays/Fourier.h"

#include "Arrays/Positions.h"
#include "Math/Fft.h"

#include <boost/numeric/conversion/cast.hpp>

#include <stdexcept>

namespace MDArray
{

template <typename T, int N>
AscendingGuard<T, N>::AscendingGuard(blitz::Array<T, N>& a)
    : myIsAscending(IsAscending(a)), myArray(&a), myAscendingArray(blitz::ColumnMajorArray<N>())
{
  if (!myIsAscending)
  {
    myAscendingArray.resize(a.shape());
    // Copies by position through a zero-based view, so the caller's bases do not matter.
    myAscendingArray = Detail::ZeroBased(a);
  }
}

template <typename T, int N>
AscendingGuard<T, N>::~AscendingGuard()
{
  if (!myIsAscending)
  {
    try
    {
      blitz::Array<T, N> target = Detail::ZeroBased(*myArray);
      // The zero-based view of the caller's array pairs elements by position with the copy,
      // undoing the constructor's change of layout.
      target = myAscendingArray;
    }
    catch (...)
    {
      // A destructor must not throw; the copy back only fails on a resized caller array,
      // which the guard's contract rules out.
    }
  }
  // Releases the copy's storage; for an ascending array it holds none.
  myAscendingArray.free();
}

template <typename T, int N>
blitz::Array<T, N>& AscendingGuard<T, N>::operator*()
{
  // While a copy is in use, writes made straight to the caller's array are overwritten on
  // destruction, so work goes through this reference.
  return myIsAscending ? *myArray : myAscendingArray;
}

template <typename T, int N>
bool AscendingGuard<T, N>::IsAscending(blitz::Array<T, N>& a)
{
  for (int i = 0; i < N; ++i)
  {
    if (!a.isRankStoredAscending(i))
    {
      return false;
    }
  }
  return true;
}

namespace Fourier
{

template <typename T, int N>
std::vector<int> Strides(blitz::Array<T, N> const& a)
{
  std::vector<int> strides(N, 0);
  for (int i = 0; i < N; ++i)
  {
    strides[i] = boost::numeric_cast<int>(a.stride(i));
  }
  return strides;
}

namespace
{

// The four front-ends differ only in the transform they call and its extra argument.
template <typename T, int N, typename Transform>
void Run(blitz::Array<std::complex<T>, N>& a, Transform transform)
{
  // The guard must outlive the transform call, as its destructor copies the result back.
  AscendingGuard<std::complex<T>, N> guard(a);
  blitz::Array<std::complex<T>, N>& w = *guard;
  std::vector<int> const strides = Strides(w);
  int extents[N];
  for (int i = 0; i < N; ++i)
  {
    extents[i] = w.extent(i);
  }
  // data() addresses the element at the lower bounds, and the strides, in elements, lead from it
  // to the rest.
  transform(w.data(), N, extents, strides.data());
}

}  // namespace

template <typename T, int N>
void Fft(blitz::Array<std::complex<T>, N>& a)
{
  Run<T, N>(a, [](std::complex<T>* data, int rank, int const* extents, int const* strides)
            { VoMath::Fft<std::complex<T>>(data, rank, extents, strides); });
}

template <typename T, int N>
void Ifft(blitz::Array<std::complex<T>, N>& a)
{
  Run<T, N>(a, [](std::complex<T>* data, int rank, int const* extents, int const* strides)
            { VoMath::Ifft<std::complex<T>>(data, rank, extents, strides); });
}

template <typename T, int N>
void Fft(blitz::Array<std::complex<T>, N>& a, int dimension)
{
  // dimension is captured by value and passed on unchecked here.
  Run<T, N>(a, [dimension](std::complex<T>* data, int rank, int const* extents, int const* strides)
            { VoMath::Fft<std::complex<T>>(data, rank, extents, strides, dimension); });
}

template <typename T, int N>
void Ifft(blitz::Array<std::complex<T>, N>& a, int dimension)
{
  Run<T, N>(a, [dimension](std::complex<T>* data, int rank, int const* extents, int const* strides)
            { VoMath::Ifft<std::complex<T>>(data, rank, extents, strides, dimension); });
}

template void Fft<float, 2>(blitz::Array<std::complex<float>, 2>&);
template void Ifft<float, 2>(blitz::Array<std::complex<float>, 2>&);
template void Fft<float, 2>(blitz::Array<std::complex<float>, 2>&, int);
template void Ifft<float, 2>(blitz::Array<std::complex<float>, 2>&, int);
template std::vector<int> Strides<std::complex<float>, 2>(
    blitz::Array<std::complex<float>, 2> const&);

}  // namespace Fourier

template class AscendingGuard<std::complex<float>, 2>;

}  // namespace MDArray
