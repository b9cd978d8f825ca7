// What a recon exception tells: the operation that raised it and its message, as
// "Operation: message", read from the exception's location and its text after the kind's
// prefix. "" when the statement throws nothing; other exception kinds pass through.
#pragma once

#include "support/ExceptionKinds.h"

#include <string>

namespace CoreTest
{

template <class Statement>
std::string ReconMessage(Statement&& statement)
{
  try
  {
    statement();
  }
  catch (VoTest::ReconException const& error)
  {
    std::string const text = error.what();
    std::string const prefix = std::string(VoRecon::ReconExceptionInfo::ErrorString) + " ";
    std::size_t const start = text.find(prefix);
    std::string const message =
        start == std::string::npos ? text : text.substr(start + prefix.size());
    return std::string(error.Location().FunctionName()) + ": " + message;
  }
  return "";
}

}  // namespace CoreTest
