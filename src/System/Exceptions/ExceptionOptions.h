// The switch that lets exceptions end the process for a core image.
#pragma once

#include <atomic>

#include <boost/shared_ptr.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/once.hpp>

#include "System/Trace/Trace.h"

namespace VoSystem
{

// One instance per process. Declares "VoSystem.Exceptions.AllowExceptionCores" in the
// option store and answers it for every exception; core images can also be turned off
// for the rest of the process.
class ExceptionOptions
{
public:
  ExceptionOptions(ExceptionOptions const&) = delete;
  ExceptionOptions& operator=(ExceptionOptions const&) = delete;
  ~ExceptionOptions();

  // The one instance, created on the first call; lives until the end of the process.
  static ExceptionOptions* Instance();

  // Declares the switch in the process-wide option store.
  static void InitializeProgramOptions();

  // The switch's current value, read anew on every call; off until the option store is read.
  bool AllowExceptionCoreGeneration() const;

  // Turns core images off for the rest of the process.
  void DisableExceptionCoreGeneration();
  bool CoreGenerationDisabled() const;

  // The handle "ExceptionOptions", for inspection.
  VoSystem::Trace& TraceHandle() { return myTrace; }

private:
  ExceptionOptions();

  VoSystem::Trace myTrace;
  boost::mutex myLock;
  std::atomic<bool> myCoreGenerationDisabled;

  static boost::once_flag ProgramOptionsOnce;
};

}  // namespace VoSystem
