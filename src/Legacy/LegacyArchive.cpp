// The XML and binary archive forms of the legacy download data and realtime update, and their
// export registrations: archive instantiations are slow to compile, keep them in this file.

#include <algorithm>
#include <cstring>

#include "System/Serialization/BinaryInputArchive.h"
#include <boost/archive/binary_oarchive.hpp>
#include "System/Serialization/XmlInputArchive.h"
#include <boost/archive/xml_oarchive.hpp>
#include <boost/serialization/base_object.hpp>
#include <boost/serialization/export.hpp>
#include <boost/serialization/nvp.hpp>

#include "Legacy/LegacyException.h"
#include "Legacy/RvDownloadData.h"
#include "Legacy/RvRealtimeUpdate.h"
#include "System/Exceptions/CommonExceptionBaseT.h"
#include "System/Utilities/CodeLocation.h"

namespace VoRecon
{
namespace Legacy
{

namespace
{

// The archived ready packet must have exactly this size. Realtime packets are checked against the
// second size only after their layout upgrade.
constexpr unsigned long ReadyPacketBytes = sizeof(_OP_RECN_READY_PACK_TYPE);
constexpr unsigned long RealtimePacketBytes = sizeof(_RSP_RECN_STRUCTURE);

}  // namespace

template <class Archive>
void RvDownloadData::save(Archive& archive, unsigned int) const
{
  // The base is written first, then the ready packet, then the pool header, under the names that
  // loads of version 2 and later read back in this order.
  archive& boost::serialization::make_nvp(
      "Base", boost::serialization::base_object<VoRecon::DownloadData>(*this));
  archive& boost::serialization::make_nvp("ReadyPacketBuffer", myReadyPacket);
  archive& boost::serialization::make_nvp("PoolHeaderBuffer", myHeader);
}

template <class Archive>
void RvDownloadData::load(Archive& archive, unsigned int version)
{
  VoSystem::PendingLoads::OwnLoad const ownLoad(this);
  using boost::serialization::make_nvp;
  archive& make_nvp("Base", boost::serialization::base_object<VoRecon::DownloadData>(*this));
  // Read into buffers of its own first: the object changes only when the whole load succeeds.
  VoSystem::ByteBuffer readyPacket;
  VoSystem::ByteBuffer header;
  // Versions 0 and 1 stored the header as separate section buffers, and these are combined into
  // one pool header. Version 0 stores the ready packet after the per-pass and acquisition table
  // buffers and has no tools buffer. Version 1 stores the ready packet first.
  if (version < 2)
  {
    VoSystem::ByteBuffer raw, perPass, dataAcqTable, tools, prescan, exam, series, image, grad;
    if (version == 0)
    {
      archive& make_nvp("RawHeaderBuffer", raw);
      archive& make_nvp("PerPassDataBuffer", perPass);
      archive& make_nvp("DataAcqTableBuffer", dataAcqTable);
      archive& make_nvp("ReadyPacketBuffer", readyPacket);
    }
    else
    {
      archive& make_nvp("ReadyPacketBuffer", readyPacket);
      archive& make_nvp("RawHeaderBuffer", raw);
      archive& make_nvp("DataAcqTableBuffer", dataAcqTable);
      archive& make_nvp("ToolsDataBuffer", tools);
    }
    archive& make_nvp("PrescanHeaderBuffer", prescan);
    archive& make_nvp("ExamDataBuffer", exam);
    archive& make_nvp("SeriesDataBuffer", series);
    archive& make_nvp("ImageDataBuffer", image);
    archive& make_nvp("GradDataHeaderBuffer", grad);
    // Version 0 gets an empty tools buffer, because its archive holds none.
    CreateLegacyPoolHeader(header, raw, dataAcqTable, version == 0 ? VoSystem::ByteBuffer() : tools,
                           prescan, exam, series, image, grad);
  }
  else
  {
    archive& make_nvp("ReadyPacketBuffer", readyPacket);
    archive& make_nvp("PoolHeaderBuffer", header);
  }
  // A wrong size throws after the base has loaded but before this class's own members are
  // assigned, so those members keep their earlier contents.
  if (readyPacket.Size() != ReadyPacketBytes)
  {
    throw LegacyException(VO_CODE_LOCATION,
                          "Download data archive holds a ready packet of %u bytes, expected %u.",
                          readyPacket.Size(), ReadyPacketBytes, false);
  }
  // The first four bytes of the header are kept as the revision the archive was written with, and
  // they are read before UpgradePoolHeader rewrites the header. A header shorter than four bytes
  // copies only what it has and leaves the rest of the float zero.
  float originalRevision = 0.0f;
  std::memcpy(&originalRevision, header.Data(), std::min<unsigned long>(4, header.Size()));
  UpgradePoolHeader(header);
  myReadyPacket = readyPacket;
  myHeader = header;
  myOriginalHeaderRevision = originalRevision;
}

template <class Archive>
void RvRealtimeUpdate::serialize(Archive& archive, unsigned int version)
{
  archive& boost::serialization::make_nvp(
      "Base", boost::serialization::base_object<VoRecon::Control::RealtimeUpdate>(*this));
  // Saving writes the stored bytes as they are. Only loading upgrades and checks them.
  if (!Archive::is_loading::value)
  {
    archive& boost::serialization::make_nvp("RvStruct", myPacketBytes);
    return;
  }
  VoSystem::ByteBuffer bytes;
  archive& boost::serialization::make_nvp("RvStruct", bytes);
  // The upgrade runs before the size check, so archives with older packet sizes pass once
  // converted. An empty packet is accepted and leaves myPacket null.
  UpgradeRSPPacket(bytes, version);
  if (bytes.Size() != 0 && bytes.Size() != RealtimePacketBytes)
  {
    throw LegacyException(VO_CODE_LOCATION,
                          "Realtime update archive holds a packet of %u bytes, expected %u.",
                          bytes.Size(), RealtimePacketBytes, false);
  }
  myPacketBytes = bytes;
  // The pointer aims into myPacketBytes' own storage, so it is set only after the assignment. It
  // must be reset whenever those bytes are replaced.
  myPacket = myPacketBytes.Size() == 0
                 ? nullptr
                 : reinterpret_cast<_RSP_RECN_STRUCTURE const*>(myPacketBytes.Data());
}

// These lines explicitly instantiate both classes' templates for the XML and binary archive pairs.
// An archive type not listed here has no definition of these templates to link against.
#define VO_LEGACY_INSTANTIATE(OArchive, IArchive)                               \
  template void RvDownloadData::save<OArchive>(OArchive&, unsigned int) const;  \
  template void RvDownloadData::load<IArchive>(IArchive&, unsigned int);        \
  template void RvRealtimeUpdate::serialize<OArchive>(OArchive&, unsigned int); \
  template void RvRealtimeUpdate::serialize<IArchive>(IArchive&, unsigned int);

VO_LEGACY_INSTANTIATE(boost::archive::xml_oarchive, VoSystem::XmlInputArchive)
VO_LEGACY_INSTANTIATE(boost::archive::binary_oarchive, VoSystem::BinaryInputArchive)
#undef VO_LEGACY_INSTANTIATE

bool RegisterLegacySerialization()
{
  return true;
}

}  // namespace Legacy
}  // namespace VoRecon

// These export implementations register both classes with the archives instantiated above, so
// objects can be saved and loaded through pointers to their base classes.
BOOST_CLASS_EXPORT_IMPLEMENT(VoRecon::Legacy::RvDownloadData)
BOOST_CLASS_EXPORT_IMPLEMENT(VoRecon::Legacy::RvRealtimeUpdate)
