// The exception a control source throws for a header value out of range; constructing it
// also sends a system-log record naming the parameter and the value.
#pragma once

#include <string>

#include "System/Exceptions/ExceptionBase.h"
#include "System/Utilities/CodeLocation.h"

namespace VoRecon
{
namespace Control
{

// The error string of the exception's message entry.
struct InvalidParamExceptionErrorString
{
  static constexpr char const* const Name = "InvalidParam.";
  static constexpr char const* const ErrorString = "InvalidParam.";
};

class InvalidParamException : public VoSystem::ExceptionBase
{
public:
  InvalidParamException(VoSystem::CodeLocation const& location, std::string const& name,
                        short value);
  InvalidParamException(VoSystem::CodeLocation const& location, std::string const& name, int value);
  InvalidParamException(VoSystem::CodeLocation const& location, std::string const& name,
                        float value);
  InvalidParamException(VoSystem::CodeLocation const& location, std::string const& name,
                        std::string const& description);
  ~InvalidParamException() override;
};

}  // namespace Control
}  // namespace VoRecon
