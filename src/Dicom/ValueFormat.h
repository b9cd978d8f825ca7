// Turning header values into DICOM text and DICOM text back into numbers: fixed-width
// header fields cut and cleaned, numbers and time stamps written in the classic C locale,
// and texts read as numbers without ever throwing.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <boost/date_time/posix_time/ptime.hpp>

namespace VoDicom
{

// The cleaning that Format applies before it trims; every other value trims only.
enum class FormatMode : int
{
  Ascii = 1234,                 // non-printable bytes become blanks
  AsciiNoSlash = 2345,          // non-printable bytes and backslashes become blanks
  StripControlAndSlash = 3456,  // both are removed, but LF, FF and CR stay
  TrimOnly = 4567
};

// The decimal (integers) or default stream text (floating point, six significant digits) of
// a value; for unsigned char the one-character text of the byte itself.
template <class T>
std::string ToString(T value);
template <>
std::string ToString<float>(float value);
template <>
std::string ToString<unsigned char>(unsigned char value);

// Fixed notation with exactly `decimals` digits after the point.
template <class T>
std::string ToString(T value, int decimals);

// The longest value a DS (decimal string) element holds.
constexpr std::size_t DecimalStringLength = 16;

// A DS text whose every backslash-separated value fits DecimalStringLength characters: a
// longer value that is a finite number is written again with the most significant digits
// that fit (1234567890.123456 gives 1234567890.12346, an exponent without its plus sign and
// leading zeros); shorter values, and values that are no number, stay as they are.
std::string FitDecimalString(std::string const& text);

// A byte whose unsigned value lies in 32..126 or 160..255.
bool IsPrintable(signed char c);

// In place, same length: non-printable bytes (and for the second, backslashes) become blanks.
void FormatAscii(std::string& text);
void FormatAsciiNoSlash(std::string& text);

// In place: keeps printable bytes that are not backslashes, and LF, FF and CR.
void StripControlAndSlash(std::string& text);

// The bytes of a fixed-width field up to its first NUL, never more than `width` bytes.
std::string Format(char const* text, unsigned long width);

// A copy filtered by the mode, then trimmed of classic white space at both ends.
std::string Format(std::string const& text, FormatMode mode);

// Format(Format(text, width), mode).
std::string Format(char const* text, unsigned long width, FormatMode mode);

// 1970-01-01 00:00:00 plus the given number of seconds, without any time-zone shift.
template <class T>
boost::posix_time::ptime ToDateTime(T seconds);

// YYYYMMDD of the date part.
std::string ToDateString(boost::posix_time::ptime const& time);

// HHMMSS of the time of day, no fraction.
std::string ToTimeString(boost::posix_time::ptime const& time);

// YYYYMMDDHHMMSS of a time stamp in seconds since 1970.
template <class T>
std::string ToDateTimeString(T seconds);

// The number at the start of the text (leading white space skipped, the rest ignored); 0
// when there is none or it does not fit the type.
template <class T>
T Cast(std::string const& text);

// One element per backslash-separated field of the text, each read with Cast.
template <class T>
void Parse(std::vector<T>& values, std::string const& text);

}  // namespace VoDicom
