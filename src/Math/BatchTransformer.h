#pragma once

#include "Math/FftwTraits.h"
#include "Math/TransformDirection.h"

#include <boost/shared_ptr.hpp>
#include <boost/thread/mutex.hpp>

#include <cstdint>

// A reusable transform of a batch of contiguous lines (line j starting at element j * n), of
// fixed length, count and direction, planned once (Estimate) on its own FFTW buffer. The plan
// runs on the caller's data itself (FFTW's new-array execute) when the data has the buffer's
// alignment, and through the buffer (copy in, execute, copy out) otherwise. No operation
// normalises. For std::complex<float> and std::complex<double>.
namespace VoMath
{

template <TransformDirection Direction, typename T>
class BatchTransformer
{
public:
  // Throws std::runtime_error "FFTW plan creation failure!" for a length or count below 1,
  // and std::bad_alloc when FFTW's allocator has no buffer for them.
  BatchTransformer(int n, int lines);
  ~BatchTransformer();
  BatchTransformer(BatchTransformer const&) = delete;
  BatchTransformer& operator=(BatchTransformer const&) = delete;

  int Length() const { return myLength; }
  int Lines() const { return myLines; }

  // Transforms the n * lines contiguous elements in place. One thread at a time: the copy
  // path uses the buffer.
  void Execute(T* data) const;

  // Whether Execute transforms this data where it is, without the copy.
  bool RunsInPlace(T const* data) const;

private:
  boost::shared_ptr<boost::mutex> myLockShare;
  T* myBuffer;
  typename FftwTraits<T>::PlanType myPlan;
  std::uint64_t mySizeInBytes;
  int myLength;
  int myLines;
};

}  // namespace VoMath
