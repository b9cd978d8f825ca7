// Counting condition: posts, completions and pends under one mutex.

#include "System/Threading/CountingCondition.h"

#include <boost/numeric/conversion/cast.hpp>
#include <boost/thread/thread_time.hpp>

namespace VoSystem
{

namespace
{
// Converts a count with boost::numeric_cast, which throws boost::numeric::positive_overflow above
// 2147483647. Every caller converts before taking the lock, so a count that is too large changes
// nothing.
int Units(unsigned long n)
{
  return boost::numeric_cast<int>(n);
}
}  // namespace

CountingCondition::CountingCondition(unsigned long initial) : posted(Units(initial)), outstanding(0)
{
}

CountingCondition::~CountingCondition() {}

void CountingCondition::Post(unsigned long n)
{
  int const units = Units(n);
  boost::mutex::scoped_lock lock(mutex);
  posted += units;
}

// Completions lower outstanding. For example, with outstanding 3, Complete(2) leaves 1 and wakes
// nobody; a later Complete(1) reaches 0 and notifies the pending thread.
void CountingCondition::Complete(unsigned long n)
{
  int const units = Units(n);
  boost::mutex::scoped_lock lock(mutex);
  if (outstanding > 0)
  {
    outstanding -= units;
    if (outstanding <= 0)
    {
      condition.notify_one();
    }
  }
  else
  {
    // Nobody waits for these: they are credited to the next pend.
    outstanding -= units;
  }
}

void CountingCondition::Pend(unsigned long n)
{
  int const units = Units(n);
  boost::mutex::scoped_lock lock(mutex);
  PendInternal(lock, units);
}

void CountingCondition::PendAll()
{
  boost::mutex::scoped_lock lock(mutex);
  // Zero or negative posted means there is nothing to take, so the call returns at once and leaves
  // any credited completions in outstanding.
  if (posted <= 0)
  {
    return;
  }
  PendInternal(lock, posted);
}

std::pair<bool, unsigned long> CountingCondition::Pend(
    boost::posix_time::time_duration const& timeout, unsigned long n)
{
  int const units = Units(n);
  boost::mutex::scoped_lock lock(mutex);
  return PendInternal(lock, units, timeout);
}

std::pair<bool, unsigned long> CountingCondition::PendAll(
    boost::posix_time::time_duration const& timeout)
{
  boost::mutex::scoped_lock lock(mutex);
  if (posted <= 0)
  {
    return std::make_pair(true, 0UL);
  }
  return PendInternal(lock, posted, timeout);
}

int CountingCondition::Posted() const
{
  boost::mutex::scoped_lock lock(mutex);
  return posted;
}

int CountingCondition::Outstanding() const
{
  boost::mutex::scoped_lock lock(mutex);
  return outstanding;
}

void CountingCondition::PendInternal(boost::mutex::scoped_lock& lock, int n)
{
  // Moves the units from posted to outstanding before waiting; posted goes negative when more is
  // pended than was posted.
  posted -= n;
  outstanding += n;
  // Every wake-up, spurious or not, checks the count again.
  while (outstanding > 0)
  {
    condition.wait(lock);
  }
}

std::pair<bool, unsigned long> CountingCondition::PendInternal(
    boost::mutex::scoped_lock& lock, int n, boost::posix_time::time_duration const& timeout)
{
  posted -= n;
  outstanding += n;
  // The deadline is fixed once, so wake-ups that find the count still positive do not extend the
  // total wait.
  boost::system_time const deadline = boost::get_system_time() + timeout;
  while (outstanding > 0)
  {
    if (!condition.timed_wait(lock, deadline))
    {
      break;  // the deadline passed; the count is tested once more below
    }
  }
  if (outstanding <= 0)
  {
    return std::make_pair(true, 0UL);
  }
  // The units stay in outstanding, so they are owed to the next pend.
  return std::make_pair(false, static_cast<unsigned long>(outstanding));
}

}  // namespace VoSystem
