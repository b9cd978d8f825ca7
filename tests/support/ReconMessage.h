// What a recon exception that a statement throws tells, as the tests compare it: the
// operation that raised it, taken from the exception's location, and its message, the
// exception's text after the kind's prefix.
#pragma once

#include "support/ExceptionKinds.h"

#include <cstddef>
#include <string>

namespace VoTest
{

// How the operation is named: by its function alone, as "File::Function", or not at all.
enum class ReconSite
{
  Function,
  FileAndFunction,
  None
};

// "Operation: message" (the message alone with ReconSite::None); "" when the statement throws
// nothing; other exception kinds pass through.
template <class Statement>
std::string ReconMessage(Statement&& statement, ReconSite site = ReconSite::Function)
{
  try
  {
    statement();
  }
  catch (ReconException const& error)
  {
    std::string const text = error.what();
    std::string const prefix = std::string(VoRecon::ReconExceptionInfo::ErrorString) + " ";
    std::size_t const start = text.find(prefix);
    std::string const message =
        start == std::string::npos ? text : text.substr(start + prefix.size());
    if (site == ReconSite::None)
    {
      return message;
    }
    std::string const function = error.Location().FunctionName();
    std::string const operation = site == ReconSite::FileAndFunction
                                      ? std::string(error.Location().FileName()) + "::" + function
                                      : function;
    return operation + ": " + message;
  }
  return "";
}

}  // namespace VoTest
