#include "source11/Epi/ExportPool.h"

#include <sched.h>

#include <algorithm>
#include <utility>

#include "Math/LinearAlgebra/Lapack.h"

// The OpenMP runtime that the cfl functions are linked with: a thread that never asks for
// a team keeps its own.
extern "C" void omp_set_num_threads(int);

namespace VoRecon
{
namespace Epi
{

unsigned int ProcessorCount()
{
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof(set), &set) == 0 && CPU_COUNT(&set) > 0)
  {
    return static_cast<unsigned int>(CPU_COUNT(&set));
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

ExportPool::ExportPool(unsigned int threads)
    : myThreads(threads < 1 ? 1 : threads),
      myLock(),
      myWorkReady(),
      mySpaceReady(),
      myIdle(),
      myQueue(),
      mySubmitted(0),
      myRunning(0),
      myStopping(false),
      myFailed(false),
      myFailedJob(0),
      myFailure(),
      myWorkers()
{
  // The matrix products inside a job run on the job's own thread only.
  VoMath::Lapack::InitialiseThreading();
  if (myThreads == 1)
  {
    return;
  }
  myWorkers.reserve(myThreads);
  for (unsigned int w = 0; w < myThreads; ++w)
  {
    try
    {
      myWorkers.emplace_back([this, w] { Work(w); });
    }
    catch (std::exception const&)
    {
      // The system starts no more threads (a memory or process limit): the pool goes on with
      // those it has.
      break;
    }
  }
  if (myWorkers.size() < 2)
  {
    // One worker would only stand in for the caller, which then runs the jobs itself.
    StopWorkers();
    myWorkers.clear();
  }
  myThreads = myWorkers.empty() ? 1 : static_cast<unsigned int>(myWorkers.size());
}

void ExportPool::StopWorkers()
{
  {
    std::lock_guard<std::mutex> lock(myLock);
    myStopping = true;
    myQueue.clear();
  }
  myWorkReady.notify_all();
  for (std::thread& worker : myWorkers)
  {
    if (worker.joinable())
    {
      worker.join();
    }
  }
}

ExportPool::~ExportPool()
{
  StopWorkers();
}

bool ExportPool::Submit(Job job)
{
  if (myWorkers.empty())
  {
    job(0);
    return true;
  }
  std::unique_lock<std::mutex> lock(myLock);
  mySpaceReady.wait(lock, [this] { return myFailed || myQueue.size() < 2 * myWorkers.size(); });
  if (myFailed)
  {
    return false;
  }
  myQueue.emplace_back(mySubmitted++, std::move(job));
  myWorkReady.notify_one();
  return true;
}

void ExportPool::Finish()
{
  std::exception_ptr failure;
  {
    std::unique_lock<std::mutex> lock(myLock);
    myIdle.wait(lock, [this] { return myQueue.empty() && myRunning == 0; });
    failure = myFailure;
  }
  if (failure)
  {
    std::rethrow_exception(failure);
  }
}

void ExportPool::Work(unsigned int worker)
{
  omp_set_num_threads(1);
  std::unique_lock<std::mutex> lock(myLock);
  for (;;)
  {
    myWorkReady.wait(lock, [this] { return myStopping || !myQueue.empty(); });
    if (myStopping)
    {
      return;
    }
    std::pair<std::size_t, Job> job = std::move(myQueue.front());
    myQueue.pop_front();
    ++myRunning;
    mySpaceReady.notify_one();
    lock.unlock();
    std::exception_ptr failure;
    try
    {
      job.second(worker);
    }
    catch (...)
    {
      failure = std::current_exception();
    }
    lock.lock();
    --myRunning;
    if (failure && (!myFailed || job.first < myFailedJob))
    {
      myFailed = true;
      myFailedJob = job.first;
      myFailure = failure;
    }
    if (myFailed)
    {
      // Jobs after a failure are not started; the submitter learns of it at its next call.
      myQueue.clear();
      mySpaceReady.notify_all();
    }
    if (myQueue.empty() && myRunning == 0)
    {
      myIdle.notify_all();
    }
  }
}

}  // namespace Epi
}  // namespace VoRecon
