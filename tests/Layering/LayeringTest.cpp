// Checks that every library of src/ includes only folders of the libraries it links, directly
// or through the libraries they link. The library table of src/CMakeLists.txt is the
// reference, so a library added there needs no change here. A folder that belongs to no
// library (header-only enumerations not yet given one) may be included from anywhere, and its
// own files are not checked.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>

#include "support/SourceTree.h"
#include "support/TextChecks.h"
#include "support/TempDirectory.h"
#include "support/TestFiles.h"

namespace
{

namespace fs = boost::filesystem;

struct Library
{
  std::vector<std::string> folders;
  std::vector<std::string> links;  // only those that are libraries of the table are followed
};

// The calls vo_add_library(NAME DIRS folder... LINKS target...) of a CMake list file.
std::map<std::string, Library> ReadLibraryTable(std::string const& cmake)
{
  static std::regex const comment("#[^\n]*");
  static std::regex const call("vo_add_library\\s*\\(([^)]*)\\)");
  std::string const text = std::regex_replace(cmake, comment, "");
  std::map<std::string, Library> table;
  for (std::sregex_iterator it(text.begin(), text.end(), call), end; it != end; ++it)
  {
    std::istringstream words((*it)[1].str());
    std::string name;
    words >> name;
    Library& library = table[name];
    std::vector<std::string>* section = nullptr;
    for (std::string word; words >> word;)
    {
      if (word == "DIRS")
      {
        section = &library.folders;
      }
      else if (word == "LINKS")
      {
        section = &library.links;
      }
      else if (section)
      {
        section->push_back(word);
      }
    }
  }
  return table;
}

// The library and every library it links, directly or through others.
std::set<std::string> Reachable(std::map<std::string, Library> const& table,
                                std::string const& name)
{
  std::set<std::string> seen;
  std::vector<std::string> pending{name};
  while (!pending.empty())
  {
    std::string const next = pending.back();
    pending.pop_back();
    auto const found = table.find(next);
    if (found == table.end() || !seen.insert(next).second)
    {
      continue;
    }
    pending.insert(pending.end(), found->second.links.begin(), found->second.links.end());
  }
  return seen;
}

// Libraries that reach themselves through their links: "A -> B -> A" for each such library.
std::vector<std::string> Cycles(std::map<std::string, Library> const& table)
{
  std::vector<std::string> cycles;
  for (auto const& [name, library] : table)
  {
    for (std::string const& link : library.links)
    {
      if (link != name && Reachable(table, link).count(name) != 0)
      {
        cycles.push_back(name + " links " + link + ", which reaches " + name);
      }
    }
  }
  return cycles;
}

bool IsSourceFile(fs::path const& path)
{
  static std::set<std::string> const extensions = {".h", ".hpp", ".cpp", ".cc", ".inl", ".ipp"};
  return fs::is_regular_file(path) && extensions.count(path.extension().string()) != 0;
}

struct Findings
{
  std::vector<std::string> violations;  // "file:line: what is wrong", sorted by file
  int includesChecked = 0;              // quoted includes made from a library's files
};

// Every quoted include of a library's file that names a folder of a library it does not reach.
// Includes resolve as the compiler resolves them: beside the including file first, then from
// the top of the tree.
Findings CheckLayering(fs::path const& top)
{
  Findings findings;
  std::map<std::string, Library> const table =
      ReadLibraryTable(VoTest::ReadFile(top / "CMakeLists.txt"));
  std::map<std::string, std::string> libraryOfFolder;
  for (auto const& [name, library] : table)
  {
    for (std::string const& folder : library.folders)
    {
      auto const [where, added] = libraryOfFolder.emplace(folder, name);
      if (!added && where->second != name)
      {
        findings.violations.push_back("CMakeLists.txt: folder " + folder + " is in both " +
                                      where->second + " and " + name);
      }
    }
  }
  auto const libraryOf = [&](fs::path const& folder) -> std::string
  {
    auto const found = libraryOfFolder.find(folder.generic_string());
    return found == libraryOfFolder.end() ? std::string() : found->second;
  };

  std::vector<fs::path> files;
  for (fs::recursive_directory_iterator it(top), end; it != end; ++it)
  {
    if (IsSourceFile(it->path()))
    {
      files.push_back(it->path().lexically_relative(top));
    }
  }
  std::sort(files.begin(), files.end());

  static std::regex const include("^\\s*#\\s*include\\s*\"([^\"]+)\"");
  for (fs::path const& file : files)
  {
    std::string const from = libraryOf(file.parent_path());
    if (from.empty())
    {
      continue;
    }
    std::set<std::string> const reachable = Reachable(table, from);
    std::istringstream lines(VoTest::ReadFile(top / file));
    int lineNumber = 0;
    for (std::string line; std::getline(lines, line);)
    {
      ++lineNumber;
      std::smatch match;
      if (!std::regex_search(line, match, include))
      {
        continue;
      }
      ++findings.includesChecked;
      fs::path const beside = file.parent_path() / match[1].str();
      fs::path const target =
          (fs::exists(top / beside) ? beside : fs::path(match[1].str())).lexically_normal();
      std::string const to = libraryOf(target.parent_path());
      if (!to.empty() && reachable.count(to) == 0)
      {
        findings.violations.push_back(file.generic_string() + ":" + std::to_string(lineNumber) +
                                      ": " + from + " includes \"" + match[1].str() + "\" of " +
                                      to + ", which it does not link");
      }
    }
  }
  return findings;
}

TEST(LayeringTest, EveryIncludeOfSourceTreeStaysWithinTheLinkedLibraries)
{
  fs::path const top = VoTest::SourcePath("src");
  ASSERT_FALSE(ReadLibraryTable(VoTest::ReadFile(top / "CMakeLists.txt")).empty())
      << "no vo_add_library call read from " << (top / "CMakeLists.txt").string();
  Findings const findings = CheckLayering(top);
  EXPECT_GT(findings.includesChecked, 0) << "no include of a library file read below " << top;
  EXPECT_TRUE(findings.violations.empty())
      << "below " << top << VoTest::IndentedLines(findings.violations);
}

TEST(LayeringTest, LibraryLinksFormNoCycle)
{
  std::map<std::string, Library> const table =
      ReadLibraryTable(VoTest::ReadFile(VoTest::SourcePath("src") + "/CMakeLists.txt"));
  ASSERT_FALSE(table.empty());
  std::vector<std::string> const cycles = Cycles(table);
  EXPECT_TRUE(cycles.empty()) << VoTest::IndentedLines(cycles);
}

TEST(LayeringTest, SelfTestReportsEveryLibraryOnACycle)
{
  std::map<std::string, Library> const table = ReadLibraryTable(
      "vo_add_library(Low DIRS Low LINKS vo::boost)\n"
      "vo_add_library(Mid DIRS Mid LINKS Low Top)\n"
      "vo_add_library(Top DIRS Top LINKS Mid Low)\n"
      "vo_add_library(Side DIRS Side LINKS Low)\n");
  std::vector<std::string> const expected = {"Mid links Top, which reaches Mid",
                                             "Top links Mid, which reaches Top"};
  EXPECT_EQ(expected, Cycles(table));
}

// A small tree with a table of four libraries (Low <- Mid <- Top, and Side <- Low) and a folder
// of no library: only the includes against the links are reported.
TEST(LayeringTest, SelfTestReportsEveryIncludeAgainstTheLinks)
{
  VoTest::TempDirectory directory("vo-layering-");
  fs::path const top = directory.Path();
  VoTest::WriteFile(top / "CMakeLists.txt",
                    "# vo_add_library(Ghost DIRS Loose) in a comment is no library\n"
                    "vo_add_library(Low DIRS Low LINKS vo::boost)\n"
                    "vo_add_library(Mid\n"
                    "  DIRS Mid Mid/Deep\n"
                    "  LINKS Low Threads::Threads)\n"
                    "vo_add_library(Top DIRS Top LINKS Mid)\n"
                    "vo_add_library(Side DIRS Side LINKS Low)\n");
  struct File
  {
    char const* path;
    char const* text;
  };
  File const files[] = {
      {"Low/A.h", "#include <vector>\n#include \"Low/B.h\"\n#include \"Loose/Enum.h\"\n"},
      {"Low/B.h", "// #include \"Top/T.h\" is only a comment\n"},
      {"Low/Up.h", "#pragma once\n\n#include \"Mid/M.h\"\n"},
      {"Low/Relative.cpp", "#include \"../Top/T.h\"\n"},
      {"Mid/M.h", "#include \"Low/A.h\"\n"},
      {"Mid/M.cpp", "#include \"Mid/Deep/D.h\"\n#include \"M.h\"\n"},
      {"Mid/Deep/D.h", "#include \"Mid/M.h\"\n"},
      {"Mid/Deep/D.cpp", "#include \"Mid/Deep/D.h\"\n#include \"Side/S.h\"\n"},
      {"Top/T.h", "#include \"Low/A.h\"\n#include \"Mid/Deep/D.h\"\n"},
      {"Side/S.h", "#include \"Low/A.h\"\n"},
      {"Side/S.cpp", "#include \"Side/S.h\"\n  #  include \"Top/T.h\"\n"},
      {"Loose/Enum.h", "#include \"Top/T.h\"\n"},
  };
  for (File const& file : files)
  {
    VoTest::WriteFile(top / file.path, file.text);
  }

  Findings const findings = CheckLayering(top);
  std::vector<std::string> const expected = {
      "Low/Relative.cpp:1: Low includes \"../Top/T.h\" of Top, which it does not link",
      "Low/Up.h:3: Low includes \"Mid/M.h\" of Mid, which it does not link",
      "Mid/Deep/D.cpp:2: Mid includes \"Side/S.h\" of Side, which it does not link",
      "Side/S.cpp:2: Side includes \"Top/T.h\" of Top, which it does not link",
  };
  EXPECT_EQ(expected, findings.violations) << VoTest::IndentedLines(findings.violations);
  EXPECT_EQ(15, findings.includesChecked);
}

TEST(LayeringTest, SelfTestReportsAFolderListedByTwoLibraries)
{
  VoTest::TempDirectory directory("vo-layering-");
  VoTest::WriteFile(directory / "CMakeLists.txt",
                    "vo_add_library(One DIRS Shared)\nvo_add_library(Two DIRS Shared)\n");
  std::vector<std::string> const expected = {
      "CMakeLists.txt: folder Shared is in both One and Two"};
  EXPECT_EQ(expected, CheckLayering(directory.Path()).violations);
}

}  // namespace
