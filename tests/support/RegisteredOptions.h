// Option lines ("key=value") in a file of their own, registered with the process-wide option
// store at the application's priority while the object lives.
#pragma once

#include <string>

#include <boost/filesystem.hpp>

#include "support/TempDirectory.h"

namespace VoTest
{

class RegisteredOptions
{
public:
  explicit RegisteredOptions(std::string const& lines);
  ~RegisteredOptions();
  RegisteredOptions(RegisteredOptions const&) = delete;
  RegisteredOptions& operator=(RegisteredOptions const&) = delete;

private:
  TempDirectory myDirectory;
  boost::filesystem::path myPath;
};

}  // namespace VoTest
