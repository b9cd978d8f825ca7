/*
 * Computes, for every geometric slice of the stack, the warped x, y and z location and the weight
 * of each pixel, plus the range of input slices those locations reach, and holds the results in a
 * mutex-guarded cache. Compute either calls DoCompute on the calling thread or hands it as a job
 * to OpenMPCalculator. That worker thread starts an OpenMP team once, then runs one job at a time,
 * handing each outcome back through shared flags and a condition variable. Failures travel as
 * exception pointers, from team members to the worker and from the worker to the caller, and are
 * rethrown there.
 */
#include "Gradwarp/GradwarpErrorMaps.h"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <sstream>
#include <string>

#include <boost/numeric/conversion/cast.hpp>
#include <boost/thread/thread.hpp>

#include "Common/GradwarpSphericalHarmonicFunType.h"
#include "Common/ReconException.h"
#include "Common/SliceInfoTable.h"
#include "Gradwarp/ExpandedSphericalHarmonicFunction.h"
#include "Gradwarp/Gradwarp.h"
#include "Gradwarp/GradientUtils.h"
#include "Gradwarp/GradwarpTraces.h"
#include "Gradwarp/RecursiveSphericalHarmonicExpansion.h"
#include "System/Threading/Singleton.h"
#include "System/Threading/ThreadNameLookup.h"
#include "System/Utilities/CodeLocation.h"

namespace VoRecon
{

namespace
{

// The scales and shift with which a thread's functor is prepared, for the slice it starts with.
struct SliceGeometry
{
  // The frequency and phase scales are the slice table's axis scales multiplied by the control's
  // pixel scalings. The slice scale and the shift are taken from the table unchanged.
  float frequencyScale;
  float phaseScale;
  float sliceScale;
  Point3D shift;
};

// A dependency bound in stack slices of a stack of n: below 0 it is 0, at or beyond the end
// the last slice; compared before conversion, so no undefined value becomes an int.
int StackSlice(double bound, int n)
{
  // Written as a negated comparison so that NaN also yields 0. For example, with n = 10: -1.5
  // gives 0, 3.0 gives 3, and 10.0 gives 9.
  if (!(bound >= 0.0))
  {
    return 0;
  }
  if (bound >= static_cast<double>(n))
  {
    return n - 1;
  }
  return static_cast<int>(bound);
}

// The thread identity as the thread library prints it.
std::string ThreadIdentity()
{
  std::ostringstream text;
  text << boost::this_thread::get_id();
  return text.str();
}

}  // namespace

// The dependent-slice bounds stay 0 until DoCompute fills them in.
GradwarpErrorMap::GradwarpErrorMap(int xSize, int ySize, unsigned int slice)
    : myLocations(xSize, ySize, 3, blitz::ColumnMajorArray<3>()),
      myWeights(xSize, ySize, blitz::ColumnMajorArray<2>()),
      mySlice(slice),
      myFirstDependentSlice(0),
      myLastDependentSlice(0)
{
}

boost::shared_ptr<GradwarpErrorMap> GradwarpErrorMap::Create(int xSize, int ySize,
                                                             unsigned int slice)
{
  return boost::shared_ptr<GradwarpErrorMap>(new GradwarpErrorMap(xSize, ySize, slice));
}

// ---------------------------------------------------------------------------------------------
// The calculator

GradwarpErrorMaps::OpenMPCalculator::OpenMPCalculator(unsigned long numThreads)
    : myStarted(false),
      myBusy(false),
      myDone(false),
      myStop(false),
      myExited(false),
      myNumThreads(boost::numeric_cast<int>(numThreads)),
      myThreadNames(VoSystem::ThreadNameLookup::Instance()),
      myTrace(GradwarpErrorMaps::Trace())
{
  // Run sets myStarted only after the team has come up or failed, so the constructor returns with
  // the team ready.
  myThread = std::thread(&OpenMPCalculator::Run, this);
  std::exception_ptr failure;
  {
    std::unique_lock<std::mutex> lock(myMutex);
    myCondition.wait(lock, [this] { return myStarted; });
    failure = myFailure;
    myFailure = nullptr;
  }
  // A std::thread that is still joinable when destroyed terminates the process, and no destructor
  // runs for an object whose constructor throws, so the join here is needed.
  if (failure)
  {
    // The worker has left already; nothing may outlive the object.
    myThread.join();
    std::rethrow_exception(failure);
  }
}

GradwarpErrorMaps::OpenMPCalculator::~OpenMPCalculator()
{
  {
    std::lock_guard<std::mutex> lock(myMutex);
    // Set under the lock so the worker's wait predicate sees it. The worker checks it only between
    // jobs, so a running job finishes first.
    myStop = true;
  }
  myCondition.notify_all();
  if (myThread.joinable())
  {
    myThread.join();
  }
}

void GradwarpErrorMaps::OpenMPCalculator::StartTeam()
{
  // The team of this thread's parallel regions: the same threads serve every later job.
  omp_set_num_threads(myNumThreads);
  // Shared by the whole team. Only the first failure is stored, under the named critical section.
  std::exception_ptr failure;
#pragma omp parallel
  {
    try
    {
      int const member = omp_get_thread_num();
      myThreadNames->RegisterThisThreadName("GradwarpErrorMaps_OMP" + std::to_string(member));
      std::string const identity = ThreadIdentity();
      myTrace->Buffer().Trace(VoSystem::TraceLevel::Info, VO_CODE_LOCATION,
                              "GradwarpErrorMaps spun-up openmp thread with ID %d, real thread "
                              "ID %d.",
                              member, identity.c_str());
    }
    catch (...)
    {
#pragma omp critical(GradwarpErrorMapsTeam)
      if (!failure)
      {
        failure = std::current_exception();
      }
    }
  }
  // An exception must not escape an OpenMP parallel region, so it is carried out of the region and
  // rethrown here.
  if (failure)
  {
    std::rethrow_exception(failure);
  }
}

void GradwarpErrorMaps::OpenMPCalculator::StopTeam()
{
#pragma omp parallel
  {
    // A parallel region on the worker thread, so each team member unregisters its own name from
    // its own thread.
    try
    {
      myThreadNames->UnregisterThisThreadName();
    }
    catch (...)
    {
      // A name left behind names a thread that no longer runs; nothing to report it to.
    }
  }
}

void GradwarpErrorMaps::OpenMPCalculator::Run()
{
  std::exception_ptr startFailure;
  try
  {
    StartTeam();
  }
  catch (...)
  {
    startFailure = std::current_exception();
  }
  {
    std::lock_guard<std::mutex> lock(myMutex);
    myStarted = true;
    myFailure = startFailure;
    // A failed start also counts as exited, so a later Compute is refused instead of waiting
    // forever.
    myExited = static_cast<bool>(startFailure);
  }
  myCondition.notify_all();
  if (startFailure)
  {
    return;
  }
  for (;;)
  {
    boost::function<void()> work;
    {
      std::unique_lock<std::mutex> lock(myMutex);
      // myDone stays true after a job until Compute clears myBusy, so the worker never runs the
      // same job twice.
      myCondition.wait(lock, [this] { return myStop || (myBusy && !myDone); });
      if (myStop)
      {
        break;
      }
      // The job is copied under the lock and run outside it, so the destructor and queued callers
      // can still take the mutex.
      work = myWork;
    }
    std::exception_ptr failure;
    try
    {
      work();
    }
    catch (...)
    {
      // Kept for Compute to rethrow; letting it leave this thread's function would terminate the
      // process.
      failure = std::current_exception();
    }
    {
      std::lock_guard<std::mutex> lock(myMutex);
      myFailure = failure;
      myDone = true;
    }
    myCondition.notify_all();
  }
  // Reached only on a stop request, never while a job is running.
  StopTeam();
  myTrace->Buffer().Trace(VoSystem::TraceLevel::Info, VO_CODE_LOCATION,
                          "GradwarpErrorMaps exiting OpenMP work thread");
  {
    std::lock_guard<std::mutex> lock(myMutex);
    // Wakes callers waiting in Compute so they throw instead of blocking.
    myExited = true;
  }
  myCondition.notify_all();
}

void GradwarpErrorMaps::OpenMPCalculator::Compute(boost::function<void()> const& job)
{
  std::unique_lock<std::mutex> lock(myMutex);
  // Waits until any other caller's job has been collected; concurrent callers take turns here.
  myCondition.wait(lock, [this] { return !myBusy || myExited; });
  if (myExited || myStop)
  {
    throw ReconException(VO_CODE_LOCATION,
                         "GradwarpErrorMaps: the error-map worker has stopped; the job was not "
                         "run.",
                         false);
  }
  myWork = job;
  myBusy = true;
  myDone = false;
  myFailure = nullptr;
  myCondition.notify_all();
  // Wakes on completion, or on the worker leaving without completing the job.
  myCondition.wait(lock, [this] { return myDone || myExited; });
  // Read before the state is reset for the next caller.
  bool const done = myDone;
  std::exception_ptr const failure = myFailure;
  // The job may refer to the caller's objects: it is not kept.
  myWork.clear();
  myBusy = false;
  myDone = false;
  myFailure = nullptr;
  lock.unlock();
  myCondition.notify_all();
  if (!done)
  {
    throw ReconException(VO_CODE_LOCATION,
                         "GradwarpErrorMaps: the error-map worker stopped before it finished the "
                         "job.",
                         false);
  }
  if (failure)
  {
    std::rethrow_exception(failure);
  }
}

// ---------------------------------------------------------------------------------------------
// The cache

GradwarpErrorMaps::GradwarpErrorMaps() {}

GradwarpErrorMaps::~GradwarpErrorMaps()
{
  Stop();
}

boost::shared_ptr<GradwarpErrorMaps> const& GradwarpErrorMaps::Instance()
{
  // Never destroyed, so that no static destructor has to stop a worker while the process ends.
  static boost::shared_ptr<GradwarpErrorMaps>& inst_handle =
      *new boost::shared_ptr<GradwarpErrorMaps>;
  static std::atomic<bool> inst_hint(VoSystem::StaticMutex::AtomicInitValue());
  return VoSystem::CreateSingletonOnce(
      inst_handle, inst_hint,
      [] { return boost::shared_ptr<GradwarpErrorMaps>(new GradwarpErrorMaps); });
}

boost::shared_ptr<VoSystem::Trace> const& GradwarpErrorMaps::Trace()
{
  return GradwarpTraces::Correction();
}

void GradwarpErrorMaps::Prep(unsigned long numThreads)
{
  std::lock_guard<std::mutex> lock(myMutex);
  // A request for 1 or 0 threads creates nothing, and an existing calculator is kept whatever its
  // size. For example, Prep(8) after Prep(4) keeps the 4-thread team.
  if (numThreads > 1 && !myCalculator)
  {
    myCalculator.reset(new OpenMPCalculator(numThreads));
  }
}

void GradwarpErrorMaps::Stop()
{
  std::lock_guard<std::mutex> lock(myMutex);
  // Takes the same mutex that Compute holds throughout, so it waits for a running computation to
  // finish.
  myCalculator.reset();
}

bool GradwarpErrorMaps::HasCalculator() const
{
  std::lock_guard<std::mutex> lock(myMutex);
  return static_cast<bool>(myCalculator);
}

void GradwarpErrorMaps::Compute(Control::ProcessingControl const& control,
                                GradientCoilSphericalHarmonics const& coefficients)
{
  std::lock_guard<std::mutex> lock(myMutex);
  // Returns even when the control or coefficients differ from the first computation.
  if (!myErrorMaps.empty())
  {
    return;
  }
  Records computed;
  if (myCalculator)
  {
    // The job captures locals by reference. Calculator Compute blocks until the job has run and
    // drops it before returning. With parallel set, DoCompute's region runs on the worker's team.
    myCalculator->Compute([&] { computed = DoCompute(control, coefficients, true); });
  }
  else
  {
    computed = DoCompute(control, coefficients, false);
  }
  // Reached only when DoCompute returned normally, so a failure leaves the cache empty.
  myErrorMaps.swap(computed);
}

std::size_t GradwarpErrorMaps::Count() const
{
  std::lock_guard<std::mutex> lock(myMutex);
  return myErrorMaps.size();
}

boost::shared_ptr<GradwarpErrorMap const> GradwarpErrorMaps::Record(unsigned int slice) const
{
  std::lock_guard<std::mutex> lock(myMutex);
  // Before a Compute, or for an empty stack, every slice is refused.
  if (slice >= myErrorMaps.size())
  {
    throw ReconException(VO_CODE_LOCATION,
                         "GradwarpErrorMaps holds no error map for geometric slice %u; it holds "
                         "%u.",
                         slice, static_cast<unsigned int>(myErrorMaps.size()), false);
  }
  return myErrorMaps[slice];
}

GradwarpErrorMaps::Records GradwarpErrorMaps::DoCompute(
    Control::ProcessingControl const& control, GradientCoilSphericalHarmonics const& coefficients,
    bool parallel)
{
  // Everything that can fail for want of a parameter fails here, before the parallel work.
  SliceInfoTable const& table = control.ValueStrict<SliceInfoTable>("SliceTable");
  int const xSize = control.ValueStrict<int>("ImageXRes");
  int const ySize = control.ValueStrict<int>("ImageYRes");
  GradwarpSphericalHarmonicFunType type =
      control.ValueStrict<GradwarpSphericalHarmonicFunType>("GradwarpSphericalHarmonicFunType");
  float const frequencyPixelScaling = control.ValueStrict<float>("FrequencyPixelScaling");
  float const phasePixelScaling = control.ValueStrict<float>("PhasePixelScaling");

  if (xSize < 2 || ySize < 2)
  {
    throw ReconException(VO_CODE_LOCATION,
                         "GradwarpErrorMaps cannot compute error maps of %d x %d pixels; at least "
                         "2 x 2 are needed.",
                         xSize, ySize, false);
  }
  unsigned int const count = table.GeometricSliceLocations();
  int const slices = boost::numeric_cast<int>(count);
  if (slices == 0)
  {
    // Leaves the cache empty, so a later Compute tries again.
    return Records();
  }
  SliceCorners const first = table.FirstSliceCorners();
  SliceCorners const last = table.LastSliceCorners();
  std::vector<SliceGeometry> geometry;
  geometry.reserve(count);
  for (unsigned int s = 0; s < count; ++s)
  {
    geometry.push_back(SliceGeometry{frequencyPixelScaling * table.FrequencyAxisScale(s),
                                     phasePixelScaling * table.PhaseAxisScale(s),
                                     table.SliceAxisScale(s), table.SliceShifts(s)});
  }

  HarmonicsExpansions expansions;
  GradientUtils::Convert(expansions, coefficients);
  // An expansion order above 5 switches to the recursive functor, except when gradwarpType is 2.
  if (expansions.order > 5 && expansions.gradwarpType != 2)
  {
    type = GradwarpSphericalHarmonicFunType::Recursive;
  }
  bool const recursive = type == GradwarpSphericalHarmonicFunType::Recursive;
  boost::shared_ptr<VoSystem::Trace> const trace = Trace();
  // The margin added on each side of the z range. With a kernel support of 4 it is 2.
  int const half = Gradwarp::ourKernelSupport / 2;

  Records records(count);
  std::atomic<bool> failed(false);
  std::exception_ptr failure;
#pragma omp parallel if (parallel)
  {
    // One block of consecutive slices per thread, so that its functor is prepared once.
    int const member = omp_get_thread_num();
    int const members = omp_get_num_threads();
    // Block size rounds up. For example, 10 slices on 4 members give blocks of 3, so members cover
    // [0,3), [3,6), [6,9) and [9,10). With 8 members the blocks are 2, and members 5 to 7 get
    // empty ranges.
    int const block = slices / members + (slices % members != 0 ? 1 : 0);
    int const begin = std::min(slices, member * block);
    int const end = std::min(slices, begin + block);
    std::unique_ptr<SphericalHarmonicFunctor> functor;
    // After any failure, no thread starts a new slice.
    for (int s = begin; s < end && !failed.load(std::memory_order_relaxed); ++s)
    {
      try
      {
        // The functor is prepared once, with the geometry of the block's first slice; the later
        // slices of the block pass only their slice index.
        if (!functor)
        {
          trace->Buffer().Trace(VoSystem::TraceLevel::Notice, VO_CODE_LOCATION,
                                "Initializing SphericalHarmonicFunctor. GeometricSlice is %d", s);
          if (recursive)
          {
            functor.reset(new RecursiveSphericalHarmonicExpansion(
                coefficients, xSize, ySize, count,
                RecursiveSphericalHarmonicExpansion::AccessType::ThreeD));
          }
          else
          {
            functor.reset(new ExpandedSphericalHarmonicFunction(
                coefficients, xSize, ySize, count,
                ExpandedSphericalHarmonicFunction::AccessType::ThreeD));
          }
          SliceGeometry const& g = geometry[s];
          functor->UpdateSliceInfo(first, last, g.frequencyScale, g.phaseScale, g.sliceScale,
                                   g.shift);
        }
        boost::shared_ptr<GradwarpErrorMap> record =
            GradwarpErrorMap::Create(xSize, ySize, static_cast<unsigned int>(s));
        // Views into the record's column-major planes, so the functor writes directly into the
        // record.
        blitz::Array<float, 2> x = record->myLocations(blitz::Range::all(), blitz::Range::all(), 0);
        blitz::Array<float, 2> y = record->myLocations(blitz::Range::all(), blitz::Range::all(), 1);
        blitz::Array<float, 2> z = record->myLocations(blitz::Range::all(), blitz::Range::all(), 2);
        functor->GetWarpedLocationAndWeightXYplane(s, x, y, z, record->myWeights);
        // The z extremes start inverted, so the first value sets both.
        float lowest = std::numeric_limits<float>::max();
        float highest = std::numeric_limits<float>::lowest();
        float const* const values = z.data();
        for (long k = 0, n = z.numElements(); k < n; ++k)
        {
          lowest = std::min(lowest, values[k]);
          highest = std::max(highest, values[k]);
        }
        // For example, with lowest 3.7, highest 5.2 and 10 slices: floor 3 - 2 = 1 and ceil 6 + 2
        // = 8, giving [1, 8]. A highest of 8.5 gives 11, which is clamped to 9.
        record->myFirstDependentSlice = StackSlice(std::floor(lowest) - half, slices);
        record->myLastDependentSlice = StackSlice(std::ceil(highest) + half, slices);
        records[s] = record;
      }
      catch (...)
      {
        // Only the thread that first sets the flag writes failure; the other failures are dropped.
        if (!failed.exchange(true))
        {
          failure = std::current_exception();
        }
      }
    }
  }
  // The failure is read only after the region has ended, once every thread has joined.
  if (failure)
  {
    std::rethrow_exception(failure);
  }
  return records;
}

}  // namespace VoRecon
