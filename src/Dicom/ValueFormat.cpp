/*
 * Converts between header values and DICOM text. Fixed-width fields are cut at their first NUL,
 * filtered by a FormatMode and trimmed. Numbers and dates go through streams fixed to the classic
 * locale, so the decimal point is always a period. DS values too long for their element are
 * rounded again with fewer significant digits. Cast and Parse read text back and give 0 instead of
 * throwing on bad input.
 */
#include "Dicom/ValueFormat.h"

#include <cmath>
#include <cstring>
#include <iomanip>
#include <locale>
#include <sstream>

#include <boost/date_time/gregorian/gregorian_types.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>

namespace VoDicom
{

namespace
{

// A stream that writes in the classic C locale whatever the global locale is.
std::ostringstream ClassicOutput()
{
  std::ostringstream out;
  // Without this, a global locale with a decimal comma or digit grouping would leak into the DICOM
  // text.
  out.imbue(std::locale::classic());
  return out;
}

bool IsClassicSpace(char c)
{
  // Listed by hand rather than through isspace, so the set does not change with the locale.
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

void Trim(std::string& text)
{
  std::size_t end = text.size();
  while (end > 0 && IsClassicSpace(text[end - 1]))
  {
    --end;
  }
  std::size_t begin = 0;
  while (begin < end && IsClassicSpace(text[begin]))
  {
    ++begin;
  }
  text = text.substr(begin, end - begin);
}

// "e+05" becomes "e5" and "e-05" "e-5": DS allows an unsigned exponent and leading zeros
// only cost digits.
std::string CompactExponent(std::string const& text)
{
  std::size_t const e = text.find_first_of("eE");
  if (e == std::string::npos)
  {
    return text;
  }
  std::size_t digits = e + 1;
  std::string sign;
  if (digits < text.size() && (text[digits] == '+' || text[digits] == '-'))
  {
    sign = text[digits] == '-' ? "-" : "";
    ++digits;
  }
  // Stops one short of the end so that an all-zero exponent keeps one digit: "1e+00" gives "1e0".
  while (digits + 1 < text.size() && text[digits] == '0')
  {
    ++digits;
  }
  return text.substr(0, e + 1) + sign + text.substr(digits);
}

std::string FitDecimalValue(std::string const& value)
{
  // Values that already fit are returned untouched, even with white space around them.
  if (value.size() <= DecimalStringLength)
  {
    return value;
  }
  std::string trimmed = value;
  Trim(trimmed);
  std::istringstream in(trimmed);
  in.imbue(std::locale::classic());
  double number = 0.0;
  in >> number;
  // Anything left after the number, such as a unit or a second number, or an infinite or NaN
  // value, leaves the text as it was.
  if (in.fail() || in.peek() != std::char_traits<char>::eof() || !std::isfinite(number))
  {
    return value;
  }
  // Fewer significant digits until the text fits; one digit always does.
  for (int digits = 17; digits > 0; --digits)
  {
    std::ostringstream out = ClassicOutput();
    // For 123456789012345678, seventeen digits give "1.2345678901234568e+17". The loop goes down
    // until twelve digits give "1.23456789012e+17", which CompactExponent turns into the 16
    // characters "1.23456789012e17".
    out << std::setprecision(digits) << number;
    std::string const text = CompactExponent(out.str());
    if (text.size() <= DecimalStringLength)
    {
      return text;
    }
  }
  return value;
}

}  // namespace

std::string FitDecimalString(std::string const& text)
{
  std::string fitted;
  std::size_t begin = 0;
  while (true)
  {
    std::size_t const end = text.find('\\', begin);
    // An npos end takes the rest of the text. An empty field, as after a trailing backslash,
    // passes through as an empty value, and every separator is kept.
    fitted += FitDecimalValue(text.substr(begin, end == std::string::npos ? end : end - begin));
    if (end == std::string::npos)
    {
      return fitted;
    }
    fitted += '\\';
    begin = end + 1;
  }
}

template <class T>
std::string ToString(T value)
{
  std::ostringstream out = ClassicOutput();
  out << value;
  return out.str();
}

// A float goes through double, so that its text is the one the default stream format gives
// the widened value.
template <>
std::string ToString<float>(float value)
{
  return ToString<double>(static_cast<double>(value));
}

template <>
std::string ToString<unsigned char>(unsigned char value)
{
  // The byte itself, not its number: 65 gives "A".
  return std::string(1, static_cast<char>(value));
}

template <class T>
std::string ToString(T value, int decimals)
{
  std::ostringstream out = ClassicOutput();
  // 2.5 with two decimals gives "2.50".
  out << std::fixed << std::setprecision(decimals) << value;
  return out.str();
}

// The definitions live in this unit, so other units can use only these instantiations.
template std::string ToString<short>(short);
template std::string ToString<unsigned short>(unsigned short);
template std::string ToString<int>(int);
template std::string ToString<unsigned int>(unsigned int);
template std::string ToString<long>(long);
template std::string ToString<double>(double);
template std::string ToString<float>(float, int);
template std::string ToString<double>(double, int);

bool IsPrintable(signed char c)
{
  // Compared as unsigned so that bytes above 127 count as 128..255 rather than negative; 127 and
  // 128..159 are control codes.
  unsigned int const value = static_cast<unsigned char>(c);
  return (value >= 32 && value <= 126) || (value >= 160 && value <= 255);
}

void FormatAscii(std::string& text)
{
  for (char& c : text)
  {
    if (!IsPrintable(c))
    {
      c = ' ';
    }
  }
}

void FormatAsciiNoSlash(std::string& text)
{
  for (char& c : text)
  {
    if (!IsPrintable(c) || c == '\\')
    {
      c = ' ';
    }
  }
}

void StripControlAndSlash(std::string& text)
{
  std::string kept;
  kept.reserve(text.size());
  for (char const c : text)
  {
    // Tab is not among the kept breaks: it is dropped like any other control byte.
    bool const lineBreak = c == '\n' || c == '\f' || c == '\r';
    if ((IsPrintable(c) && c != '\\') || lineBreak)
    {
      kept.push_back(c);
    }
  }
  text.swap(kept);
}

std::string Format(char const* text, unsigned long width)
{
  if (text == nullptr || width == 0)
  {
    return std::string();
  }
  // A field that fills its whole width has no NUL, so memchr is bounded by width and never reads
  // past the field.
  void const* const end = std::memchr(text, '\0', width);
  unsigned long const length =
      end != nullptr ? static_cast<unsigned long>(static_cast<char const*>(end) - text) : width;
  return std::string(text, length);
}

std::string Format(std::string const& text, FormatMode mode)
{
  std::string result = text;
  switch (mode)
  {
    case FormatMode::AsciiNoSlash:
      FormatAsciiNoSlash(result);
      break;
    case FormatMode::StripControlAndSlash:
      StripControlAndSlash(result);
      break;
    case FormatMode::Ascii:
      FormatAscii(result);
      break;
    // TrimOnly and any value outside the enumeration only trim.
    default:
      break;
  }
  Trim(result);
  return result;
}

std::string Format(char const* text, unsigned long width, FormatMode mode)
{
  return Format(Format(text, width), mode);
}

template <class T>
boost::posix_time::ptime ToDateTime(T seconds)
{
  return boost::posix_time::ptime(boost::gregorian::date(1970, 1, 1),
                                  boost::posix_time::seconds(static_cast<long>(seconds)));
}

std::string ToDateString(boost::posix_time::ptime const& time)
{
  boost::gregorian::date const date = time.date();
  std::ostringstream out = ClassicOutput();
  out << std::setfill('0') << std::setw(4) << static_cast<int>(date.year()) << std::setw(2)
      << static_cast<int>(date.month()) << std::setw(2) << static_cast<int>(date.day());
  return out.str();
}

std::string ToTimeString(boost::posix_time::ptime const& time)
{
  boost::posix_time::time_duration const day = time.time_of_day();
  std::ostringstream out = ClassicOutput();
  // Each part is padded to two digits: 9:05:03 gives "090503".
  out << std::setfill('0') << std::setw(2) << day.hours() << std::setw(2) << day.minutes() % 60
      << std::setw(2) << day.seconds() % 60;
  return out.str();
}

template <class T>
std::string ToDateTimeString(T seconds)
{
  boost::posix_time::ptime const time = ToDateTime<T>(seconds);
  return ToDateString(time) + ToTimeString(time);
}

template boost::posix_time::ptime ToDateTime<int>(int);
template std::string ToDateTimeString<int>(int);

template <class T>
T Cast(std::string const& text)
{
  std::istringstream in(text);
  in.imbue(std::locale::classic());
  T value = 0;
  in >> value;
  // fail is set both when no number starts the text and when it is out of range, and either gives
  // 0; "12abc" gives 12.
  if (in.fail() || in.bad())
  {
    return 0;
  }
  return value;
}

template short Cast<short>(std::string const&);
template int Cast<int>(std::string const&);
template float Cast<float>(std::string const&);
template double Cast<double>(std::string const&);

template <class T>
void Parse(std::vector<T>& values, std::string const& text)
{
  std::vector<std::string> fields;
  std::string::size_type start = 0;
  for (;;)
  {
    std::string::size_type const slash = text.find('\\', start);
    if (slash == std::string::npos)
    {
      // The last field is always pushed, so an empty text gives one value of 0, and n backslashes
      // give n + 1 values.
      fields.push_back(text.substr(start));
      break;
    }
    fields.push_back(text.substr(start, slash - start));
    start = slash + 1;
  }
  values.resize(fields.size());
  for (std::size_t i = 0; i < fields.size(); ++i)
  {
    values[i] = Cast<T>(fields[i]);
  }
}

template void Parse<float>(std::vector<float>&, std::string const&);

}  // namespace VoDicom
