#include "System/Threading/StaticMutex.h"

namespace VoSystem
{

namespace
{
bool const atomicInitValue = false;
bool const atomicSetValue = true;
}  // namespace

boost::recursive_mutex& StaticMutex::Instance()
{
  // Never destroyed: singletons and their handles are released at exit in an order
  // this unit does not control, and a destructor that still takes the mutex must not
  // meet a destroyed one.
  static boost::recursive_mutex* const mutex = new boost::recursive_mutex;
  return *mutex;
}

bool StaticMutex::EnsureCreation()
{
  Instance();
  return true;
}

bool const& StaticMutex::AtomicInitValue()
{
  return atomicInitValue;
}

bool const& StaticMutex::AtomicSetValue()
{
  return atomicSetValue;
}

bool StaticMutex::creationFlag = StaticMutex::EnsureCreation();

}  // namespace VoSystem
