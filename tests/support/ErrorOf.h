// The message of the exception of kind E that a statement throws: tests compare it whole or
// look for the names it must hold.
#pragma once

#include <exception>
#include <string>

namespace VoTest
{

// "" when the statement throws nothing; exceptions of other kinds pass through.
template <class E = std::exception, class Statement>
std::string ErrorOf(Statement&& statement)
{
  try
  {
    statement();
  }
  catch (E const& error)
  {
    return error.what();
  }
  return "";
}

}  // namespace VoTest
