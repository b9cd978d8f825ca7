// Outside programs run by the tests (readers such as h5py under the system Python): started
// with an argument vector, never through a shell, with their output captured.
#pragma once

#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

namespace VoTest
{

struct ProcessResult
{
  int exitCode;           // -1 when the program could not be started or did not exit normally
  std::string output;     // standard output and standard error, interleaved
  int signal = 0;         // the signal that ended the program, 0 when it exited
  bool timedOut = false;  // killed because it still ran after the last guard
};

// Runs the program named by the first argument (a path; PATH is not searched) to its end. A
// program still running after the last guard (support/Waiting.h) hangs: it is killed.
ProcessResult RunProgram(std::vector<std::string> arguments);

// Runs a Python script under the system Python (which has h5py, numpy and pydicom), or under
// the interpreter named by VO_TEST_PYTHON; the arguments arrive as sys.argv[1:].
ProcessResult RunPython(std::string const& script, std::vector<std::string> const& arguments);

// The XXH3-128 digest of the file as xxHash's own tool prints it (`xxhsum -H2`), 32 hexadecimal
// digits; the tool's output where it fails.
std::string XxhsumDigest(boost::filesystem::path const& file);

// The command line that runs the command as user and group 65534 without supplementary groups
// (setpriv; the test runs as root), for RunProgram or a BackgroundProcess. The sanitizers'
// settings of this process go with it, with each suppression file that they name copied into
// the folder "sanitizer-settings" of `readable`, a directory that user may enter: the checkout
// that holds the originals may lie in a folder that only its owner can enter, and the sanitizer
// runtime stops a program whose suppression file it cannot read before main.
std::vector<std::string> AsAnotherUser(std::vector<std::string> const& command,
                                       boost::filesystem::path const& readable);

}  // namespace VoTest
