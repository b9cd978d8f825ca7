#include "System/Exceptions/ExceptionBase.h"

#include <cstdint>
#include <exception>
#include <iostream>

#include <boost/thread/recursive_mutex.hpp>

#include "System/Exceptions/ExceptionOptions.h"
#include "System/Exceptions/ExceptionTrace.h"
#include "System/Trace/TraceBuffer.h"
#include "System/Trace/TraceLevel.h"

namespace VoSystem
{

namespace
{

// The "Exception" buffer for a new exception. A buffer that cannot be made (for example a
// configuration key of the wrong type) must not replace the exception being made by
// another one: the exception is then made without its first record.
boost::shared_ptr<TraceBuffer> ExceptionBuffer()
{
  try
  {
    return ExceptionTrace::Instance();
  }
  catch (std::exception const& error)
  {
    std::cerr << "The \"Exception\" trace buffer cannot be created: " << error.what() << std::endl;
  }
  return boost::shared_ptr<TraceBuffer>();
}

// Restores the recursion count however the recording steps end.
class RecursionScope
{
public:
  explicit RecursionScope(std::int32_t& count) : myCount(count), myPrevious(count++) {}
  ~RecursionScope() { --myCount; }
  std::int32_t Previous() const { return myPrevious; }

private:
  std::int32_t& myCount;
  std::int32_t myPrevious;
};

}  // namespace

ExceptionBase::ExceptionBase(CodeLocation const& location, char const* name,
                             boost::shared_ptr<ExceptionTraceEntryBase> const& entry, bool core)
    : myExceptionBuffer(ExceptionBuffer()),
      myName(name),
      myLocation(location),
      myEntry(entry),
      myCore(core)
{
  Initialize();
  HandleAction();
}

ExceptionBase::ExceptionBase()
    : myExceptionBuffer(ExceptionBuffer()), myName("Exception"), myCore(false)
{
  Initialize();
  HandleAction();
}

ExceptionBase::~ExceptionBase() {}

char const* ExceptionBase::what() const noexcept
{
  return myWhat.c_str();
}

void ExceptionBase::Initialize()
{
  if (myEntry)
  {
    myEntry->Location(myLocation);
    myEntry->String(myWhat);
    myEntry->Message(myMessage);
  }
}

void ExceptionBase::HandleAction()
{
  // Shared by every exception of the process: recording is serialised across threads, and
  // the recursive mutex lets an exception made during another one's recording on the same
  // thread get through to its one-line report instead of blocking.
  static boost::recursive_mutex mutex;
  static std::int32_t recursionCount = 0;

  boost::recursive_mutex::scoped_lock lock(mutex);
  RecursionScope recursion(recursionCount);

  if (recursion.Previous() != 0)
  {
    std::cerr << "Recursive Exception Occured: " << myName << " Thrown from "
              << myLocation.FileName() << ":" << static_cast<std::uint32_t>(myLocation.LineNumber())
              << " - Reason " << myWhat << std::endl;
    std::cerr.flush();
    std::cout.flush();
    return;
  }

  // Recording must never replace the exception being made: whatever fails here is dropped
  // (an exception of this family has already reported itself on the error stream).
  try
  {
    if (myExceptionBuffer)
    {
      myExceptionBuffer->Trace(TraceLevel::Error, VO_CODE_LOCATION, "%s occurred at %s:%u:%s",
                               myName, myLocation.FileName(),
                               static_cast<std::uint32_t>(myLocation.LineNumber()),
                               myLocation.FunctionName());
    }
    if (myEntry)
    {
      myEntry->Trace();
    }
    ExceptionOptions* options = ExceptionOptions::Instance();
    bool const allow = options->AllowExceptionCoreGeneration();
    if (myCore && allow && !options->CoreGenerationDisabled())
    {
      std::terminate();
    }
  }
  catch (...)
  {
  }
}

}  // namespace VoSystem
