// A realtime update of a running acquisition, identified by its snapshot; the scanner
// generation's own update class derives from it with the changed parameters.
#pragma once

#include <boost/serialization/access.hpp>
#include <boost/serialization/export.hpp>

#include "Common/AcquisitionUpdate.h"

namespace VoRecon
{
namespace Control
{

class RealtimeUpdate : public VoRecon::AcquisitionUpdate
{
public:
  // Snapshot 0: the target of an archive read.
  RealtimeUpdate();
  explicit RealtimeUpdate(unsigned int snapshotID);
  ~RealtimeUpdate() override;

  unsigned int SnapshotID() const { return mySnapshotID; }

  // "Base", then "SnapshotID". Compiled for the XML and binary archives in
  // RealtimeUpdate.cpp.
  template <class Archive>
  void serialize(Archive& archive, unsigned int version);

private:
  friend class boost::serialization::access;

  unsigned int mySnapshotID;
};

}  // namespace Control
}  // namespace VoRecon

BOOST_CLASS_EXPORT_KEY2(VoRecon::Control::RealtimeUpdate, "VoRecon::Control::RealtimeUpdate")
