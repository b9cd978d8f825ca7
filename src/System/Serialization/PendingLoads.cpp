// The per-thread records of objects that input archives are still filling.
#include "System/Serialization/PendingLoads.h"

#include <utility>
#include <vector>

namespace VoSystem
{

namespace
{

struct Pending
{
  void* object;
  void (*destroy)(void*);
};

struct Records
{
  std::vector<Pending> objects;
  int scopes = 0;
};

Records& ThreadRecords()
{
  thread_local Records records;
  return records;
}

}  // namespace

void PendingLoads::Record(void* object, void (*destroy)(void*))
{
  Records& records = ThreadRecords();
  if (records.scopes > 0)
  {
    records.objects.push_back(Pending{object, destroy});
  }
}

PendingLoads::Scope::Scope() : myDepth(ThreadRecords().objects.size()), myKept(false)
{
  ++ThreadRecords().scopes;
}

PendingLoads::Scope::~Scope()
{
  Records& records = ThreadRecords();
  --records.scopes;
  if (myKept || records.objects.size() == myDepth)
  {
    records.objects.resize(myDepth);
    return;
  }
  // The first object made in the scope is the one the scope's load was filling: unfinished,
  // owned by nobody. Later ones may be finished and already owned by a member of the first,
  // which releases them as it goes; they are not destroyed twice.
  Pending const first = records.objects[myDepth];
  records.objects.resize(myDepth);
  first.destroy(first.object);
}

void PendingLoads::Scope::Keep()
{
  myKept = true;
}

}  // namespace VoSystem
