#include "System/Threading/ThreadID.h"

#include "System/Threading/ThreadNameLookup.h"

#include <sstream>

namespace VoSystem
{

ThreadID::ThreadID() : threadId(), nameResolved(false), numberResolved(false), name(), number(0) {}

ThreadID::ThreadID(boost::thread::id const& id)
    : threadId(id), nameResolved(false), numberResolved(false), name(), number(0)
{
}

ThreadID ThreadID::ThisThread()
{
  return ThreadID(boost::this_thread::get_id());
}

void ThreadID::Clear()
{
  threadId = boost::thread::id();
  nameResolved = false;
  numberResolved = false;
  name.clear();
  number = 0;
}

void ThreadID::Reset(boost::thread::id const& id, bool initialize)
{
  Clear();
  threadId = id;
  if (initialize)
  {
    Initialize();
  }
}

void ThreadID::ResetToThisThread(bool initialize)
{
  Reset(boost::this_thread::get_id(), initialize);
}

void ThreadID::Initialize() const
{
  if (nameResolved)
  {
    return;
  }
  // Keep the registry alive for the lookup even if it is released at exit meanwhile.
  boost::shared_ptr<ThreadNameLookup> const registry = ThreadNameLookup::Instance();
  name = registry ? registry->Lookup(threadId) : std::string("Unknown");
  nameResolved = true;
}

void ThreadID::InitializeNumber() const
{
  if (numberResolved)
  {
    return;
  }
  // The thread library writes a real id as its native handle in hexadecimal and the
  // empty id as "{Not-any-thread}", which does not read back as a number.
  std::stringstream text;
  text << std::hex << threadId;
  unsigned long value = 0;
  if (text >> value)
  {
    number = value;
  }
  numberResolved = true;
}

std::string const& ThreadID::Name() const
{
  Initialize();
  return name;
}

unsigned long ThreadID::Number() const
{
  InitializeNumber();
  return number;
}

}  // namespace VoSystem
