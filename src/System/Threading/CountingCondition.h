// Waiting for a counted number of jobs handed to other threads.
#pragma once

#include <utility>

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>

namespace VoSystem
{

// The producer posts one unit per queued job, workers complete one unit per finished job,
// and the producer pends until as many completions as pended units have arrived.
// Completions that arrive before the pend are credited to it. One thread pends at a time.
// Every count must fit a 32-bit signed int; a larger one throws
// boost::numeric::positive_overflow before anything changes.
class CountingCondition
{
public:
  explicit CountingCondition(unsigned long initial);
  virtual ~CountingCondition();

  CountingCondition(CountingCondition const&) = delete;
  CountingCondition& operator=(CountingCondition const&) = delete;

  void Post(unsigned long n);
  void Complete(unsigned long n);

  // Block (an interruption point) until the units taken are completed.
  void Pend(unsigned long n);
  void PendAll();

  // (true, 0) when the units were completed in time, else (false, units still outstanding);
  // units left outstanding by a pend that gave up stay owed to the next pend.
  std::pair<bool, unsigned long> Pend(boost::posix_time::time_duration const& timeout,
                                      unsigned long n);
  std::pair<bool, unsigned long> PendAll(boost::posix_time::time_duration const& timeout);

  // Snapshots, for checks.
  int Posted() const;
  int Outstanding() const;

private:
  void PendInternal(boost::mutex::scoped_lock& lock, int n);
  std::pair<bool, unsigned long> PendInternal(boost::mutex::scoped_lock& lock, int n,
                                              boost::posix_time::time_duration const& timeout);

  int posted;
  int outstanding;
  boost::condition_variable condition;
  mutable boost::mutex mutex;
};

}  // namespace VoSystem
