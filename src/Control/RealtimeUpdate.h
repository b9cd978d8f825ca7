// A realtime update of a running acquisition, identified by its snapshot; the scanner
// generation's own update class derives from it with the changed parameters.
#pragma once

#include <cstdint>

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
  // The packet counter that the control source copies from the update's scanner packet; not
  // archived (0 after construction or a read).
  std::int32_t Counter() const { return myCounter; }
  void Counter(std::int32_t value) { myCounter = value; }

  // "Base", then "SnapshotID". Compiled for the XML and binary archives in
  // RealtimeUpdate.cpp.
  template <class Archive>
  void serialize(Archive& archive, unsigned int version);

private:
  friend class boost::serialization::access;

  unsigned int mySnapshotID;
  std::int32_t myCounter;
};

}  // namespace Control
}  // namespace VoRecon

BOOST_CLASS_EXPORT_KEY2(VoRecon::Control::RealtimeUpdate, "VoRecon::Control::RealtimeUpdate")
