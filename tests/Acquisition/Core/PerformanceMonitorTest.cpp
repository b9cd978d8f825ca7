// The process-wide throughput collector: flush averages of the current scan and server-storage
// averages by kind. The monitor lives for the whole test program, so each test starts a scan
// id of its own.
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include "Acquisition/Core/PerformanceMonitor.h"
#include "support/TraceCapture.h"

namespace
{

using VoRecon::Acquisition::FlushData;
using VoRecon::Acquisition::PerformanceMonitor;
using VoRecon::Acquisition::ServerStorageData;
using VoRecon::Acquisition::ServerStorageDataTimer;
using VoRecon::Acquisition::SharedResourceAccessMode;

boost::posix_time::time_duration Milliseconds(int count)
{
  return boost::posix_time::milliseconds(count);
}

TEST(PerformanceMonitor, FlushAveragesCountTheCurrentScansReadWriteFlushesWithResidentBytes)
{
  PerformanceMonitor& monitor = *PerformanceMonitor::Instance();
  EXPECT_EQ(&monitor, PerformanceMonitor::Instance().get());
  // Made before the scan id: it belongs to the previous scan.
  monitor.AddFlushData(FlushData(4096, 1000000, Milliseconds(9), Milliseconds(9),
                                 SharedResourceAccessMode::ReadWrite),
                       false);
  monitor.AddScanID(7001);
  EXPECT_EQ(7001u, monitor.LastScanID());
  std::uint32_t const before = monitor.FDSize();

  VoTest::TraceCapture const trace(monitor.MonitorTrace().Buffer());
  monitor.AddFlushData(FlushData(4096, 1000000, Milliseconds(1), Milliseconds(2),
                                 SharedResourceAccessMode::ReadWrite),
                       true);
  monitor.AddFlushData(FlushData(4096, 1000000, Milliseconds(3), Milliseconds(6),
                                 SharedResourceAccessMode::ReadWrite),
                       false);
  // Left out: no resident bytes, and a read-only mapping.
  monitor.AddFlushData(
      FlushData(4096, 0, Milliseconds(50), Milliseconds(50), SharedResourceAccessMode::ReadWrite),
      false);
  monitor.AddFlushData(
      FlushData(4096, 500, Milliseconds(50), Milliseconds(50), SharedResourceAccessMode::ReadOnly),
      false);
  EXPECT_EQ(before + 4, monitor.FDSize());
  EXPECT_EQ(SharedResourceAccessMode::ReadOnly, monitor.GetLastFlushData().accessMode);
  monitor.LogLastScanSummary();
  std::vector<std::string> lines = trace.Bodies();
  // Records of other kinds added by other tests may add server-storage lines at the end.
  lines.resize(3);
  EXPECT_EQ((std::vector<std::string>{
                "ScanID, 7001, Memory Size, 4096, Bytes in Memory, 1000000, MsyncDuration in us, "
                "1000, FsyncDuration in us, 2000, Access Mode, 2001",
                "For ScanID, 7001, the average Msync throughput is 500.000000 MB/s using 2 samples",
                "For ScanID, 7001, the average Fsync throughput is 250.000000 MB/s using 2 "
                "samples"}),
            lines);

  // A new scan has no flush records yet: no flush line.
  monitor.AddScanID(7002);
  VoTest::TraceCapture const later(monitor.MonitorTrace().Buffer());
  monitor.LogLastFlushDataSummary();
  EXPECT_TRUE(later.Bodies().empty());
}

TEST(PerformanceMonitor, ServerStorageAveragesByKindAndATimerWithoutSizeAddsTimeOnly)
{
  PerformanceMonitor& monitor = *PerformanceMonitor::Instance();
  VoTest::TraceCapture const trace(monitor.MonitorTrace().Buffer());
  monitor.AddServerStorageData(
      ServerStorageData(2000000, Milliseconds(4), ServerStorageData::SsdType::Controls), true);
  monitor.LogLastServerStorageSummary();
  EXPECT_EQ((std::vector<std::string>{"ServerStorage: Size, 2000000, Duration, 4000, Type, 1",
                                      "For ServerStorage/Controls, the average throughput is "
                                      "500.000000 MB/s"}),
            trace.Bodies());

  {
    ServerStorageDataTimer const timer(ServerStorageData::SsdType::Updates);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  VoTest::TraceCapture const later(monitor.MonitorTrace().Buffer());
  monitor.LogLastServerStorageSummary();
  EXPECT_EQ((std::vector<std::string>{
                "For ServerStorage/Controls, the average throughput is 500.000000 MB/s",
                "For ServerStorage/Updates, the average throughput is 0.000000 MB/s"}),
            later.Bodies());
}

}  // namespace
