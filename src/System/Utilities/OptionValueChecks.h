// Reading an unsigned short option from its text. Boost 1.74's conversion of long digit strings
// to unsigned short multiplies past the range of int while it checks for overflow; the value
// is read here instead: decimal digits only, at most 65535. Include this header wherever an
// option of that type is declared, so that every declaration reads it the same way.
#pragma once

#include <string>
#include <vector>

#include <boost/any.hpp>
#include <boost/program_options/errors.hpp>
#include <boost/program_options/value_semantic.hpp>

namespace boost
{

// Found through the value store's namespace, and preferred to the library's template.
inline void validate(boost::any& value, std::vector<std::string> const& tokens, unsigned short*,
                     int)
{
  program_options::validators::check_first_occurrence(value);
  std::string const& text = program_options::validators::get_single_string(tokens);
  std::size_t const first = text.find_first_not_of('0');
  std::string const digits = first == std::string::npos ? "0" : text.substr(first);
  bool valid = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos &&
               digits.size() <= 5;
  unsigned long const number = valid ? std::stoul(digits) : 0;
  if (!valid || number > 65535)
  {
    boost::throw_exception(program_options::invalid_option_value(text));
  }
  value = boost::any(static_cast<unsigned short>(number));
}

}  // namespace boost
