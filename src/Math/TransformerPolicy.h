#pragma once

#include "Math/FftwTraits.h"
#include "Math/TransformDirection.h"

#include <boost/shared_ptr.hpp>
#include <boost/thread/mutex.hpp>

#include <cstdint>

// The resources of one reusable line transform: an FFTW-allocated work buffer of n
// elements, the in-place plan on it and a share of the planner lock. Not copyable; one
// thread at a time, const operations included (they overwrite the buffer).

namespace VoMath
{

template <TransformDirection Direction, typename T, TransformScheme Scheme>
class TransformerPolicy
{
public:
  // Throws std::runtime_error "FFTW plan creation failure!" for n <= 0, and
  // std::bad_alloc when FFTW's allocator has no buffer of n elements.
  explicit TransformerPolicy(int n);
  ~TransformerPolicy();

  TransformerPolicy(TransformerPolicy const&) = delete;
  TransformerPolicy& operator=(TransformerPolicy const&) = delete;

  T* Buffer() const { return myBuffer; }
  int Length() const { return myLength; }

  // Sets every byte of the buffer to zero.
  void Zero() const;
  // Transforms the buffer in place.
  void Execute() const;
  // Copies n contiguous elements in, transforms them and copies them back; data needs no
  // alignment and must not overlap the buffer.
  void Execute(T* data) const;

private:
  boost::shared_ptr<boost::mutex> myLockShare;
  T* myBuffer;
  typename FftwTraits<T>::PlanType myPlan;
  std::uint64_t mySizeInBytes;
  int myLength;
};

}  // namespace VoMath
