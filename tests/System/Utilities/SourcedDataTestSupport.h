#pragma once
// Helpers of the sourced-value tests: a temporary directory, file writers with an explicit
// last-write time, and small concrete file sources.

#include <atomic>
#include <ctime>
#include <fstream>
#include <ios>
#include <sstream>
#include <stdexcept>
#include <string>

#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>

#include "support/TempDirectory.h"
#include "System/Utilities/FileSource.h"

namespace VoSystemTest
{

using SourcedTemporaryDirectory = VoTest::TempDirectory;

// A fixed point in time, so that tests never depend on the clock or on sleeping.
constexpr std::time_t BaseWriteTime = 1700000000;

// Writes the file and sets its last-write time.
inline void WriteFileAt(const boost::filesystem::path& path, const std::string& content,
                        std::time_t writeTime)
{
  {
    std::ofstream file(path.string().c_str(), std::ios::binary | std::ios::trunc);
    file << content;
  }
  boost::filesystem::last_write_time(path, writeTime);
}

// Reads a whole text file into a std::string holder and counts its fills. On request the
// next fill writes part of a value and then fails, as a parser does on a damaged file.
class TextFileSource : public VoSystem::FileSource
{
public:
  using VoSystem::FileSource::FileSource;

  std::ios_base::openmode GetFileOpenMode() const override { return std::ios_base::in; }

  std::atomic<int> fills{0};
  bool failNextFill = false;
  // Set when two fills of this source ever ran at the same time.
  std::atomic<bool> overlapped{false};

protected:
  void FillValue(ValueCarrierBase& carrier, std::ifstream& file) override
  {
    std::string& value = carrier.As<std::string>().Value();
    ++fills;
    if (++inFill_ > 1)
    {
      overlapped = true;
    }
    struct Leave
    {
      std::atomic<int>& count;
      ~Leave() { --count; }
    } const leave{inFill_};
    if (failNextFill)
    {
      failNextFill = false;
      value = "partial";
      throw std::runtime_error("fill failed part-way");
    }
    std::ostringstream text;
    text << file.rdbuf();
    value = text.str();
  }

private:
  std::atomic<int> inFill_{0};
};

// A text source that stands in "default" for a missing file.
class DefaultingTextFileSource : public TextFileSource
{
public:
  using TextFileSource::TextFileSource;

  int defaultFills = 0;

protected:
  void DoDefaultFill(ValueCarrierBase& carrier) override
  {
    ++defaultFills;
    carrier.As<std::string>().Value() = "default";
  }
};

}  // namespace VoSystemTest
