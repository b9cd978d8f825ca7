/*
 * Keeps three process-wide lists, each behind its own mutex: flush records, server-storage records
 * and scan ids, whose last entry is the current scan. AddFlushData tags each record with the
 * current scan id. The summaries divide summed bytes by summed microseconds, which gives MB/s.
 * Records are only ever appended. ServerStorageDataTimer times one step in high-resolution ticks
 * and adds its record, without tracing, when it is destroyed.
 */
#include "Acquisition/Core/PerformanceMonitor.h"

#include <atomic>
#include <limits>

#include <boost/numeric/conversion/cast.hpp>

#include "Acquisition/Core/AcquisitionException.h"
#include "System/Threading/Singleton.h"
#include "System/Utilities/CodeLocation.h"
#include "System/Utilities/HighresTime.h"

namespace VoRecon
{
namespace Acquisition
{

namespace
{

// The largest uint32 value, used as the scan id before any id has been added.
std::uint32_t const NoScanId = std::numeric_limits<std::uint32_t>::max();

std::int64_t WholeMicroseconds(boost::posix_time::time_duration const& duration)
{
  // Integer division truncates: 1500 ns gives 1 us.
  return duration.total_nanoseconds() / 1000;
}

float Microseconds(boost::posix_time::time_duration const& duration)
{
  // Keeps the fraction: 1500 ns gives 1.5 us.
  return static_cast<float>(duration.total_nanoseconds()) / 1000.0f;
}

// The summary line of each kind of server storage, in the order the summary writes them.
struct ServerStorageSummaryRow
{
  ServerStorageData::SsdType type;
  char const* line;
};

// The summary traces one line for each row, in this order, and only for the kinds listed here.
ServerStorageSummaryRow const ServerStorageSummary[] = {
    {ServerStorageData::SsdType::Frames,
     "For ServerStorage/Frames, the average throughput is %f MB/s"},
    {ServerStorageData::SsdType::Controls,
     "For ServerStorage/Controls, the average throughput is %f MB/s"},
    {ServerStorageData::SsdType::Updates,
     "For ServerStorage/Updates, the average throughput is %f MB/s"},
};

}  // namespace

FlushData::FlushData(std::uint64_t memorySize_, std::uint64_t bytesInMemory_,
                     boost::posix_time::time_duration const& msyncDuration_,
                     boost::posix_time::time_duration const& fsyncDuration_,
                     SharedResourceAccessMode accessMode_)
    : memorySize(memorySize_),
      bytesInMemory(bytesInMemory_),
      msyncDuration(msyncDuration_),
      fsyncDuration(fsyncDuration_),
      accessMode(accessMode_)
{
}

FlushDataStorageFormat::FlushDataStorageFormat(std::uint64_t scanId_, FlushData const& data_)
    : scanId(scanId_), data(data_)
{
}

ServerStorageData::ServerStorageData(std::uint64_t size_,
                                     boost::posix_time::time_duration const& duration_,
                                     SsdType type_)
    : size(size_), duration(duration_), type(type_)
{
}

// The scan list starts with NoScanId, so back() in LastScanID always has an element to read.
PerformanceMonitor::PerformanceMonitor()
    : myScanIds(1, NoScanId), myTrace("PerformanceMonitor", 1000)
{
}

boost::shared_ptr<PerformanceMonitor> const& PerformanceMonitor::Instance()
{
  static boost::shared_ptr<PerformanceMonitor> inst_handle;
  static std::atomic<bool> inst_hint(VoSystem::StaticMutex::AtomicInitValue());
  return VoSystem::CreateSingletonOnce(
      inst_handle, inst_hint,
      [] { return boost::shared_ptr<PerformanceMonitor>(new PerformanceMonitor); });
}

void PerformanceMonitor::AddScanID(std::uint32_t scanId)
{
  boost::mutex::scoped_lock lock(myScanLock);
  // Ids are never removed and duplicates are kept; the last one added is the current one.
  myScanIds.push_back(scanId);
}

std::uint32_t PerformanceMonitor::LastScanID() const
{
  boost::mutex::scoped_lock lock(myScanLock);
  return myScanIds.back();
}

void PerformanceMonitor::AddFlushData(FlushData const& data, bool log)
{
  // LastScanID takes and releases myScanLock before myFlushLock is taken, so here the two locks
  // are never held together.
  FlushDataStorageFormat const record(LastScanID(), data);
  {
    boost::mutex::scoped_lock lock(myFlushLock);
    myFlushRecords.push_back(record);
  }
  if (log)
  {
    // The durations are traced as whole microseconds, truncated.
    myTrace.Buffer().Trace(VoSystem::TraceLevel::Info, VO_CODE_LOCATION,
                           "ScanID, %i, Memory Size, %i, Bytes in Memory, %i, MsyncDuration in "
                           "us, %i, FsyncDuration in us, %i, Access Mode, %i",
                           record.scanId, record.data.memorySize, record.data.bytesInMemory,
                           WholeMicroseconds(record.data.msyncDuration),
                           WholeMicroseconds(record.data.fsyncDuration),
                           static_cast<unsigned int>(record.data.accessMode));
  }
}

void PerformanceMonitor::AddServerStorageData(ServerStorageData const& data, bool log)
{
  {
    boost::mutex::scoped_lock lock(myServerLock);
    myServerRecords.push_back(data);
  }
  if (log)
  {
    myTrace.Buffer().Trace(VoSystem::TraceLevel::Info, VO_CODE_LOCATION,
                           "ServerStorage: Size, %i, Duration, %f, Type, %i", data.size,
                           WholeMicroseconds(data.duration), static_cast<int>(data.type));
  }
}

std::uint32_t PerformanceMonitor::FDSize() const
{
  boost::mutex::scoped_lock lock(myFlushLock);
  // numeric_cast throws when there are more than 4294967295 records.
  return boost::numeric_cast<std::uint32_t>(myFlushRecords.size());
}

FlushData const& PerformanceMonitor::GetLastFlushData() const
{
  boost::mutex::scoped_lock lock(myFlushLock);
  if (myFlushRecords.empty())
  {
    throw AcquisitionException(VO_CODE_LOCATION, "The performance monitor holds no flush record.",
                               false);
  }
  // std::list nodes do not move when later records are appended, and none is ever removed, so the
  // returned reference stays valid while the monitor lives.
  return myFlushRecords.back().data;
}

void PerformanceMonitor::LogLastFlushDataSummary()
{
  boost::mutex::scoped_lock lock(myFlushLock);
  // This takes myScanLock while myFlushLock is held; no method here takes the two in the other
  // order.
  std::uint32_t const scanId = LastScanID();
  std::uint64_t bytes = 0;
  std::uint64_t samples = 0;
  float msyncTime = 0.0f;
  float fsyncTime = 0.0f;
  for (FlushDataStorageFormat const& record : myFlushRecords)
  {
    // A record counts only when it belongs to the current scan, was made in read-write mode and
    // had resident bytes.
    if (record.scanId != scanId || record.data.accessMode != SharedResourceAccessMode::ReadWrite ||
        record.data.bytesInMemory == 0)
    {
      continue;
    }
    bytes += record.data.bytesInMemory;
    ++samples;
    msyncTime += Microseconds(record.data.msyncDuration);
    fsyncTime += Microseconds(record.data.fsyncDuration);
  }
  // A zero total time, as when no record matched, writes no line instead of dividing by zero.
  if (msyncTime > 0.0f)
  {
    // Bytes per microsecond equal megabytes per second: 2,000,000 bytes over 1000 us trace 2000
    // MB/s.
    myTrace.Buffer().Trace(VoSystem::TraceLevel::Info, VO_CODE_LOCATION,
                           "For ScanID, %i, the average Msync throughput is %f MB/s using %i "
                           "samples",
                           scanId, static_cast<float>(bytes) / msyncTime, samples);
  }
  if (fsyncTime > 0.0f)
  {
    myTrace.Buffer().Trace(VoSystem::TraceLevel::Info, VO_CODE_LOCATION,
                           "For ScanID, %i, the average Fsync throughput is %f MB/s using %i "
                           "samples",
                           scanId, static_cast<float>(bytes) / fsyncTime, samples);
  }
}

void PerformanceMonitor::LogLastServerStorageSummary()
{
  boost::mutex::scoped_lock lock(myServerLock);
  // Each kind sums every record of that kind, across all scans, not only the last one.
  for (ServerStorageSummaryRow const& row : ServerStorageSummary)
  {
    std::uint64_t bytes = 0;
    float time = 0.0f;
    for (ServerStorageData const& record : myServerRecords)
    {
      if (record.type == row.type)
      {
        bytes += record.size;
        time += Microseconds(record.duration);
      }
    }
    if (time > 0.0f)
    {
      myTrace.Buffer().Trace(VoSystem::TraceLevel::Info, VO_CODE_LOCATION, row.line,
                             static_cast<float>(bytes) / time);
    }
  }
}

void PerformanceMonitor::LogLastScanSummary()
{
  LogLastFlushDataSummary();
  LogLastServerStorageSummary();
}

// The timer keeps its own reference to the monitor, so the record has a target even in its
// destructor.
ServerStorageDataTimer::ServerStorageDataTimer(ServerStorageData::SsdType type)
    : myDataSize(0),
      myStartTicks(VoSystem::HighresTime::Ticks()),
      myMonitor(PerformanceMonitor::Instance()),
      myType(type)
{
}

ServerStorageDataTimer::~ServerStorageDataTimer()
{
  try
  {
    // The elapsed ticks are converted to a duration by the same HighresTime clock that supplied
    // them.
    unsigned long const elapsed = VoSystem::HighresTime::Ticks() - myStartTicks;
    // log is false, so the destructor adds the record without tracing it.
    myMonitor->AddServerStorageData(
        ServerStorageData(myDataSize, VoSystem::HighresTime::TicksToDuration(elapsed), myType),
        false);
  }
  catch (...)
  {
    // A measurement is not worth an error while the measured step is being left.
  }
}

}  // namespace Acquisition
}  // namespace VoRecon
