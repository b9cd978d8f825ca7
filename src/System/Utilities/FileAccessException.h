// The exception for a missing or unreadable file.
#pragma once

#include <cstdint>
#include <string>

#include "System/Exceptions/ExceptionBase.h"
#include "System/Exceptions/ExceptionInfo.h"
#include "System/Utilities/CodeLocation.h"

namespace VoSystem
{

// Names the file and why it failed; never asks for a core image.
class FileAccessException : public ExceptionBase
{
public:
  enum FileAccessExceptionReason : std::int32_t
  {
    FileDoesNotExist = 0,
    FileCannotBeRead = 1
  };

  FileAccessException(CodeLocation const& location, FileAccessExceptionReason reason,
                      std::string const& fileName);
  // The same, the message followed by ". " and `detail` (where else was looked, what makes
  // the file); FileName() is the file name alone.
  FileAccessException(CodeLocation const& location, FileAccessExceptionReason reason,
                      std::string const& fileName, std::string const& detail);
  ~FileAccessException() override;

  static std::string ReasonAsString(FileAccessExceptionReason reason);

  FileAccessExceptionReason Reason() const { return myReason; }
  std::string const& FileName() const { return myFileName; }

private:
  FileAccessExceptionReason myReason;
  std::string myFileName;
};

}  // namespace VoSystem
