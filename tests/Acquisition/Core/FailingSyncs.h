// Makes one of the two sync calls of the segment files fail with an error code while the
// object lives (through the seam of the shared resource), as a failing disk would.
#pragma once

#include <atomic>
#include <cerrno>
#include <cstddef>

#include "Acquisition/Core/SharedResource.h"

namespace VoTest
{

class FailingSyncs
{
public:
  enum class Call
  {
    Msync,
    Fsync
  };

  FailingSyncs(Call call, int code)
  {
    Code().store(code);
    VoRecon::Acquisition::SharedResource::SyncCalls calls =
        VoRecon::Acquisition::SharedResource::SystemSyncCalls();
    if (call == Call::Msync)
    {
      calls.msync = &FailingMsync;
    }
    else
    {
      calls.fsync = &FailingFsync;
    }
    myPrevious = VoRecon::Acquisition::SharedResource::ReplaceSyncCalls(calls);
  }

  ~FailingSyncs() { VoRecon::Acquisition::SharedResource::ReplaceSyncCalls(myPrevious); }

  FailingSyncs(FailingSyncs const&) = delete;
  FailingSyncs& operator=(FailingSyncs const&) = delete;

private:
  static std::atomic<int>& Code()
  {
    static std::atomic<int> code(0);
    return code;
  }

  static int FailingMsync(void*, std::size_t, int)
  {
    errno = Code().load();
    return -1;
  }

  static int FailingFsync(int)
  {
    errno = Code().load();
    return -1;
  }

  VoRecon::Acquisition::SharedResource::SyncCalls myPrevious;
};

}  // namespace VoTest
