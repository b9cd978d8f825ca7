// The element-nesting check of XML archive text.
#include "System/Serialization/XmlNesting.h"

#include <cstring>
#include <istream>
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

// The position after `terminator` from `at`, or the end of the text.
std::size_t After(std::string const& text, std::size_t at, char const* terminator)
{
  std::size_t const found = text.find(terminator, at);
  return found == std::string::npos ? text.size() : found + std::strlen(terminator);
}

std::size_t NameEnd(std::string const& text, std::size_t from)
{
  while (from < text.size() && !IsNameEnd(text[from]))
  {
    ++from;
  }
  return from;
}

}  // namespace

XmlNesting::XmlNesting(std::string const& text) : myFault(std::string::npos)
{
  std::vector<std::string> open;
  std::size_t at = text.find('<');
  while (at != std::string::npos && at + 1 < text.size() && Intact())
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
      std::size_t const end = NameEnd(text, at + 2);
      std::string const name = text.substr(at + 2, end - at - 2);
      // As in the archive, the end tag of the outermost object element is not compared: the
      // document's closing root tag may end it.
      std::size_t const outermost = !open.empty() && open.front() == "boost_serialization" ? 2 : 1;
      if (open.empty() || name.size() > LongestName ||
          (open.back() != name && open.size() != outermost))
      {
        myFault = at;
        myOpen = open.empty() ? name : open.back();
        break;
      }
      open.pop_back();
      at = After(text, end, ">");
    }
    else
    {
      std::size_t end = NameEnd(text, at + 1);
      std::string const name = text.substr(at + 1, end - at - 1);
      if (name.size() > LongestName)
      {
        myFault = at;
        myOpen = open.empty() ? name.substr(0, LongestName) : open.back();
        break;
      }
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
      if (end < text.size() && text[end - 1] != '/')
      {
        open.push_back(name);
      }
      at = end < text.size() ? end + 1 : text.size();
    }
    at = text.find('<', at);
  }
  if (Intact())
  {
    myReadable = text;
    return;
  }
  myReadable = text.substr(0, myFault);
}

void XmlNesting::Check() const
{
  if (!Intact())
  {
    ThrowFault();
  }
}

void RequireClosingTag(std::istream& stream, std::string const& document)
{
  // The closing read takes the text up to the next '>'; it fails only when there is none.
  std::streampos const at = stream.tellg();
  if (at < 0 || document.find('>', static_cast<std::size_t>(at)) == std::string::npos)
  {
    boost::serialization::throw_exception(
        boost::archive::archive_exception(boost::archive::archive_exception::input_stream_error));
  }
}

void XmlNesting::ThrowFault() const
{
  boost::serialization::throw_exception(boost::archive::xml_archive_exception(
      boost::archive::xml_archive_exception::xml_archive_tag_mismatch, myOpen.c_str()));
}

}  // namespace VoSystem
