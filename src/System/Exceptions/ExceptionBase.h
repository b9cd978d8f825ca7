// The base of every exception of the system.
#pragma once

#include <exception>
#include <string>

#include <boost/shared_ptr.hpp>

#include "System/Exceptions/ExceptionTraceEntryBase.h"
#include "System/Utilities/CodeLocation.h"

namespace VoSystem
{

class TraceBuffer;

// Does all of an exception's reporting in its constructor, before the throw: makes the
// what() text, records the exception in the "Exception" trace buffer and, when the throw
// site asks for it and core images are allowed, ends the process for a core image.
class ExceptionBase : public std::exception
{
public:
  ExceptionBase(CodeLocation const& location, char const* name,
                boost::shared_ptr<ExceptionTraceEntryBase> const& entry, bool core);
  ExceptionBase();
  ExceptionBase(ExceptionBase const&) = default;
  ExceptionBase& operator=(ExceptionBase const&) = default;
  ~ExceptionBase() override;

  char const* what() const noexcept override;
  // The message alone, without the trace header and the kind's error text: for a reader that
  // puts it after text of its own (what() when the exception has no message entry).
  std::string const& Message() const { return myMessage.empty() ? myWhat : myMessage; }

  // The kind's name ("ReconException", ...).
  char const* Name() const { return myName; }
  // The throw site.
  CodeLocation const& Location() const { return myLocation; }
  // Whether the throw site asked for a core image.
  bool CoreRequested() const { return myCore; }

protected:
  void Initialize();
  void HandleAction();

private:
  boost::shared_ptr<TraceBuffer> myExceptionBuffer;
  char const* myName;
  std::string myWhat;
  std::string myMessage;
  CodeLocation myLocation;
  boost::shared_ptr<ExceptionTraceEntryBase> myEntry;
  bool myCore;
};

}  // namespace VoSystem
