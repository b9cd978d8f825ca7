// The digest of a generated 1 GB file (XXH3-128 of every byte, as a ScanArchive's first pass
// records it and its image pass compares it), against the floor measured in the same run:
// reading the same file to its end into one buffer, in 256 KiB and in 1 MiB pieces, the faster
// of the two. From a warm page cache, each timed several times, alternately, the shortest time
// kept; then from the disk (the file's pages dropped from the cache before each read), the
// shortest of three. Prints for each the floor, the digest's time and their ratio, then the
// build.
//
// The file is written into the temporary directory (TMPDIR) and removed at exit.
//   FileDigestBench [--megabytes N]      (N: the file's size, 1024 by default)

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>

#include "BenchBuild.h"
#include "BenchCommandLine.h"
#include "System/Utilities/DescriptorIo.h"
#include "System/Utilities/FileDigest.h"

namespace
{

namespace fs = boost::filesystem;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start)
{
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// A file of `megabytes` MiB of bytes that repeat no block.
void WriteFile(fs::path const& path, std::size_t megabytes)
{
  int const out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (out < 0)
  {
    throw std::runtime_error("cannot write " + path.string());
  }
  std::vector<std::uint64_t> block((1 << 20) / sizeof(std::uint64_t));
  std::uint64_t state = 88172645463325252ull;
  for (std::size_t m = 0; m < megabytes; ++m)
  {
    for (std::uint64_t& word : block)
    {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      word = state;
    }
    if (!VoSystem::WriteAll(out, block.data(), block.size() * sizeof(std::uint64_t)))
    {
      throw std::runtime_error("cannot write " + path.string());
    }
  }
  ::close(out);
}

// Reads the file to its end in pieces of the size, into one buffer; the seconds it took.
double ReadSeconds(fs::path const& path, std::size_t piece)
{
  std::vector<char> buffer(piece);
  Clock::time_point const start = Clock::now();
  int const in = ::open(path.c_str(), O_RDONLY);
  if (in < 0)
  {
    throw std::runtime_error("cannot read " + path.string());
  }
  while (VoSystem::ReadUpTo(in, buffer.data(), buffer.size()) == static_cast<long>(piece))
  {
  }
  ::close(in);
  return Seconds(start);
}

// Drops the file's pages from the page cache, so that the next read comes from the disk.
void DropFromCache(fs::path const& path)
{
  int const file = ::open(path.c_str(), O_RDONLY);
  if (file < 0 || ::fdatasync(file) != 0 || ::posix_fadvise(file, 0, 0, POSIX_FADV_DONTNEED) != 0)
  {
    throw std::runtime_error("cannot drop " + path.string() + " from the page cache");
  }
  ::close(file);
}

constexpr int Repeats = 7;
constexpr int ColdRepeats = 3;

}  // namespace

int main(int argc, char** argv)
{
  std::size_t megabytes = 1024;
  for (int i = 1; i + 1 < argc; ++i)
  {
    if (std::strcmp(argv[i], "--megabytes") == 0)
    {
      megabytes = static_cast<std::size_t>(std::atol(argv[i + 1]));
    }
  }
  VoBench::QuietTrace();
  fs::path const directory = VoBench::TemporaryDirectoryRemovedAtExit("vodigestbench");
  fs::path const file = directory / "file.bin";
  WriteFile(file, megabytes);
  std::printf("file of %.2f GB\n", fs::file_size(file) / 1e9);

  // The first read takes the file into the page cache.
  ReadSeconds(file, 1 << 20);
  double floor = 1e30;
  double digest = 1e30;
  std::string hex;
  for (int repeat = 0; repeat < Repeats; ++repeat)
  {
    floor = std::min({floor, ReadSeconds(file, 256 * 1024), ReadSeconds(file, 1 << 20)});
    Clock::time_point const start = Clock::now();
    hex = VoSystem::FileDigest::OfFile(file).Hex();
    digest = std::min(digest, Seconds(start));
  }
  double coldFloor = 1e30;
  double coldDigest = 1e30;
  for (int repeat = 0; repeat < ColdRepeats; ++repeat)
  {
    DropFromCache(file);
    coldFloor = std::min(coldFloor, ReadSeconds(file, 1 << 20));
    DropFromCache(file);
    Clock::time_point const start = Clock::now();
    VoSystem::FileDigest::OfFile(file);
    coldDigest = std::min(coldDigest, Seconds(start));
  }
  double const gigabytes = fs::file_size(file) / 1e9;
  std::printf("digest %s\n", hex.c_str());
  std::printf(
      "warm: read floor %.3f s (%.2f GB/s), digest %.3f s (%.2f GB/s), each the best of "
      "%d: ratio %.2f\n",
      floor, gigabytes / floor, digest, gigabytes / digest, Repeats, digest / floor);
  std::printf(
      "from the disk: read floor %.3f s (%.2f GB/s), digest %.3f s (%.2f GB/s), each the "
      "best of %d: ratio %.2f\n",
      coldFloor, gigabytes / coldFloor, coldDigest, gigabytes / coldDigest, ColdRepeats,
      coldDigest / coldFloor);
  VoBench::PrintBuild();
  return 0;
}
