// The exception kinds: one class per information tag.
#pragma once

#include <cstddef>
#include <tuple>
#include <type_traits>
#include <utility>

#include <boost/make_shared.hpp>

#include "System/Exceptions/ExceptionBase.h"
#include "System/Exceptions/ExceptionInfo.h"
#include "System/Exceptions/ExceptionTraceEntryBaseT.h"
#include "System/Utilities/CodeLocation.h"

namespace VoSystem
{

namespace Detail
{
struct SplitCoreFlag
{
};
}  // namespace Detail

// An exception of the kind that Info names. Thrown as
//   throw CommonExceptionBaseT<Info>(VO_CODE_LOCATION, "format %d", value, false);
// with up to six message arguments and the core request last.
template <typename Info>
class CommonExceptionBaseT : public ExceptionBase
{
public:
  // A message without arguments.
  CommonExceptionBaseT(CodeLocation const& location, char const* format, bool core)
      : ExceptionBase(location, Info::Name,
                      boost::make_shared<ExceptionTraceEntryBaseT<Info>>(format), core)
  {
  }

  // A message with one to six arguments, followed by the core request.
  template <typename... ArgsAndCore,
            typename = typename std::enable_if<(sizeof...(ArgsAndCore) >= 2)>::type>
  CommonExceptionBaseT(CodeLocation const& location, char const* format,
                       ArgsAndCore const&... argsAndCore)
      : CommonExceptionBaseT(location, Detail::SplitCoreFlag(), format,
                             std::forward_as_tuple(argsAndCore...),
                             std::make_index_sequence<sizeof...(ArgsAndCore) - 1>())
  {
  }

  // The not-implemented kind carries no message.
  template <typename I = Info, typename = typename std::enable_if<
                                   std::is_same<I, NotImplementedExceptionInfo>::value>::type>
  CommonExceptionBaseT(CodeLocation const& location, bool core)
      : ExceptionBase(location, Info::Name, boost::make_shared<ExceptionTraceEntryBaseT<Info>>(""),
                      core)
  {
  }

  ~CommonExceptionBaseT() override {}

private:
  template <typename Tuple, std::size_t... I>
  CommonExceptionBaseT(CodeLocation const& location, Detail::SplitCoreFlag, char const* format,
                       Tuple const& argsAndCore, std::index_sequence<I...>)
      : ExceptionBase(location, Info::Name,
                      boost::make_shared<ExceptionTraceEntryBaseT<Info>>(
                          format, Detail::MessageArgument(std::get<I>(argsAndCore))...),
                      std::get<sizeof...(I)>(argsAndCore))
  {
    static_assert(sizeof...(I) <= 6, "a message takes at most six arguments");
    static_assert(
        std::is_same<
            typename std::decay<typename std::tuple_element<sizeof...(I), Tuple>::type>::type,
            bool>::value,
        "the core request (a bool) comes last, after the message arguments");
  }
};

// The kinds of the system library, each named once for the code that throws or catches it.
typedef CommonExceptionBaseT<DefaultExceptionInfo> DefaultException;
typedef CommonExceptionBaseT<BadCastExceptionInfo> BadCastException;
typedef CommonExceptionBaseT<InvalidArgumentExceptionInfo> InvalidArgumentException;
typedef CommonExceptionBaseT<AssertExceptionInfo> AssertException;
typedef CommonExceptionBaseT<TestExceptionInfo> TestException;
typedef CommonExceptionBaseT<NotImplementedExceptionInfo> NotImplementedException;

}  // namespace VoSystem
