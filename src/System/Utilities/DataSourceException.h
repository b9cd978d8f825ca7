// The exception kind of sourced data and their data sources.
#pragma once

namespace VoSystem
{

template <typename Info>
class CommonExceptionBaseT;

// Tag of the data-source exception kind.
struct DataSourceExceptionInfo
{
  static constexpr char const* const Name = "DataSourceException";
  static constexpr char const* const ErrorString = "DataSourceException: ";
};

using DataSourceException = CommonExceptionBaseT<DataSourceExceptionInfo>;

}  // namespace VoSystem
