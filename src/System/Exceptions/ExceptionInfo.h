// The tags that name the exception kinds of the system library.
#pragma once

#include "System/Utilities/DataSourceException.h"

namespace VoSystem
{

// Each tag gives the kind's name (recorded in the "Exception" buffer) and its error text
// (printed before the message, followed by one space).

struct DefaultExceptionInfo
{
  static constexpr char const* const Name = "Exception";
  static constexpr char const* const ErrorString = "BaseException Error: ";
};

struct BadCastExceptionInfo
{
  static constexpr char const* const Name = "BadCastException";
  static constexpr char const* const ErrorString = "BadCastException: ";
};

struct InvalidArgumentExceptionInfo
{
  static constexpr char const* const Name = "InvalidArgumentException";
  static constexpr char const* const ErrorString = "InvalidArgumentException: ";
};

struct NotImplementedExceptionInfo
{
  static constexpr char const* const Name = "NotImplementedException";
  static constexpr char const* const ErrorString = "This method is not implemented";
};

struct AssertExceptionInfo
{
  static constexpr char const* const Name = "Assert";
  static constexpr char const* const ErrorString = "Assert Failed";
};

struct TestExceptionInfo
{
  static constexpr char const* const Name = "TestError";
  static constexpr char const* const ErrorString = "Test Failed";
};

// The message entry of FileAccessException; that class passes its own name.
struct FileAccessExceptionInfo
{
  static constexpr char const* const ErrorString = "FileAccessException.";
};

}  // namespace VoSystem
