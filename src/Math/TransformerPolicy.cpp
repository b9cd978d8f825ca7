/*
 * Owns one FFTW line transform: the constructor allocates an n-element buffer with FFTW's
 * allocator and then plans in place on it, freeing the buffer if planning throws. Zero and both
 * Execute forms work on that one buffer with the stored byte size, so the plan always runs on the
 * memory it was made for. The destructor destroys the plan, swallowing any exception, then frees
 * the buffer; the lock share, a member, is released only after that body.
 */
#include "Math/TransformerPolicy.h"

#include "Math/FftwCalls.h"
#include "Math/FftwUtils.h"

#include <complex>
#include <cstring>
#include <new>

namespace VoMath
{

namespace
{
using FftwCalls::Allocate;
using FftwCalls::Free;
using FftwCalls::Run;
}  // namespace

template <TransformDirection Direction, typename T, TransformScheme Scheme>
TransformerPolicy<Direction, T, Scheme>::TransformerPolicy(int n)
    : myLockShare(FftwUtils::ourMutex),
      myBuffer(nullptr),
      myPlan(nullptr),
      mySizeInBytes(n > 0 ? static_cast<std::uint64_t>(n) * sizeof(T) : 0),
      myLength(n)
{
  // A length of zero or less is left to the planner, which refuses it; there is nothing
  // to allocate for it.
  if (n > 0)
  {
    myBuffer = static_cast<T*>(Allocate(static_cast<T*>(nullptr), mySizeInBytes));
    if (myBuffer == nullptr)
    {
      throw std::bad_alloc();
    }
  }
  try
  {
    // For n <= 0 the buffer is still null and the planner throws; a Measure plan overwrites the
    // buffer while it plans.
    myPlan = FftwUtils::CreatePlan<T, Direction, Scheme>(myBuffer, n);
  }
  catch (...)
  {
    if (myBuffer != nullptr)
    {
      Free(myBuffer);
    }
    // A constructor that throws runs no destructor, so the buffer must be freed here before the
    // exception goes on.
    throw;
  }
}

template <TransformDirection Direction, typename T, TransformScheme Scheme>
TransformerPolicy<Direction, T, Scheme>::~TransformerPolicy()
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

template <TransformDirection Direction, typename T, TransformScheme Scheme>
void TransformerPolicy<Direction, T, Scheme>::Zero() const
{
  std::memset(static_cast<void*>(myBuffer), 0, mySizeInBytes);
}

template <TransformDirection Direction, typename T, TransformScheme Scheme>
void TransformerPolicy<Direction, T, Scheme>::Execute() const
{
  Run(myPlan);
}

template <TransformDirection Direction, typename T, TransformScheme Scheme>
void TransformerPolicy<Direction, T, Scheme>::Execute(T* data) const
{
  // The whole line passes through the buffer: for n = 4 complex doubles that is 64 bytes in and 64
  // bytes out.
  std::memcpy(static_cast<void*>(myBuffer), static_cast<void const*>(data), mySizeInBytes);
  Run(myPlan);
  std::memcpy(static_cast<void*>(data), static_cast<void const*>(myBuffer), mySizeInBytes);
}

#define VO_TRANSFORMER_POLICY(T)                                                               \
  template class TransformerPolicy<TransformDirection::Forward, T, TransformScheme::Measure>;  \
  template class TransformerPolicy<TransformDirection::Forward, T, TransformScheme::Estimate>; \
  template class TransformerPolicy<TransformDirection::Inverse, T, TransformScheme::Measure>;  \
  template class TransformerPolicy<TransformDirection::Inverse, T, TransformScheme::Estimate>;

VO_TRANSFORMER_POLICY(std::complex<float>)
VO_TRANSFORMER_POLICY(std::complex<double>)

#undef VO_TRANSFORMER_POLICY

}  // namespace VoMath
