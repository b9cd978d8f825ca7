// The named trace buffers of the acquisition storage, each created once per process on first
// use and kept until the process ends.
#pragma once

#include <boost/shared_ptr.hpp>

#include "System/Trace/Trace.h"

namespace VoRecon
{
namespace Acquisition
{

class Trace
{
public:
  Trace() = delete;

  // "ClientStorage", 1000 entries.
  static boost::shared_ptr<VoSystem::Trace> const& ClientStorage();
  // "ServerStorage", 30000 entries.
  static boost::shared_ptr<VoSystem::Trace> const& ServerStorage();
  // "Storage", 1000 entries: storages, blocks and segments made while a document is read.
  static boost::shared_ptr<VoSystem::Trace> const& Storage();
  // "AcquisitionScan", 4000 entries.
  static boost::shared_ptr<VoSystem::Trace> const& Scan();
  // "AcquisitionPrep", 300 entries.
  static boost::shared_ptr<VoSystem::Trace> const& Prep();
  // "ArchiveStorage", 1000 entries: the archive storage with its blocks and segments.
  static boost::shared_ptr<VoSystem::Trace> const& ArchiveStorage();
};

}  // namespace Acquisition
}  // namespace VoRecon
