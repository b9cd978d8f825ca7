// The message of an exception, as the exception base drives it.
#pragma once

#include <string>

#include "System/Utilities/CodeLocation.h"

namespace VoSystem
{

// Abstract message entry: carries the throw site, prints itself into the what() text and
// records itself in the "Exception" buffer.
class ExceptionTraceEntryBase
{
public:
  virtual ~ExceptionTraceEntryBase();
  // From now on the message carries this location in its trace header.
  virtual void Location(CodeLocation const& location) = 0;
  // Records the message in the "Exception" buffer at level 5.
  virtual void Trace() = 0;
  // Assigns the printed message to text.
  virtual void String(std::string& text) const = 0;
  // Assigns the message alone to text: without the trace header and the kind's error text
  // (here: the whole printed message).
  virtual void Message(std::string& text) const;
};

}  // namespace VoSystem
