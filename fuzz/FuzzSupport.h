// The frame every fuzz harness shares. A harness defines LLVMFuzzerTestOneInput, which hands
// the input to one reader of outside input (through a file where the reader reads files), and
// VoFuzzSeeds, which makes its seed inputs with the system's own writers or the tests'
// generators. `HARNESS -vo_seeds=DIR` writes those seeds into DIR and exits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

// The seed inputs of the harness (defined by each harness).
void VoFuzzSeeds(std::vector<std::string>& seeds);

// libFuzzer's entry points: the input of one run (defined by each harness) and the set-up
// before the first (FuzzSupport.cpp).
extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size);
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace VoFuzz
{

// A directory of this process only, made on first use and removed at exit.
boost::filesystem::path const& WorkDirectory();

// The folder `name` of the work directory, emptied (made if need be); its path.
boost::filesystem::path EmptyDirectory(std::string const& name);

// Writes the bytes as the file `name` of the work directory, replacing it; its path.
boost::filesystem::path WriteFile(std::string const& name, void const* data, std::size_t size);
boost::filesystem::path WriteFile(std::string const& name, std::string const& bytes);

// The whole content of a file ("" when it cannot be read).
std::string ReadFile(boost::filesystem::path const& path);

// Runs the reader on the input. Any exception is the reader refusing the input, which is
// what it should do; crashes, hangs and sanitizer reports are what the fuzzer looks for.
template <class Reader>
void Refusable(Reader&& reader)
{
  try
  {
    reader();
  }
  catch (...)
  {
  }
}

// Takes values from the front of the input, then hands out the rest (libFuzzer's data
// provider takes from the back; this one keeps a seed's layout readable).
class Input
{
public:
  Input(std::uint8_t const* data, std::size_t size) : myData(data), mySize(size) {}

  template <class T>
  T Take()
  {
    T value{};
    std::size_t const n = mySize < sizeof value ? mySize : sizeof value;
    unsigned char* bytes = reinterpret_cast<unsigned char*>(&value);
    for (std::size_t i = 0; i < n; ++i)
    {
      bytes[i] = myData[i];
    }
    myData += n;
    mySize -= n;
    return value;
  }
  // A value in [low, high].
  long TakeInRange(long low, long high);
  // A text of at most `limit` bytes, its length first (one byte, or two when limit > 255).
  std::string TakeText(std::size_t limit);
  // `count` bytes (fewer when the input ends).
  std::string TakeBytes(std::size_t count);
  std::string Rest() const { return std::string(reinterpret_cast<char const*>(myData), mySize); }
  std::size_t Remaining() const { return mySize; }

private:
  std::uint8_t const* myData;
  std::size_t mySize;
};

// The counterpart of Input for writing seeds.
class Output
{
public:
  template <class T>
  Output& Put(T const& value)
  {
    myBytes.append(reinterpret_cast<char const*>(&value), sizeof value);
    return *this;
  }
  Output& PutInRange(long value, long low, long high);
  Output& PutText(std::string const& text, std::size_t limit);
  Output& PutBytes(std::string const& bytes)
  {
    myBytes += bytes;
    return *this;
  }
  std::string const& Bytes() const { return myBytes; }

private:
  std::string myBytes;
};

}  // namespace VoFuzz
