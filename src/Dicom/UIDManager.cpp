/*
 * Keeps each study and series UID in a map behind one mutex. The getters look a number up and make
 * and store a UID only when it is missing, the setters overwrite, and Clear empties both maps.
 * Instance hands out the one shared manager.
 */
#include "Dicom/UIDManager.h"

#include <atomic>

#include <boost/shared_ptr.hpp>

#include "Dicom/UID.h"
#include "System/Threading/Singleton.h"

namespace VoDicom
{

UIDManager::UIDManager() = default;

UIDManager& UIDManager::Instance()
{
  static boost::shared_ptr<UIDManager> handle;
  static std::atomic<bool> hint(VoSystem::StaticMutex::AtomicInitValue());
  return *VoSystem::CreateSingletonOnce(
      handle, hint, [] { return boost::shared_ptr<UIDManager>(new UIDManager); });
}

std::string const& UIDManager::StudyUID(int studyNumber)
{
  boost::mutex::scoped_lock lock(myMutex);
  auto found = myStudies.find(studyNumber);
  if (found == myStudies.end())
  {
    // Reached only for a new number, so a registered UID is never replaced here; when UID::Create
    // throws, nothing is inserted and the scoped lock still releases the mutex.
    found = myStudies.emplace(studyNumber, UID::Create(UID::Type::Study)).first;
  }
  return found->second;
}

std::string const& UIDManager::SeriesUID(int studyNumber, int seriesNumber)
{
  boost::mutex::scoped_lock lock(myMutex);
  // operator[] adds an empty inner map for a study number not seen before, and that map stays even
  // if Create then throws.
  std::map<int, std::string>& study = mySeries[studyNumber];
  auto found = study.find(seriesNumber);
  if (found == study.end())
  {
    found = study.emplace(seriesNumber, UID::Create(UID::Type::Series)).first;
  }
  return found->second;
}

void UIDManager::StudyUID(int studyNumber, std::string const& uid)
{
  boost::mutex::scoped_lock lock(myMutex);
  myStudies[studyNumber] = uid;
}

void UIDManager::SeriesUID(int studyNumber, int seriesNumber, std::string const& uid)
{
  boost::mutex::scoped_lock lock(myMutex);
  mySeries[studyNumber][seriesNumber] = uid;
}

void UIDManager::Clear()
{
  boost::mutex::scoped_lock lock(myMutex);
  myStudies.clear();
  mySeries.clear();
}

}  // namespace VoDicom
