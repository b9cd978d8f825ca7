// The setting of the EPI application tests: a private directory that is the input and output
// application-data directory, synthetic scans written into it, standard output captured, and
// the outside readers (bart, the system Python) run on the files the pipelines write.
#pragma once

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "Common/Path.h"
#include "support/ChildProcess.h"
#include "support/Pfile/SyntheticEpiScan.h"
#include "support/TempDirectory.h"

namespace EpiAppTest
{

// Replaces the buffer of std::cout for one scope and keeps what was written.
class CapturedOutput
{
public:
  CapturedOutput() : myFormer(std::cout.rdbuf(myText.rdbuf())) {}
  ~CapturedOutput() { std::cout.rdbuf(myFormer); }
  std::string Text() const { return myText.str(); }

private:
  std::ostringstream myText;
  std::streambuf* myFormer;
};

// The lines of a text that begin with the prefix (the trace printer writes to the same
// stream at any time).
inline std::vector<std::string> Lines(std::string const& text, std::string const& prefix)
{
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
  {
    if (line.compare(0, prefix.size(), prefix) == 0)
    {
      lines.push_back(line);
    }
  }
  return lines;
}

inline VoTest::ProcessResult Bart(std::vector<std::string> arguments)
{
  arguments.insert(arguments.begin(), "/usr/bin/bart");
  return VoTest::RunProgram(arguments, 120);
}

class EpiAppFixture : public testing::Test
{
protected:
  void SetUp() override
  {
    VoRecon::Path::Initialize();
    VoRecon::Path::InputAppData(myDir.Path(), VoSystem::SetPathOption::NoCheck);
    VoRecon::Path::OutputAppData(myDir.Path(), VoSystem::SetPathOption::NoCheck);
  }

  boost::filesystem::path const& Dir() const { return myDir.Path(); }
  boost::filesystem::path Cfls() const { return myDir.Path() / "cfls"; }

  VoTest::TempDirectory myDir{"vo-epi-app-"};
};

}  // namespace EpiAppTest
