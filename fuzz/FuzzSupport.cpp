// The shared frame of the fuzz harnesses: the work directory, the seed writer and the
// settings every harness runs with.
#include "FuzzSupport.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

#include <H5Cpp.h>

#include <boost/filesystem.hpp>

#include "System/Utilities/ProgramOptions.h"

namespace fs = boost::filesystem;

namespace VoFuzz
{

namespace
{

void RemoveWorkDirectory()
{
  boost::system::error_code ignored;
  fs::remove_all(WorkDirectory(), ignored);
}

}  // namespace

fs::path const& WorkDirectory()
{
  // Never destroyed: the removal at exit runs after the destructors of statics made later than
  // its registration, and would otherwise read a path already gone.
  static fs::path const* const directory = []
  {
    auto* const made =
        new fs::path(fs::temp_directory_path() / ("vo-fuzz-" + std::to_string(::getpid()) + "-" +
                                                  fs::unique_path("%%%%%%").string()));
    fs::create_directories(*made);
    std::atexit(RemoveWorkDirectory);
    return made;
  }();
  return *directory;
}

fs::path EmptyDirectory(std::string const& name)
{
  fs::path const directory = WorkDirectory() / name;
  boost::system::error_code ignored;
  fs::remove_all(directory, ignored);
  fs::create_directories(directory);
  return directory;
}

fs::path WriteFile(std::string const& name, void const* data, std::size_t size)
{
  fs::path const path = WorkDirectory() / name;
  std::ofstream out(path.string(), std::ios::binary | std::ios::trunc);
  out.write(static_cast<char const*>(data), static_cast<std::streamsize>(size));
  return path;
}

fs::path WriteFile(std::string const& name, std::string const& bytes)
{
  return WriteFile(name, bytes.data(), bytes.size());
}

std::string ReadFile(fs::path const& path)
{
  std::ifstream in(path.string(), std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

long Input::TakeInRange(long low, long high)
{
  std::uint32_t const raw = Take<std::uint32_t>();
  unsigned long const span = static_cast<unsigned long>(high - low) + 1;
  return low + static_cast<long>(raw % span);
}

std::string Input::TakeText(std::size_t limit)
{
  std::size_t length = limit > 255 ? Take<std::uint16_t>() : Take<std::uint8_t>();
  length = length > limit ? length % (limit + 1) : length;
  return TakeBytes(length);
}

std::string Input::TakeBytes(std::size_t count)
{
  std::size_t const n = count < mySize ? count : mySize;
  std::string bytes(reinterpret_cast<char const*>(myData), n);
  myData += n;
  mySize -= n;
  return bytes;
}

Output& Output::PutInRange(long value, long low, long high)
{
  return Put(static_cast<std::uint32_t>(value - low));
}

Output& Output::PutText(std::string const& text, std::size_t limit)
{
  if (limit > 255)
  {
    Put(static_cast<std::uint16_t>(text.size()));
  }
  else
  {
    Put(static_cast<std::uint8_t>(text.size()));
  }
  return PutBytes(text);
}

}  // namespace VoFuzz

// Before libFuzzer reads its flags: the option store set up, the seed writer, a quiet HDF5
// library and no trace lines on standard output.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
  H5::Exception::dontPrint();
  // As a program's entry does before anything reads an option.
  char const* const programName[] = {(*argv)[0]};
  VoSystem::ProgramOptions().SetupCommandLine(1, programName);
  char const* const flag = "-vo_seeds=";
  for (int i = 1; i < *argc; ++i)
  {
    char const* argument = (*argv)[i];
    if (std::strncmp(argument, flag, std::strlen(flag)) != 0)
    {
      continue;
    }
    fs::path const directory(argument + std::strlen(flag));
    fs::create_directories(directory);
    std::vector<std::string> seeds;
    VoFuzzSeeds(seeds);
    for (std::size_t s = 0; s < seeds.size(); ++s)
    {
      std::ofstream out((directory / ("seed-" + std::to_string(s))).string(),
                        std::ios::binary | std::ios::trunc);
      out.write(seeds[s].data(), static_cast<std::streamsize>(seeds[s].size()));
    }
    std::cout << "wrote " << seeds.size() << " seeds into " << directory.string() << std::endl;
    std::exit(seeds.empty() ? 1 : 0);
  }
  // The trace lines of every input would swamp the fuzzer's log and slow it down; a fault's
  // report stands on its own (VO_FUZZ_TRACE=1 keeps them, to follow a regression input).
  if (std::getenv("VO_FUZZ_TRACE") == nullptr)
  {
    std::cout.rdbuf(nullptr);
  }
  return 0;
}
