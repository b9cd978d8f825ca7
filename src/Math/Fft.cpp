/*
 * Each call makes a fresh Estimate plan on the caller's array, runs it once and destroys it, so no
 * plan outlives a call. A whole-array transform passes dims and strides to the rank-based planner.
 * A transform along one dimension makes that dimension the single transform dimension and every
 * other one a batch dimension, so FFTW repeats it over all lines.
 */
#include "Math/Fft.h"

#include "Math/FftwCalls.h"
#include "Math/FftwUtils.h"

#include <complex>
#include <stdexcept>
#include <vector>

namespace VoMath
{

namespace
{

// Plans with Estimate (which leaves the data alone), executes once and destroys the plan.
template <typename T, TransformDirection Direction>
void TransformAll(T* data, int rank, int const* dims, int const* strides)
{
  typename FftwTraits<T>::PlanType plan =
      FftwUtils::CreatePlan<T, Direction, TransformScheme::Estimate>(data, rank, dims, strides);
  FftwCalls::Run(plan);
  FftwUtils::DestroyPlan<T>(plan);
}

template <typename T, TransformDirection Direction>
void TransformAlong(T* data, int rank, int const* dims, int const* strides, int dim)
{
  if (dim >= rank)
  {
    throw std::runtime_error(
        "Cannot transform across dimension of an array greater than its rank.");
  }
  // A negative dimension names no dimension: refused rather than silently doing nothing.
  if (dim < 0)
  {
    throw std::runtime_error("Cannot transform across a negative dimension of an array.");
  }
  // Here dim can only be 0, and the line along it is the whole array.
  if (rank == 1)
  {
    TransformAll<T, Direction>(data, rank, dims, strides);
    return;
  }
  using Dims = typename FftwTraits<T>::Dims;
  // Input and output strides are the same because the transform runs in place.
  Dims transform = {dims[dim], strides[dim], strides[dim]};
  std::vector<Dims> batch;
  batch.reserve(static_cast<std::size_t>(rank - 1));
  // Example: rank 3, dims {4, 8, 16}, strides {128, 16, 1} and dim 1 give an 8-point transform of
  // stride 16 over a 4 by 16 batch with strides 128 and 1, 64 lines in all.
  for (int i = 0; i < rank; ++i)
  {
    if (i != dim)
    {
      batch.push_back(Dims{dims[i], strides[i], strides[i]});
    }
  }
  typename FftwTraits<T>::PlanType plan =
      FftwUtils::CreatePlan<T, Direction, TransformScheme::Estimate>(data, 1, &transform, rank - 1,
                                                                     batch.data());
  std::vector<Dims>().swap(batch);
  FftwCalls::Run(plan);
  FftwUtils::DestroyPlan<T>(plan);
}

}  // namespace

template <typename T>
void Fft(T* data, int rank, int const* dims, int const* strides)
{
  TransformAll<T, TransformDirection::Forward>(data, rank, dims, strides);
}

template <typename T>
void Fft(T* data, int rank, int const* dims, int const* strides, int dim)
{
  TransformAlong<T, TransformDirection::Forward>(data, rank, dims, strides, dim);
}

template <typename T>
void Ifft(T* data, int rank, int const* dims, int const* strides)
{
  TransformAll<T, TransformDirection::Inverse>(data, rank, dims, strides);
}

template <typename T>
void Ifft(T* data, int rank, int const* dims, int const* strides, int dim)
{
  TransformAlong<T, TransformDirection::Inverse>(data, rank, dims, strides, dim);
}

// Only the two complex precisions are instantiated, so other element types do not link.
#define VO_FFT(T)                                             \
  template void Fft<T>(T*, int, int const*, int const*);      \
  template void Fft<T>(T*, int, int const*, int const*, int); \
  template void Ifft<T>(T*, int, int const*, int const*);     \
  template void Ifft<T>(T*, int, int const*, int const*, int);

VO_FFT(std::complex<float>)
VO_FFT(std::complex<double>)

#undef VO_FFT

}  // namespace VoMath
