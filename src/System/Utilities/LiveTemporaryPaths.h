// The temporary files and folders that the process has made and not yet renamed or removed.
// A process that must end at once, while its threads are still inside their work (a signal
// that the run cannot stop for in time), removes them from here, so that nothing it made
// under a temporary name stays behind.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace VoSystem
{

class LiveTemporaryPaths
{
public:
  // Removes one recorded path; must not throw.
  using Remover = void (*)(std::string const& path);
  // The key of a recorded path; 0 is no record.
  using Key = std::uint64_t;

  // Runs `make`, which creates the file or folder at `path` and returns whether it did, while
  // RemoveAll cannot run, and records the path with its remover when it did. Once RemoveAll has
  // run, `make` is not called: the result is 0 and errno is ECANCELED. Otherwise the key of the
  // record, or 0 when `make` failed (errno as `make` left it).
  static Key Make(std::string const& path, Remover remover, std::function<bool()> const& make);
  // Drops the record (the path was renamed or removed); no-op for 0.
  static void Forget(Key key);

  // Removes every recorded path, the latest first (the files in a folder before the folder),
  // and lets no later Make create anything. Waits at most `bound` for a Make or Forget in
  // progress; false when that did not end in time (then nothing is removed).
  static bool RemoveAll(std::chrono::milliseconds bound);

  // Removes a file (unlink); the remover of temporary files.
  static void RemoveFile(std::string const& path);
};

}  // namespace VoSystem
