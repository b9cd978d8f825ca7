// Checks on the documents and messages that tests read back as text, and the edits that make a
// damaged document from a good one.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace VoTest
{

// Positions of the texts in the document, each after the previous; fails on the first missing.
inline void ExpectInOrder(std::string const& text, std::vector<std::string> const& parts)
{
  std::size_t position = 0;
  for (std::string const& part : parts)
  {
    std::size_t const found = text.find(part, position);
    ASSERT_NE(found, std::string::npos) << "\"" << part << "\" missing or out of order in\n"
                                        << text;
    position = found + part.size();
  }
}

// The document with the first (ReplacedFirst) or the last (ReplacedLast) occurrence of a text
// replaced; a failure, and the document as it was, when the text is not in it.
inline std::string ReplacedFirst(std::string text, std::string const& from, std::string const& to)
{
  std::size_t const at = text.find(from);
  EXPECT_NE(std::string::npos, at) << from;
  return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

inline std::string ReplacedLast(std::string text, std::string const& from, std::string const& to)
{
  std::size_t const at = text.rfind(from);
  EXPECT_NE(std::string::npos, at) << from;
  return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// The lines of a finding list, each on a line of its own and indented, for a failure message.
inline std::string IndentedLines(std::vector<std::string> const& lines)
{
  std::string text;
  for (std::string const& line : lines)
  {
    text += "\n  " + line;
  }
  return text;
}

}  // namespace VoTest
