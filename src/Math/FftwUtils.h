#pragma once

#include "Math/FftwTraits.h"
#include "Math/TransformDirection.h"

#include <boost/shared_ptr.hpp>
#include <boost/thread/mutex.hpp>

// Every FFTW plan of the program is made and destroyed here, under one process-wide lock:
// FFTW's planner is not reentrant, while executing plans is. Nothing else is done under
// the lock, and nothing else in the program calls the planner.

namespace VoMath
{

class FftwUtils
{
public:
  // The planner lock. Transformer policies keep a share so that the mutex outlives this
  // holder for as long as any of them exists.
  static boost::shared_ptr<boost::mutex> ourMutex;

  // One-dimensional in-place plan of n elements on the contiguous array buffer.
  // Throws std::runtime_error "FFTW plan creation failure!" when FFTW gives no plan.
  template <typename T, TransformDirection Direction, TransformScheme Scheme>
  static typename FftwTraits<T>::PlanType CreatePlan(T* buffer, int n);

  // In-place guru plan: the rank dimensions of dims, repeated over the howmanyRank batch
  // dimensions of howmanyDims. Exists for Estimate only, which never touches the data.
  template <typename T, TransformDirection Direction, TransformScheme Scheme>
  static typename FftwTraits<T>::PlanType CreatePlan(
      T* data, int rank, typename FftwTraits<T>::Dims const* dims, int howmanyRank,
      typename FftwTraits<T>::Dims const* howmanyDims);

  // In-place plan over all rank dimensions of a strided array (extents and element
  // strides, in that order). Exists for Estimate only.
  template <typename T, TransformDirection Direction, TransformScheme Scheme>
  static typename FftwTraits<T>::PlanType CreatePlan(T* data, int rank, int const* dims,
                                                     int const* strides);

  // Destroys a plan under the planner lock; the handle must not be used afterwards.
  template <typename T>
  static void DestroyPlan(typename FftwTraits<T>::PlanType& plan);
};

}  // namespace VoMath
