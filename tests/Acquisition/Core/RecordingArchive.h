// An archive in memory for the tests of the writing side: it keeps the segments and storage
// descriptions saved into it, and can be switched off or made to fail its saves the way the
// scan archive does (a failed save switches it off, nothing is thrown).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <boost/thread/mutex.hpp>

#include "Common/AcquisitionStorage.h"
#include "System/Utilities/ByteBuffer.h"

namespace VoTest
{

class RecordingArchive : public VoRecon::AcquisitionArchive
{
public:
  bool IsEnabled() const override
  {
    boost::mutex::scoped_lock lock(myMutex);
    return myEnabled;
  }

  void SaveAcquisitionSegment(void const* data, unsigned long size,
                              boost::filesystem::path const& segment) override
  {
    boost::mutex::scoped_lock lock(myMutex);
    ++mySaves;
    if (!myEnabled)
    {
      return;
    }
    if (myFailSaves || mySegments.count(segment.string()) != 0)
    {
      myEnabled = false;
      return;
    }
    unsigned char const* const bytes = static_cast<unsigned char const*>(data);
    mySegments[segment.string()].assign(bytes, bytes + size);
  }

  void SaveAcquisitionStorage(boost::shared_ptr<VoRecon::AcquisitionStorage const> const& storage,
                              bool) override
  {
    std::string const document = VoRecon::AcquisitionStorage::WriteDocument(
        boost::const_pointer_cast<VoRecon::AcquisitionStorage>(storage));
    boost::mutex::scoped_lock lock(myMutex);
    if (!myEnabled)
    {
      return;
    }
    if (myFailSaves)
    {
      myEnabled = false;
      return;
    }
    myDocuments.push_back(document);
  }

  boost::shared_ptr<VoRecon::AcquisitionStorage> LoadAcquisitionStorage() override
  {
    boost::mutex::scoped_lock lock(myMutex);
    if (myDocuments.empty())
    {
      throw std::runtime_error("no storage description was saved");
    }
    return VoRecon::AcquisitionStorage::ReadDocument(myDocuments.back());
  }

  // Holds the segments it kept whatever maximumBytes says.
  void LoadAcquisitionSegment(boost::filesystem::path const& segment, VoSystem::ByteBuffer& buffer,
                              std::uint64_t) override
  {
    boost::mutex::scoped_lock lock(myMutex);
    std::vector<unsigned char> const& bytes = mySegments.at(segment.string());
    buffer.Reset(bytes.size());
    std::copy(bytes.begin(), bytes.end(), buffer.Data());
  }

  void RemoveAcquisitionSegment(boost::filesystem::path const& segment) override
  {
    boost::mutex::scoped_lock lock(myMutex);
    mySegments.erase(segment.string());
  }

  void Enabled(bool enabled)
  {
    boost::mutex::scoped_lock lock(myMutex);
    myEnabled = enabled;
  }

  // Every later save fails (and switches the archive off).
  void FailSaves()
  {
    boost::mutex::scoped_lock lock(myMutex);
    myFailSaves = true;
  }

  // Save calls, also those skipped or failed.
  int Saves() const
  {
    boost::mutex::scoped_lock lock(myMutex);
    return mySaves;
  }

  std::map<std::string, std::vector<unsigned char>> Segments() const
  {
    boost::mutex::scoped_lock lock(myMutex);
    return mySegments;
  }

  std::vector<std::string> Documents() const
  {
    boost::mutex::scoped_lock lock(myMutex);
    return myDocuments;
  }

private:
  mutable boost::mutex myMutex;
  bool myEnabled = true;
  bool myFailSaves = false;
  int mySaves = 0;
  std::map<std::string, std::vector<unsigned char>> mySegments;
  std::vector<std::string> myDocuments;
};

}  // namespace VoTest
