// Worker threads for independent export jobs: jobs are taken in the order they were
// submitted, a bounded number wait at a time, and a failure is reported for the earliest job
// that failed, as a run on one thread would report it.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace VoRecon
{
namespace Epi
{

// The processors that this process may run on (at least 1).
unsigned int ProcessorCount();

class ExportPool
{
public:
  // A job gets the index of the worker that runs it (0 to threads - 1), so that it can use
  // that worker's own objects.
  using Job = std::function<void(unsigned int worker)>;

  // With one thread (or 0) there is no worker: Submit runs the job at once on the caller's
  // thread and lets its exception through. Where the system starts fewer threads than asked
  // for (a memory or process limit), the pool has those it started, or none.
  explicit ExportPool(unsigned int threads);
  // Stops the workers after the jobs already taken; waiting jobs are dropped.
  ~ExportPool();
  ExportPool(ExportPool const&) = delete;
  ExportPool& operator=(ExportPool const&) = delete;

  unsigned int Threads() const { return myThreads; }

  // Queues the job, waiting while two jobs per worker are queued. False, and the job not
  // queued, once a job has failed.
  bool Submit(Job job);
  // Waits until every queued job has run; then throws the exception of the earliest job (in
  // submission order) that failed.
  void Finish();

private:
  void Work(unsigned int worker);
  // Stops the workers after the jobs already taken and joins them.
  void StopWorkers();

  unsigned int myThreads;
  std::mutex myLock;
  std::condition_variable myWorkReady;
  std::condition_variable mySpaceReady;
  std::condition_variable myIdle;
  std::deque<std::pair<std::size_t, Job>> myQueue;
  std::size_t mySubmitted;
  std::size_t myRunning;
  bool myStopping;
  bool myFailed;
  std::size_t myFailedJob;
  std::exception_ptr myFailure;
  std::vector<std::thread> myWorkers;
};

}  // namespace Epi
}  // namespace VoRecon
