// The message of the exception of kind E that a statement throws: tests compare it whole or
// look for the names it must hold; and whether its throw site asks for a core image.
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

// Whether the throw site of the exception of kind E that a statement throws asks for a core
// image: "core" or "no core", and "" when the statement throws nothing; exceptions of other
// kinds pass through.
template <class E, class Statement>
std::string CoreRequestOf(Statement&& statement)
{
  try
  {
    statement();
  }
  catch (E const& error)
  {
    return error.CoreRequested() ? "core" : "no core";
  }
  return "";
}

// The message of the exception of kind E that a statement throws, without the record fields
// in front of it (kind, thread, times, location): "Recon error occurred: ...". "" when
// nothing is thrown.
template <class E, class Statement>
std::string MessageOf(Statement&& statement)
{
  std::string const text = ErrorOf<E>(statement);
  std::size_t position = std::string::npos;
  for (int field = 0; field < 6; ++field)
  {
    position = text.find('|', position == std::string::npos ? 0 : position + 1);
    if (position == std::string::npos)
    {
      return text;
    }
  }
  return position + 2 > text.size() ? text : text.substr(position + 2);
}

}  // namespace VoTest
