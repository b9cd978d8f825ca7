// The checked conversion of a raw-header value to the type its reader needs. A value outside
// that type's range is refused with a message that names the scan's file, the header field and
// the value found, as the overflow kind of Boost's numeric conversion that it replaces.
#pragma once

#include <limits>
#include <string>
#include <type_traits>
#include <utility>

#include <boost/filesystem/path.hpp>
#include <boost/numeric/conversion/cast.hpp>

namespace VoRecon
{
namespace Legacy
{

class RvDownloadData;

// Boost's negative_overflow or positive_overflow (so that a caller catching the conversion's
// kinds still sees them) whose text names the file, the field and the value.
template <class Overflow>
class HeaderValueOverflow : public Overflow
{
public:
  explicit HeaderValueOverflow(std::string message) : myMessage(std::move(message)) {}
  char const* what() const noexcept override { return myMessage.c_str(); }

private:
  std::string myMessage;
};

namespace HeaderValueDetails
{

// "Raw header of [<file>] has bad format: <field> is <value>, outside <lowest> to <highest>."
// ("Raw header has bad format: ..." when the file is not known).
std::string HeaderValueMessage(boost::filesystem::path const& file, std::string const& field,
                               std::string const& value, std::string const& range);

boost::filesystem::path const& HeaderValueFile(RvDownloadData const& data);

std::string HeaderValueFloatText(double value);

template <class Value>
std::string HeaderValueText(Value value)
{
  if constexpr (std::is_floating_point<Value>::value)
  {
    return HeaderValueFloatText(static_cast<double>(value));
  }
  else if constexpr (std::is_signed<Value>::value)
  {
    return std::to_string(static_cast<long long>(value));
  }
  else
  {
    return std::to_string(static_cast<unsigned long long>(value));
  }
}

template <class T>
std::string HeaderValueRange()
{
  return HeaderValueText(std::numeric_limits<T>::lowest()) + " to " +
         HeaderValueText(std::numeric_limits<T>::max());
}

}  // namespace HeaderValueDetails

// `value`, read from the header of `file` (or derived from its fields, as `field` says),
// converted to T as boost::numeric_cast converts it. Out of T's range: HeaderValueOverflow of
// negative_overflow (below) or positive_overflow (above). The field's text (a literal or a
// string) is only read on failure: frame reads call this for every view.
template <class T, class Value, class Field>
T HeaderValue(boost::filesystem::path const& file, Value value, Field const& field)
{
  try
  {
    return boost::numeric_cast<T>(value);
  }
  catch (boost::numeric::negative_overflow const&)
  {
    throw HeaderValueOverflow<boost::numeric::negative_overflow>(
        HeaderValueDetails::HeaderValueMessage(file, field,
                                               HeaderValueDetails::HeaderValueText(value),
                                               HeaderValueDetails::HeaderValueRange<T>()));
  }
  catch (boost::numeric::positive_overflow const&)
  {
    throw HeaderValueOverflow<boost::numeric::positive_overflow>(
        HeaderValueDetails::HeaderValueMessage(file, field,
                                               HeaderValueDetails::HeaderValueText(value),
                                               HeaderValueDetails::HeaderValueRange<T>()));
  }
}

// The same for the header that `data` holds, read from its SourceFile().
template <class T, class Value, class Field>
T HeaderValue(RvDownloadData const& data, Value value, Field const& field)
{
  return HeaderValue<T>(HeaderValueDetails::HeaderValueFile(data), value, field);
}

// The receive channel count of the header, stop_rcv - start_rcv + 1 of rdb_hdr_dab[0], as T
// (instantiated for unsigned short, the width every reader of the count takes).
template <class T>
T HeaderChannelCount(RvDownloadData const& data);

}  // namespace Legacy
}  // namespace VoRecon
