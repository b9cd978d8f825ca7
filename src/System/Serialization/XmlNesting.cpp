// The element-nesting check of XML archive text.
#include "System/Serialization/XmlNesting.h"

#include <cstring>
#include <vector>

#include <boost/archive/xml_archive_exception.hpp>
#include <boost/serialization/throw_exception.hpp>

namespace VoSystem
{

namespace
{

bool IsNameEnd(char c)
{
  return c == '>' || c == '/' || c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

[[noreturn]] void Mismatch(std::string const& open)
{
  boost::serialization::throw_exception(boost::archive::xml_archive_exception(
      boost::archive::xml_archive_exception::xml_archive_tag_mismatch, open.c_str()));
}

// The position after `terminator` from `at`, or the end of the text.
std::size_t After(std::string const& text, std::size_t at, char const* terminator)
{
  std::size_t const found = text.find(terminator, at);
  return found == std::string::npos ? text.size() : found + std::strlen(terminator);
}

}  // namespace

void CheckXmlNesting(std::string const& text)
{
  std::vector<std::string> open;
  std::size_t at = text.find('<');
  while (at != std::string::npos && at + 1 < text.size())
  {
    char const next = text[at + 1];
    if (text.compare(at, 4, "<!--") == 0)
    {
      at = After(text, at + 4, "-->");
    }
    else if (text.compare(at, 9, "<![CDATA[") == 0)
    {
      at = After(text, at + 9, "]]>");
    }
    else if (next == '?')
    {
      at = After(text, at + 2, "?>");
    }
    else if (next == '!')
    {
      at = After(text, at + 2, ">");
    }
    else if (next == '/')
    {
      std::size_t end = at + 2;
      while (end < text.size() && !IsNameEnd(text[end]))
      {
        ++end;
      }
      std::string const name = text.substr(at + 2, end - at - 2);
      if (open.empty())
      {
        Mismatch(name);
      }
      if (open.back() != name)
      {
        Mismatch(open.back());
      }
      open.pop_back();
      at = After(text, end, ">");
    }
    else
    {
      std::size_t end = at + 1;
      while (end < text.size() && !IsNameEnd(text[end]))
      {
        ++end;
      }
      std::string const name = text.substr(at + 1, end - at - 1);
      // The rest of the tag: attribute values are quoted and may hold '>' or '/'.
      char quote = 0;
      while (end < text.size() && (quote != 0 || text[end] != '>'))
      {
        char const c = text[end];
        if (quote != 0)
        {
          quote = c == quote ? 0 : quote;
        }
        else if (c == '"' || c == '\'')
        {
          quote = c;
        }
        ++end;
      }
      bool const selfClosing = end < text.size() && end > at && text[end - 1] == '/';
      if (!selfClosing)
      {
        open.push_back(name);
      }
      at = end < text.size() ? end + 1 : text.size();
    }
    at = text.find('<', at);
  }
}

}  // namespace VoSystem
