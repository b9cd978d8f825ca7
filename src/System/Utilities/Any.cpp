// The type-erased value: holders of the basic kinds, text and JSON forms, the registry of
// holder export keys.
#include "System/Utilities/Any.h"
#include "System/Utilities/AnySerialization.h"

#include "System/Exceptions/CommonExceptionBaseT.h"
#include "System/Utilities/CodeLocation.h"

#include <json/value.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <sstream>

namespace VoSystem
{

AnyException::AnyException(std::string const& message) : myMessage(message) {}

AnyException::~AnyException() {}

char const* AnyException::what() const noexcept
{
  return myMessage.c_str();
}

Any::HolderBase::~HolderBase() {}

Any::Any() {}

Any::Any(char const* text) : myHolder(boost::make_shared<Holder<std::string>>(std::string(text))) {}

// The source's holder is cloned rather than shared, so writing through As<T>() on one Any never
// shows in the other; an empty source leaves this value empty.
Any::Any(Any const& other)
{
  if (other.myHolder)
  {
    myHolder = other.myHolder->Clone();
  }
}

// The copy is made before anything changes, so if cloning throws, this value keeps its old holder.
// The swap then hands the old holder to the temporary, which frees it on return.
Any& Any::operator=(Any const& other)
{
  if (this != &other)
  {
    Any copy(other);
    Swap(copy);
  }
  return *this;
}

Any::~Any() {}

Any& Any::Swap(Any& other)
{
  myHolder.swap(other.myHolder);
  return *this;
}

// The name comes from typeid(T).name(), so its spelling depends on the compiler. Two values of the
// same kind always give the same name.
std::string Any::HeldTypeName() const
{
  return myHolder ? myHolder->ValueTypeName() : std::string();
}

std::string Any::AsString() const
{
  return myHolder ? myHolder->AsString() : std::string();
}

void Any::WriteToJson(std::string const& key, Json::Value& json) const
{
  if (myHolder)
  {
    myHolder->WriteToJson(key, json);
  }
}

void Any::ThrowEmpty()
{
  throw AnyException("Cannot cast Any without a value.");
}

// The message names both the held kind and the requested kind. Both names come from typeid, so a
// mismatch such as int against long shows as two different names.
void Any::ThrowMismatch(char const* requested) const
{
  std::ostringstream message;
  message << "Trying to cast Any of real type " << HeldTypeName() << " to incorrect type "
          << requested;
  throw AnyException(message.str());
}

namespace Details
{

// With boolalpha, a bool prints as "true" or "false". A char or unsigned char is inserted as the
// character itself, so a held 'A' prints "A" and not 65.
template <class T, class Enable>
std::string AnyPrinter<T, Enable>::Run(T const& value)
{
  std::ostringstream stream;
  if (!std::is_same<T, std::string>::value)
  {
    stream << std::boolalpha;
  }
  // float goes through double, as the stream inserts it anyway.
  stream << value;
  return stream.str();
}

// These are the twelve kinds that IsAnyPrintable accepts. A kind added there also needs a line
// here and in the WriteValue list below, or linking fails.
template struct AnyPrinter<bool>;
template struct AnyPrinter<char>;
template struct AnyPrinter<unsigned char>;
template struct AnyPrinter<short>;
template struct AnyPrinter<unsigned short>;
template struct AnyPrinter<int>;
template struct AnyPrinter<unsigned int>;
template struct AnyPrinter<long>;
template struct AnyPrinter<unsigned long>;
template struct AnyPrinter<float>;
template struct AnyPrinter<double>;
template struct AnyPrinter<std::string>;

}  // namespace Details

namespace JsonSupport
{

namespace
{
Json::Value ToJson(bool value)
{
  return Json::Value(value);
}
// Unlike the text form, the character kinds become JSON integers, so a held 'A' is written as 65.
Json::Value ToJson(char value)
{
  return Json::Value(static_cast<Json::Int>(value));
}
Json::Value ToJson(unsigned char value)
{
  return Json::Value(static_cast<Json::Int>(value));
}
Json::Value ToJson(short value)
{
  return Json::Value(static_cast<Json::Int>(value));
}
Json::Value ToJson(unsigned short value)
{
  return Json::Value(static_cast<Json::Int>(value));
}
Json::Value ToJson(int value)
{
  return Json::Value(static_cast<Json::Int>(value));
}
Json::Value ToJson(unsigned int value)
{
  return Json::Value(static_cast<Json::UInt>(value));
}
// long and unsigned long go through the 64-bit JSON kinds, so a value such as 5000000000 keeps its
// full width.
Json::Value ToJson(long value)
{
  return Json::Value(static_cast<Json::Int64>(value));
}
Json::Value ToJson(unsigned long value)
{
  return Json::Value(static_cast<Json::UInt64>(value));
}
Json::Value ToJson(float value)
{
  return Json::Value(static_cast<double>(value));
}
Json::Value ToJson(double value)
{
  return Json::Value(value);
}
Json::Value ToJson(std::string const& value)
{
  return Json::Value(value);
}
}  // namespace

template <class T>
void WriteValue(std::string const& key, T value, Json::Value& json)
{
  // An existing member under the same key is replaced. A null json becomes an object on this first
  // member.
  json[key] = ToJson(value);
}

template void WriteValue<bool>(std::string const&, bool, Json::Value&);
template void WriteValue<char>(std::string const&, char, Json::Value&);
template void WriteValue<unsigned char>(std::string const&, unsigned char, Json::Value&);
template void WriteValue<short>(std::string const&, short, Json::Value&);
template void WriteValue<unsigned short>(std::string const&, unsigned short, Json::Value&);
template void WriteValue<int>(std::string const&, int, Json::Value&);
template void WriteValue<unsigned int>(std::string const&, unsigned int, Json::Value&);
template void WriteValue<long>(std::string const&, long, Json::Value&);
template void WriteValue<unsigned long>(std::string const&, unsigned long, Json::Value&);
template void WriteValue<float>(std::string const&, float, Json::Value&);
template void WriteValue<double>(std::string const&, double, Json::Value&);
template void WriteValue<std::string>(std::string const&, std::string, Json::Value&);

}  // namespace JsonSupport

// The signed char and vector holders have no text or JSON form: their AsString gives "Unknown" and
// their WriteToJson writes nothing.
template class Any::Holder<bool>;
template class Any::Holder<char>;
template class Any::Holder<unsigned char>;
template class Any::Holder<signed char>;
template class Any::Holder<short>;
template class Any::Holder<unsigned short>;
template class Any::Holder<int>;
template class Any::Holder<unsigned int>;
template class Any::Holder<long>;
template class Any::Holder<unsigned long>;
template class Any::Holder<float>;
template class Any::Holder<double>;
template class Any::Holder<std::string>;
template class Any::Holder<std::vector<char>>;
template class Any::Holder<std::vector<unsigned char>>;
template class Any::Holder<std::vector<short>>;
template class Any::Holder<std::vector<unsigned short>>;
template class Any::Holder<std::vector<int>>;
template class Any::Holder<std::vector<unsigned int>>;
template class Any::Holder<std::vector<long>>;
template class Any::Holder<std::vector<unsigned long>>;
template class Any::Holder<std::vector<float>>;
template class Any::Holder<std::vector<double>>;
template class Any::Holder<std::vector<std::string>>;

// As a function-local static, the table is built on first use. So recorders running during other
// units' static initialisation find it ready, whatever order the units start in.
std::vector<AnyHolderKey>& AnyHolderKeys()
{
  // Filled during static initialisation only, read afterwards.
  static std::vector<AnyHolderKey> keys;
  return keys;
}

// Each recorder appends one entry and nothing checks for repeats, so a kind recorded twice appears
// twice.
AnyHolderKeyRecorder::AnyHolderKeyRecorder(std::type_info const& type, char const* key, bool binary)
{
  AnyHolderKeys().push_back(AnyHolderKey{std::type_index(type), key, binary});
}

namespace AnyDetail
{

// Each thread has its own budget, so concurrent loads do not share a limit. The maximum value
// means no limit outside a value buffer.
std::size_t& ValueBufferBudget()
{
  thread_local std::size_t budget = std::numeric_limits<std::size_t>::max();
  return budget;
}

void CheckStoredCount(std::size_t count, std::size_t elementBytes, char const* what)
{
  std::size_t const budget = ValueBufferBudget();
  // Dividing the budget avoids overflowing count times elementBytes. For example, with a budget of
  // 100 and 8-byte elements, 12 elements pass (96 bytes) and 13 fail. A zero element size always
  // throws.
  if (elementBytes == 0 || count > budget / elementBytes)
  {
    throw CommonExceptionBaseT<DefaultExceptionInfo>(
        VO_CODE_LOCATION, "Stored %s size %lu does not fit the %lu bytes of its archive.",
        std::string(what), static_cast<unsigned long>(count), static_cast<unsigned long>(budget),
        false);
  }
}

std::string FloatingText(float value)
{
  char text[64];
  // Nine significant digits for float and seventeen for double are enough for strtof or strtod to
  // give back the same value when parsing the text.
  std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
  return text;
}

std::string FloatingText(double value)
{
  char text[64];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

namespace
{
template <class F, class Parse>
void ParseWith(std::string const& text, F& value, Parse parse)
{
  char const* begin = text.c_str();
  char* end = nullptr;
  errno = 0;
  // strtof and strtod skip leading blanks themselves; end marks the first character they could not
  // use.
  F const parsed = parse(begin, &end);
  // Leading and trailing blanks are tolerated as the stream reader tolerates them.
  while (end != nullptr && *end != '\0' &&
         (*end == ' ' || *end == '\n' || *end == '\t' || *end == '\r'))
  {
    ++end;
  }
  // The text must be consumed entirely once trailing blanks are skipped. So "1.5 " is accepted,
  // while "1.5x", "x" and the empty text throw.
  if (end == begin || end == nullptr || *end != '\0' || text.empty())
  {
    throw CommonExceptionBaseT<DefaultExceptionInfo>(
        VO_CODE_LOCATION, "Stored floating-point text \"%s\" is not a number.", text, false);
  }
  // The target is assigned only after the checks pass, so a failed parse leaves it unchanged.
  value = parsed;
}
}  // namespace

void ParseFloating(std::string const& text, float& value)
{
  // strtof rounds the text straight to float, instead of parsing to double and narrowing
  // afterwards.
  ParseWith(text, value, [](char const* b, char** e) { return std::strtof(b, e); });
}

void ParseFloating(std::string const& text, double& value)
{
  ParseWith(text, value, [](char const* b, char** e) { return std::strtod(b, e); });
}

}  // namespace AnyDetail

}  // namespace VoSystem
