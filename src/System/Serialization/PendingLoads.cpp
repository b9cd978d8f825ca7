// The per-thread records of objects that input archives made and are filling.
#include "System/Serialization/PendingLoads.h"

#include <exception>
#include <utility>
#include <vector>

namespace VoSystem
{

namespace
{

std::size_t const theNoRecord = static_cast<std::size_t>(-1);

enum class LoadState
{
  Loading,
  Finished,
  Ended
};

struct Made
{
  void* object;
  void (*destroy)(void*);
  LoadState state;
  bool claimed;
};

// In the order the archive made them. Loads nest: outside every scope, a record whose load
// is over is the last one and goes at once; within a scope records stay until it closes.
struct Records
{
  std::vector<Made> made;
  int scopes = 0;

  void DropFinished()
  {
    while (scopes == 0 && !made.empty() && made.back().state != LoadState::Loading)
    {
      made.pop_back();
    }
  }
};

Records& ThreadRecords()
{
  thread_local Records records;
  return records;
}

}  // namespace

void PendingLoads::Record(void* object, void (*destroy)(void*))
{
  ThreadRecords().made.push_back(Made{object, destroy, LoadState::Loading, false});
}

bool PendingLoads::Recorded(void const* object)
{
  for (Made const& made : ThreadRecords().made)
  {
    if (made.object == object && made.state == LoadState::Loading)
    {
      return true;
    }
  }
  return false;
}

PendingLoads::OwnLoad::OwnLoad(void const* object)
    : myRecord(theNoRecord), myExceptions(std::uncaught_exceptions())
{
  std::vector<Made>& made = ThreadRecords().made;
  for (std::size_t i = made.size(); i-- > 0;)
  {
    if (made[i].object == object && made[i].state == LoadState::Loading)
    {
      if (!made[i].claimed)
      {
        made[i].claimed = true;
        myRecord = i;
      }
      break;
    }
  }
}

PendingLoads::OwnLoad::~OwnLoad()
{
  if (myRecord == theNoRecord)
  {
    return;
  }
  Records& records = ThreadRecords();
  Made& record = records.made[myRecord];
  if (std::uncaught_exceptions() > myExceptions)
  {
    record.state = LoadState::Ended;
    record.destroy(record.object);
  }
  else
  {
    record.state = LoadState::Finished;
  }
  records.DropFinished();
}

PendingLoads::Scope::Scope(std::function<bool()> handedOver)
    : myHandedOver(std::move(handedOver)),
      myStart(ThreadRecords().made.size()),
      myExceptions(std::uncaught_exceptions())
{
  ++ThreadRecords().scopes;
}

PendingLoads::Scope::~Scope()
{
  Records& records = ThreadRecords();
  --records.scopes;
  if (std::uncaught_exceptions() > myExceptions && myStart < records.made.size() &&
      records.made[myStart].state == LoadState::Finished && !myHandedOver())
  {
    records.made[myStart].destroy(records.made[myStart].object);
  }
  records.made.resize(myStart);
  records.DropFinished();
}

}  // namespace VoSystem
