// The process-wide registry of study UIDs per study number and series UIDs per pair of study
// and series number, so that every image of one study or series made in a run shares them.
#pragma once

#include <map>
#include <string>

#include <boost/thread/mutex.hpp>

namespace VoDicom
{

// Every operation holds the manager's mutex for its whole run, also while a missing UID is
// made; the lock order is therefore this mutex before the UID time counter's.
class UIDManager
{
public:
  // The process's one manager, made on the first call.
  static UIDManager& Instance();

  // The registered UID, made and registered first when there is none. The reference stays
  // valid until Clear; callers copy the text at once.
  std::string const& StudyUID(int studyNumber);
  std::string const& SeriesUID(int studyNumber, int seriesNumber);

  // Register a UID, replacing any earlier one.
  void StudyUID(int studyNumber, std::string const& uid);
  void SeriesUID(int studyNumber, int seriesNumber, std::string const& uid);

  void Clear();

  UIDManager(UIDManager const&) = delete;
  UIDManager& operator=(UIDManager const&) = delete;

private:
  UIDManager();

  boost::mutex myMutex;
  std::map<int, std::string> myStudies;
  std::map<int, std::map<int, std::string>> mySeries;
};

}  // namespace VoDicom
