/*
 * Turns a captured failure into message text by rethrowing it and catching it; the handlers are
 * tried in order, so the system's exceptions are matched before std::exception.
 */
#include "System/Archive/FailureText.h"

#include <H5Cpp.h>

#include "System/Exceptions/ExceptionBase.h"

namespace VoSystem
{

std::string FailureText(std::exception_ptr const& failure)
{
  if (!failure)
  {
    return std::string();
  }
  try
  {
    std::rethrow_exception(failure);
  }
  catch (ExceptionBase const& error)
  {
    return error.Message();
  }
  catch (std::exception const& error)
  {
    return error.what();
  }
  catch (H5::Exception const& error)
  {
    return error.getFuncName() + ": " + error.getDetailMsg();
  }
  catch (...)
  {
    return "an unknown error";
  }
}

}  // namespace VoSystem
