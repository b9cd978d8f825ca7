/*
 * Escapes byte by byte into a new string; an escaped byte grows from one to three characters, so a
 * newline becomes "%0A" and "50%" becomes "50%25".
 */
#include "System/Utilities/PrintableText.h"

#include <cstdio>

namespace VoSystem
{

std::string PrintableText(std::string const& text)
{
  std::string escaped;
  escaped.reserve(text.size());
  for (char const c : text)
  {
    unsigned char const byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f || c == '%')
    {
      char code[4];
      std::snprintf(code, sizeof(code), "%%%02X", byte);
      escaped += code;
      continue;
    }
    escaped += c;
  }
  return escaped;
}

}  // namespace VoSystem
