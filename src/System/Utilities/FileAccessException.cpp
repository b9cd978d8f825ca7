/*
 * Builds the exception thrown for a missing or unreadable file. Two local helpers turn the reason
 * and file name, and an optional detail, into the trace entry that carries the message. Each
 * constructor passes that entry to ExceptionBase and keeps the reason and the bare name for
 * Reason() and FileName(). ReasonAsString gives the reason's text to both helpers.
 */
#include "System/Utilities/FileAccessException.h"

#include <boost/make_shared.hpp>

#include "System/Exceptions/ExceptionTraceEntryBaseT.h"

namespace VoSystem
{

namespace
{

boost::shared_ptr<ExceptionTraceEntryBase> FileAccessMessage(
    FileAccessException::FileAccessExceptionReason reason, std::string const& fileName)
{
  std::string const reasonText = FileAccessException::ReasonAsString(reason);
  // For FileDoesNotExist and "a.cfg" the message reads "File Access Exception: a.cfg. File Does
  // Not Exist".
  return boost::make_shared<ExceptionTraceEntryBaseT<FileAccessExceptionInfo>>(
      "File Access Exception: %s. %s", fileName, reasonText);
}

boost::shared_ptr<ExceptionTraceEntryBase> FileAccessMessageWithDetail(
    FileAccessException::FileAccessExceptionReason reason, std::string const& fileName,
    std::string const& detail)
{
  std::string const reasonText = FileAccessException::ReasonAsString(reason);
  return boost::make_shared<ExceptionTraceEntryBaseT<FileAccessExceptionInfo>>(
      "File Access Exception: %s. %s. %s", fileName, reasonText, detail);
}

}  // namespace

FileAccessException::FileAccessException(CodeLocation const& location,
                                         FileAccessExceptionReason reason,
                                         std::string const& fileName)
    : ExceptionBase(location, "FileAccessException.", FileAccessMessage(reason, fileName), false),
      myReason(reason),
      myFileName(fileName)
{
}

// The detail goes only into the message; myFileName stays the name alone.
FileAccessException::FileAccessException(CodeLocation const& location,
                                         FileAccessExceptionReason reason,
                                         std::string const& fileName, std::string const& detail)
    : ExceptionBase(location, "FileAccessException.",
                    FileAccessMessageWithDetail(reason, fileName, detail), false),
      myReason(reason),
      myFileName(fileName)
{
}

FileAccessException::~FileAccessException() {}

std::string FileAccessException::ReasonAsString(FileAccessExceptionReason reason)
{
  switch (reason)
  {
    case FileDoesNotExist:
      return "File Does Not Exist";
    case FileCannotBeRead:
      return "File Cannot Be Read";
  }
  // Any value outside the two reasons, such as one cast from another int32, is named "Unknown
  // Error".
  return "Unknown Error";
}

}  // namespace VoSystem
