// The process-wide cache of the per-slice error maps of volume gradient-warp correction
// (warped x, y and z locations, weight and dependent slice range of every geometric slice),
// computed once for the whole slice stack on the calling thread or on an OpenMP team owned by
// a worker thread of its own.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include <blitz/array.h>
#include <boost/function.hpp>
#include <boost/noncopyable.hpp>
#include <boost/scoped_ptr.hpp>
#include <boost/shared_ptr.hpp>

#include "Control/ProcessingControl.h"
#include "Gradwarp/GradientCoilSphericalHarmonics.h"
#include "System/Trace/Trace.h"

namespace VoSystem
{
class ThreadNameLookup;
}

namespace VoRecon
{

// One geometric slice's maps. Shared between the cache and its readers; never changed once
// published.
struct GradwarpErrorMap
{
  // Allocates the arrays (contents not set).
  GradwarpErrorMap(int xSize, int ySize, unsigned int slice);
  static boost::shared_ptr<GradwarpErrorMap> Create(int xSize, int ySize, unsigned int slice);

  // (x size, y size, 3), column-major: planes 0, 1 and 2 the warped x, y and z locations, z in
  // slices of the stack counted from its first slice.
  blitz::Array<float, 3> myLocations;
  // (x size, y size), column-major.
  blitz::Array<float, 2> myWeights;
  unsigned int mySlice;
  // The input slices (stack numbering) the slice depends on, within the stack.
  int myFirstDependentSlice;
  int myLastDependentSlice;
};

// The cache has no key: the records of the first successful Compute serve the process, and
// later calls return at once whatever their arguments. Records are computed into a result of
// their own and published only when every slice succeeded, so readers never meet a missing
// record; a failure reaches the caller of Compute (from the worker thread too) and leaves the
// cache as it was. Prep and Compute are serialised; readers may call from any thread.
class GradwarpErrorMaps : private boost::noncopyable
{
public:
  typedef std::vector<boost::shared_ptr<GradwarpErrorMap>> Records;

  // The worker thread with its OpenMP team: the team is started once, with the worker, and
  // serves every job handed over, one at a time. The worker is joined by the destructor.
  class OpenMPCalculator : private boost::noncopyable
  {
  public:
    // Starts the worker and returns once its team of numThreads threads (each registered as
    // "GradwarpErrorMaps_OMP" and its team number) is up. A team size beyond the int range
    // fails with the numeric conversion's overflow exception, a thread that cannot be started
    // with the thread library's error.
    explicit OpenMPCalculator(unsigned long numThreads);
    // Asks the worker to stop, waits for it and joins it.
    ~OpenMPCalculator();

    // Runs the job on the worker and returns when it is done; a failure of the job is thrown
    // here. Concurrent callers take turns.
    void Compute(boost::function<void()> const& job);

    int NumThreads() const { return myNumThreads; }

  private:
    void Run();
    void StartTeam();
    void StopTeam();

    std::mutex myMutex;
    std::condition_variable myCondition;
    boost::function<void()> myWork;
    bool myStarted;  // the team is up (or failed to come up)
    bool myBusy;     // a job is handed over and its caller waits
    bool myDone;     // the handed job has run
    bool myStop;     // stop requested
    bool myExited;   // the worker left its loop
    std::exception_ptr myFailure;
    int myNumThreads;
    boost::shared_ptr<VoSystem::ThreadNameLookup> myThreadNames;
    boost::shared_ptr<VoSystem::Trace> myTrace;
    std::thread myThread;
  };

  // An empty cache of its own, without a calculator; the process's cache is Instance().
  GradwarpErrorMaps();
  // Stops the calculator, if any.
  ~GradwarpErrorMaps();

  // The process-wide cache, created on first use under the static mutex. It is never
  // destroyed: its calculator stops only through Stop, never from a static destructor.
  static boost::shared_ptr<GradwarpErrorMaps> const& Instance();
  // The "Gradwarp" trace (100 entries), shared with the correction driver.
  static boost::shared_ptr<VoSystem::Trace> const& Trace();

  // Creates the calculator with a team of numThreads when numThreads exceeds 1 and there is
  // none; otherwise nothing.
  void Prep(unsigned long numThreads);
  // Stops and joins the calculator, if any; later computations run on the calling thread until
  // a new Prep.
  void Stop();
  bool HasCalculator() const;

  // Computes and publishes the records when the cache is empty: on the calculator's team when
  // there is one, else on the calling thread. Reads "SliceTable", "ImageXRes", "ImageYRes",
  // "GradwarpSphericalHarmonicFunType", "FrequencyPixelScaling" and "PhasePixelScaling".
  void Compute(Control::ProcessingControl const& control,
               GradientCoilSphericalHarmonics const& coefficients);

  // The records of every geometric slice, indexed by slice number; empty before a Compute.
  std::size_t Count() const;
  // The record of a geometric slice; a slice without record is refused with the
  // reconstruction exception.
  boost::shared_ptr<GradwarpErrorMap const> Record(unsigned int slice) const;

  // The records of the whole stack, slices shared among the calling thread's OpenMP team
  // (parallel) or computed on the calling thread alone; every thread keeps one functor for all
  // its slices. Nothing is thrown out of the parallel region: the first failure is rethrown
  // after it.
  static Records DoCompute(Control::ProcessingControl const& control,
                           GradientCoilSphericalHarmonics const& coefficients, bool parallel);

private:
  mutable std::mutex myMutex;
  Records myErrorMaps;
  boost::scoped_ptr<OpenMPCalculator> myCalculator;
};

}  // namespace VoRecon
