// The description of one scan as the scanner delivers it: the interface through which the
// control sources, the scan archive and the raw-file reader ask any scanner generation's
// download data for its identification, channels, coil and archive hooks. The base holds no
// data and answers every query with a neutral default.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <boost/enable_shared_from_this.hpp>
#include <boost/noncopyable.hpp>
#include <boost/serialization/access.hpp>
#include <boost/shared_ptr.hpp>

#include "Common/AnonymizationPolicy.h"
#include "Common/ChannelTranslationTable.h"
#include "System/Serialization/PendingLoads.h"
#include "System/Utilities/SafeCast.h"

namespace VoSystem
{
class StructMap;
}

namespace VoRecon
{

class Scan;
class PrepData;

// The raw sample format of acquisition data.
enum class DataSampleType : std::int32_t
{
  Sample16 = 1,
  Sample32 = 2
};

// Bytes of one complex sample; another type throws the reconstruction exception.
unsigned int DataSampleSize(DataSampleType const& type);

class DownloadData : public VoSystem::SafeCast,
                     public boost::enable_shared_from_this<DownloadData>,
                     private boost::noncopyable
{
public:
  DownloadData();
  ~DownloadData() override;

  virtual boost::shared_ptr<Scan> CreateScan(
      boost::shared_ptr<PrepData const> const& prepData) const = 0;
  virtual std::string ScanType() const;
  virtual std::string StudyUID() const;
  virtual std::int64_t ExamNumber() const;
  virtual std::int64_t SeriesNumber() const;
  virtual std::int64_t SequenceNumber() const;
  virtual std::uint16_t ChannelCount() const;
  virtual std::string Coil() const;
  virtual std::string SeriesDescription() const;
  virtual bool EnableScanArchive() const;
  virtual void Anonymize(AnonymizationPolicy const& policy);
  virtual bool SupportsRawDataServer() const;
  virtual boost::shared_ptr<VoSystem::StructMap> StructMap();
  virtual ChannelTranslationTable CTT() const;
  virtual void CTT(ChannelTranslationTable const& table);
  virtual std::vector<std::string> EntryPoints() const;
  virtual void OverrideEntryPoints(std::vector<std::string> const& entryPoints);
  virtual bool ScanDonePacketExpected() const;

  // The base part writes and reads nothing.
  template <class Archive>
  void serialize(Archive&, unsigned int)
  {
    VoSystem::PendingLoads::OwnLoad const ownLoad(this);
  }
};

VO_OWN_LOAD_ENDS_ON_FAILURE(DownloadData)

}  // namespace VoRecon
