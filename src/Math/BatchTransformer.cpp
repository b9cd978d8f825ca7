/*
 * Allocates one FFTW buffer of n * lines elements and makes an Estimate plan on it. Execute runs
 * that plan either on the caller's array directly or by copying through the buffer. The destructor
 * destroys the plan, then frees the buffer. Planning and destruction go through FftwUtils under
 * its shared mutex, and myLockShare holds a copy of that mutex.
 */
#include "Math/BatchTransformer.h"

#include "Math/FftwCalls.h"
#include "Math/FftwUtils.h"

#include <complex>
#include <cstring>
#include <new>
#include <stdexcept>

namespace VoMath
{

namespace
{
using FftwCalls::AlignmentOf;
using FftwCalls::Allocate;
using FftwCalls::Free;
using FftwCalls::Run;
using FftwCalls::RunOn;
}  // namespace

template <TransformDirection Direction, typename T>
BatchTransformer<Direction, T>::BatchTransformer(int n, int lines)
    : myLockShare(FftwUtils::ourMutex),
      myBuffer(nullptr),
      myPlan(nullptr),
      mySizeInBytes(0),
      myLength(n),
      myLines(lines)
{
  // Checked before allocating, so a zero or negative size never reaches the allocator or the
  // planner.
  if (n < 1 || lines < 1)
  {
    throw std::runtime_error("FFTW plan creation failure!");
  }
  // Multiplied in 64 bits: n = 65536 and lines = 4096 of std::complex<double> give 2^32 bytes,
  // beyond a 32-bit int.
  mySizeInBytes = static_cast<std::uint64_t>(n) * static_cast<std::uint64_t>(lines) * sizeof(T);
  myBuffer = static_cast<T*>(Allocate(static_cast<T*>(nullptr), mySizeInBytes));
  if (myBuffer == nullptr)
  {
    throw std::bad_alloc();
  }
  using Dims = typename FftwTraits<T>::Dims;
  Dims const line = {n, 1, 1};
  // Input and output strides match in both records because the plan is in place, and line j starts
  // at element j * n.
  Dims const batch = {lines, n, n};
  try
  {
    myPlan = FftwUtils::CreatePlan<T, Direction, TransformScheme::Estimate>(myBuffer, 1, &line, 1,
                                                                            &batch);
  }
  catch (...)
  {
    // The destructor never runs for a constructor that throws, so the buffer is freed here before
    // rethrowing.
    Free(myBuffer);
    throw;
  }
}

template <TransformDirection Direction, typename T>
BatchTransformer<Direction, T>::~BatchTransformer()
{
  try
  {
    FftwUtils::DestroyPlan<T>(myPlan);
  }
  catch (...)
  {
    // A destructor must not throw; a lock failure here leaves only the plan behind.
  }
  Free(myBuffer);
}

template <TransformDirection Direction, typename T>
bool BatchTransformer<Direction, T>::RunsInPlace(T const* data) const
{
  return AlignmentOf(data) == AlignmentOf(myBuffer);
}

template <TransformDirection Direction, typename T>
void BatchTransformer<Direction, T>::Execute(T* data) const
{
  if (RunsInPlace(data))
  {
    RunOn(myPlan, data);
    return;
  }
  std::memcpy(static_cast<void*>(myBuffer), static_cast<void const*>(data), mySizeInBytes);
  Run(myPlan);
  std::memcpy(static_cast<void*>(data), static_cast<void const*>(myBuffer), mySizeInBytes);
}

template class BatchTransformer<TransformDirection::Forward, std::complex<float>>;
template class BatchTransformer<TransformDirection::Inverse, std::complex<float>>;
template class BatchTransformer<TransformDirection::Forward, std::complex<double>>;
template class BatchTransformer<TransformDirection::Inverse, std::complex<double>>;

}  // namespace VoMath
