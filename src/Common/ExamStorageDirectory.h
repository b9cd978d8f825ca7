// The accessor of the exam storage tree: under a top directory one directory per exam (its
// number in decimal), and in it one file per repetition of each kind of data,
// <identifier>-Repetition<number>.<format>. It finds an exam's files of one storage
// description, newest repetition first, and hands out the path of the next repetition,
// removing the oldest exam directories when the tree would grow past its size limit.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <boost/filesystem/path.hpp>
#include <boost/noncopyable.hpp>

#include "Common/ProgramOptions.h"

namespace VoRecon
{

class ExamDataStorageInfo;

class ExamStorageDirectory : private boost::noncopyable
{
public:
  enum class RequestStatus : std::int32_t
  {
    Granted = 11,  // the returned path is the file to write
    Refused = 9    // the tree cannot be brought under its limit; the path is empty
  };

  // Orders paths by their last-write time (whole seconds, earlier first), then by name.
  struct WriteTimeSort
  {
    bool operator()(boost::filesystem::path const& a, boost::filesystem::path const& b) const;
  };

  // A limit of 512 MiB until ReadSizeConstraints; no counters.
  ExamStorageDirectory();
  virtual ~ExamStorageDirectory();

  // The exam's files of the description's identifier, highest repetition first (equal
  // numbers by name). With alternative extensions only files whose extension is the
  // description's format or, for each alternative in turn, that alternative remain. Makes
  // the top directory when it is missing.
  std::vector<boost::filesystem::path> FindPotentialFiles(
      ExamDataStorageInfo const& description, std::vector<std::string> const& alternatives);
  // The path of the next repetition file of the description (not created), granted when the
  // tree, after removing old exam directories if need be, stays under its limit.
  std::pair<boost::filesystem::path, RequestStatus> RequestStorage(
      ExamDataStorageInfo const& description);
  // Sets the limit from "VoRecon.MaxExamStorageDirSizeMB".
  void ReadSizeConstraints();

  std::uint64_t MaxSizeBytes() const { return myMaxSizeBytes; }
  void MaxSizeBytes(std::uint64_t bytes) { myMaxSizeBytes = bytes; }
  // The bytes requested for an exam through this accessor.
  std::uint64_t RequestedBytes(std::uint32_t exam) const;

  // Whether a regular file at the path opens for reading.
  bool Exists(boost::filesystem::path const& path) const;
  // Makes the top directory (one level) when nothing exists at its path.
  void EnsureTopDirectory(boost::filesystem::path const& top) const;
  // The regular files (links followed) directly in the directory whose names are
  // <identifier>-Repetition<digits>.<extension>, in lookup order; none when the directory
  // does not exist.
  std::vector<boost::filesystem::path> FindRepetitionFiles(boost::filesystem::path const& directory,
                                                           std::string const& identifier) const;
  // Whether the path's extension is neither the format nor the alternative (each taken with
  // or without its leading dot); an empty one is refused with std::out_of_range.
  bool IsExtensionMismatched(boost::filesystem::path const& path, std::string const& format,
                             std::string const& alternative) const;
  // Removes whole exam directories under the top directory, oldest first, until the stored
  // size and the exam's requested bytes fit the limit. Decides first whether removing them
  // can bring the stored size under the limit, and removes nothing when it cannot. Only
  // directories named by exam numbers take part (never `keep`, never symbolic links).
  // Returns whether the stored size ends under the limit.
  bool CleanupDirectoryIfNecessary(boost::filesystem::path const& top,
                                   boost::filesystem::path const& keep, std::uint32_t exam);

  // The number after the last "Repetition" of the file's stem; 0 when there is none.
  static std::uint32_t FindRepetitionNumber(boost::filesystem::path const& path);
  static bool IsRepetitionAfter(boost::filesystem::path const& a, boost::filesystem::path const& b);
  // The exam number a directory name stands for: decimal digits without leading zeros.
  static bool ParseExamNumber(std::string const& name, std::uint32_t& exam);

  static void InitializeProgramOptions();
  static ProgramOptions::OnceFlag& OptionsInitFlag();

private:
  std::uint64_t myMaxSizeBytes;
  std::map<std::uint32_t, std::map<std::string, std::uint32_t>> myRepetitionCounters;
  std::mutex myMutex;
  std::map<std::uint32_t, std::uint64_t> myRequestedBytes;
};

}  // namespace VoRecon
