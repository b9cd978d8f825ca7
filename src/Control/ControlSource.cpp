/*
 * Implements the base control source's defaults: initialization keeps nothing, and a realtime
 * update always throws. Each instance binds to one trace channel shared across the process, which
 * is created on the first call to OurTrace.
 */
#include "Control/ControlSource.h"

#include <atomic>

#include "Common/ReconException.h"
#include "System/Exceptions/CommonExceptionBaseT.h"
#include "System/Threading/StaticMutex.h"
#include "System/Utilities/CodeLocation.h"

namespace VoRecon
{
namespace Control
{

// Every source holds the same shared channel. Constructing the first source creates it.
ControlSource::ControlSource() : myTrace(OurTrace()) {}

ControlSource::~ControlSource() = default;

void ControlSource::Initialize(boost::shared_ptr<VoRecon::DownloadData const> const&) {}

void ControlSource::UpdateProcessingControl(ProcessingControl&, RealtimeUpdate&) const
{
  throw VoSystem::CommonExceptionBaseT<ReconExceptionInfo>(
      VO_CODE_LOCATION,
      "UpdateProcessingControl called for a ProcessingControl that doesn't support updates!", true);
}

boost::shared_ptr<VoSystem::Trace> const& ControlSource::OurTrace()
{
  static std::atomic<bool> created(false);
  static boost::shared_ptr<VoSystem::Trace> trace;
  // This is a double-checked creation. The acquire load skips the lock once the channel exists.
  // The relaxed recheck under the process-wide mutex keeps two first callers from each making a
  // channel.
  if (!created.load(std::memory_order_acquire))
  {
    boost::recursive_mutex::scoped_lock lock(VoSystem::StaticMutex::Instance());
    if (!created.load(std::memory_order_relaxed))
    {
      trace = boost::make_shared<VoSystem::Trace>("ControlSource", 500);
      // The flag is published only after the assignment, so a reader that sees true through the
      // acquire load also sees the channel.
      created.store(true, std::memory_order_release);
    }
  }
  return trace;
}

void ControlSource::ThrowAllocationFailure(std::string const& name)
{
  throw VoSystem::CommonExceptionBaseT<VoSystem::DefaultExceptionInfo>(
      VO_CODE_LOCATION, "ControlSource cannot allocate space for Param with name %s.", name, true);
}

}  // namespace Control
}  // namespace VoRecon
