/*
 * Wraps FFTW's planners and plan destruction for both precisions behind templates. Every planner
 * and destroy call is serialised on one process-wide boost mutex, because FFTW's planner is not
 * thread-safe while execution is. Three CreatePlan forms exist: an in-place one-dimensional plan,
 * a guru plan from FFTW dimension records, and a rank, dims and strides form that builds those
 * records and forwards to the guru form. Each turns a null plan into std::runtime_error once the
 * lock is released.
 */
#include "Math/FftwUtils.h"

#include <boost/make_shared.hpp>

#include <memory>
#include <stdexcept>

namespace VoMath
{

// Ties FftwFlags and FftwSign to FFTW's constants at compile time, so a changed enum mapping fails
// the build instead of planning the wrong transform.
static_assert(FftwFlags(TransformScheme::Measure) == FFTW_MEASURE, "FFTW_MEASURE changed");
static_assert(FftwFlags(TransformScheme::Estimate) == FFTW_ESTIMATE, "FFTW_ESTIMATE changed");
static_assert(FftwSign(TransformDirection::Forward) == FFTW_FORWARD, "FFTW_FORWARD changed");
static_assert(FftwSign(TransformDirection::Inverse) == FFTW_BACKWARD, "FFTW_BACKWARD changed");

// Made during static initialisation, and users that copy the shared_ptr keep the mutex alive as
// long as they hold it.
boost::shared_ptr<boost::mutex> FftwUtils::ourMutex = boost::make_shared<boost::mutex>();

namespace
{

// The planner calls of the two precisions, under one name each.
fftwf_plan PlanLine(std::complex<float>* data, int n, int sign, unsigned flags)
{
  auto* array = reinterpret_cast<fftwf_complex*>(data);
  // The same array is input and output, so the plan is in place.
  return fftwf_plan_dft_1d(n, array, array, sign, flags);
}

fftw_plan PlanLine(std::complex<double>* data, int n, int sign, unsigned flags)
{
  auto* array = reinterpret_cast<fftw_complex*>(data);
  return fftw_plan_dft_1d(n, array, array, sign, flags);
}

fftwf_plan PlanGuru(std::complex<float>* data, int rank, fftwf_iodim const* dims, int howmanyRank,
                    fftwf_iodim const* howmanyDims, int sign, unsigned flags)
{
  auto* array = reinterpret_cast<fftwf_complex*>(data);
  return fftwf_plan_guru_dft(rank, dims, howmanyRank, howmanyDims, array, array, sign, flags);
}

fftw_plan PlanGuru(std::complex<double>* data, int rank, fftw_iodim const* dims, int howmanyRank,
                   fftw_iodim const* howmanyDims, int sign, unsigned flags)
{
  auto* array = reinterpret_cast<fftw_complex*>(data);
  return fftw_plan_guru_dft(rank, dims, howmanyRank, howmanyDims, array, array, sign, flags);
}

void Destroy(fftwf_plan plan)
{
  fftwf_destroy_plan(plan);
}
void Destroy(fftw_plan plan)
{
  fftw_destroy_plan(plan);
}

template <typename PlanType>
PlanType CheckedPlan(PlanType plan)
{
  // FFTW reports a plan it cannot make as a null plan.
  if (plan == nullptr)
  {
    throw std::runtime_error("FFTW plan creation failure!");
  }
  return plan;
}

}  // namespace

template <typename T, TransformDirection Direction, TransformScheme Scheme>
typename FftwTraits<T>::PlanType FftwUtils::CreatePlan(T* buffer, int n)
{
  typename FftwTraits<T>::PlanType plan = nullptr;
  {
    // The lock covers only the planner call, and the null check and throw run after it is
    // released.
    boost::mutex::scoped_lock lock(*ourMutex);
    // With Measure the planner overwrites buffer while timing trial transforms, so its contents
    // are lost.
    plan = PlanLine(buffer, n, FftwSign(Direction), FftwFlags(Scheme));
  }
  return CheckedPlan(plan);
}

template <typename T, TransformDirection Direction, TransformScheme Scheme>
typename FftwTraits<T>::PlanType FftwUtils::CreatePlan(
    T* data, int rank, typename FftwTraits<T>::Dims const* dims, int howmanyRank,
    typename FftwTraits<T>::Dims const* howmanyDims)
{
  // Planning on the caller's data is only safe when the planner does not touch it.
  static_assert(Scheme == TransformScheme::Estimate, "guru plans are made with Estimate only");
  typename FftwTraits<T>::PlanType plan = nullptr;
  {
    boost::mutex::scoped_lock lock(*ourMutex);
    plan = PlanGuru(data, rank, dims, howmanyRank, howmanyDims, FftwSign(Direction),
                    FftwFlags(Scheme));
  }
  return CheckedPlan(plan);
}

template <typename T, TransformDirection Direction, TransformScheme Scheme>
typename FftwTraits<T>::PlanType FftwUtils::CreatePlan(T* data, int rank, int const* dims,
                                                       int const* strides)
{
  using Dims = typename FftwTraits<T>::Dims;
  // Built before the lock is taken; a negative rank fails here with std::bad_alloc
  // (std::bad_array_new_length).
  std::unique_ptr<Dims[]> records(new Dims[rank]);
  // Example: rank 2, dims {64, 128} and strides {128, 1} give records {64, 128, 128} and {128, 1,
  // 1}, a row-major 64 by 128 array transformed in place.
  for (int i = 0; i < rank; ++i)
  {
    records[i].n = dims[i];
    records[i].is = strides[i];
    records[i].os = strides[i];
  }
  // Not read by the planner with a batch rank of 0, but never a dangling pointer.
  static Dims const noBatch = {1, 1, 1};
  // A batch rank of 0 asks for one transform of the whole array.
  return CreatePlan<T, Direction, Scheme>(data, rank, records.get(), 0, &noBatch);
}

template <typename T>
void FftwUtils::DestroyPlan(typename FftwTraits<T>::PlanType& plan)
{
  // Plan destruction shares the planner's mutex, so it never runs while a plan is being made.
  boost::mutex::scoped_lock lock(*ourMutex);
  // plan keeps its value afterwards and must not be run or destroyed again.
  Destroy(plan);
}

// The one-dimensional form for every element type, direction and scheme.
#define VO_FFTW_LINE_PLAN(T, D, S) \
  template FftwTraits<T>::PlanType \
  FftwUtils::CreatePlan<T, TransformDirection::D, TransformScheme::S>(T*, int);
// The guru forms plan on the caller's data and exist for Estimate only.
#define VO_FFTW_GURU_PLANS(T, D)                                                                  \
  template FftwTraits<T>::PlanType                                                                \
  FftwUtils::CreatePlan<T, TransformDirection::D, TransformScheme::Estimate>(                     \
      T*, int, FftwTraits<T>::Dims const*, int, FftwTraits<T>::Dims const*);                      \
  template FftwTraits<T>::PlanType                                                                \
  FftwUtils::CreatePlan<T, TransformDirection::D, TransformScheme::Estimate>(T*, int, int const*, \
                                                                             int const*);
// Per precision: Measure and Estimate line plans in both directions, Estimate-only guru plans in
// both directions, and DestroyPlan.
#define VO_FFTW_PLANS(T)                  \
  VO_FFTW_LINE_PLAN(T, Forward, Measure)  \
  VO_FFTW_LINE_PLAN(T, Forward, Estimate) \
  VO_FFTW_LINE_PLAN(T, Inverse, Measure)  \
  VO_FFTW_LINE_PLAN(T, Inverse, Estimate) \
  VO_FFTW_GURU_PLANS(T, Forward)          \
  VO_FFTW_GURU_PLANS(T, Inverse)          \
  template void FftwUtils::DestroyPlan<T>(FftwTraits<T>::PlanType&);

VO_FFTW_PLANS(std::complex<float>)
VO_FFTW_PLANS(std::complex<double>)

#undef VO_FFTW_PLANS
#undef VO_FFTW_GURU_PLANS
#undef VO_FFTW_LINE_PLAN

}  // namespace VoMath
