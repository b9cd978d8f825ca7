// The process-wide collector of the throughput measurements taken while an acquisition is
// written: flushes of memory-mapped segment files, tagged with the current scan id, and
// server-storage timings by kind of data. A storage that closes asks for the summary of the
// last scan. Records stay for the life of the process.
#pragma once

#include <cstdint>
#include <list>

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/mutex.hpp>

#include "Acquisition/Core/SharedResourceModes.h"
#include "System/Trace/Trace.h"

namespace VoRecon
{
namespace Acquisition
{

// One flush of a mapped file: the mapping's size, its bytes resident before the flush, and
// the time the two sync steps took.
struct FlushData
{
  FlushData(std::uint64_t memorySize, std::uint64_t bytesInMemory,
            boost::posix_time::time_duration const& msyncDuration,
            boost::posix_time::time_duration const& fsyncDuration,
            SharedResourceAccessMode accessMode);

  std::uint64_t memorySize;
  std::uint64_t bytesInMemory;
  boost::posix_time::time_duration msyncDuration;
  boost::posix_time::time_duration fsyncDuration;
  SharedResourceAccessMode accessMode;
};

// A stored flush record: the scan id current when it was added, then the flush.
struct FlushDataStorageFormat
{
  FlushDataStorageFormat(std::uint64_t scanId, FlushData const& data);

  std::uint64_t scanId;
  FlushData data;
};

// One server-storage measurement: bytes stored, the time it took and the kind of data.
struct ServerStorageData
{
  enum class SsdType : int
  {
    Frames = 0,
    Controls = 1,
    Updates = 2
  };

  ServerStorageData(std::uint64_t size, boost::posix_time::time_duration const& duration,
                    SsdType type);

  std::uint64_t size;
  boost::posix_time::time_duration duration;
  SsdType type;
};

class PerformanceMonitor : private boost::noncopyable
{
public:
  // The process-wide monitor, created on first use.
  static boost::shared_ptr<PerformanceMonitor> const& Instance();

  // Makes the id current; later flush records carry it.
  void AddScanID(std::uint32_t scanId);
  // The current scan id; 4294967295 until one is added.
  std::uint32_t LastScanID() const;

  void AddFlushData(FlushData const& data, bool log);
  void AddServerStorageData(ServerStorageData const& data, bool log);

  std::uint32_t FDSize() const;
  // The last flush record's data; throws the acquisition exception when there is none.
  FlushData const& GetLastFlushData() const;

  // Average msync and fsync throughput of the current scan's read-write flushes.
  void LogLastFlushDataSummary();
  // Average throughput of each kind of server storage, over every record.
  void LogLastServerStorageSummary();
  // Both summaries, as a storage writes them when it closes.
  void LogLastScanSummary();

  // "PerformanceMonitor", where the records and summaries are traced.
  VoSystem::Trace const& MonitorTrace() const { return myTrace; }

private:
  PerformanceMonitor();

  mutable boost::mutex myFlushLock;
  std::list<FlushDataStorageFormat> myFlushRecords;
  mutable boost::mutex myServerLock;
  std::list<ServerStorageData> myServerRecords;
  mutable boost::mutex myScanLock;
  std::list<std::uint32_t> myScanIds;
  VoSystem::Trace myTrace;
};

// Measures one server-storage step from its construction to its end and adds the record to
// the monitor when it goes.
class ServerStorageDataTimer : private boost::noncopyable
{
public:
  explicit ServerStorageDataTimer(ServerStorageData::SsdType type);
  ~ServerStorageDataTimer();

  // The bytes to report.
  void DataSize(std::uint64_t size) { myDataSize = size; }

private:
  std::uint64_t myDataSize;
  unsigned long myStartTicks;
  boost::shared_ptr<PerformanceMonitor> myMonitor;
  ServerStorageData::SsdType myType;
};

}  // namespace Acquisition
}  // namespace VoRecon
