// The scan description of this scanner generation: the whole raw header in the current layout
// and the scanner's recon-ready packet, with the scan-kind predicates, the answers of the
// general download data interface, section access and section replacement.
#pragma once

#include <cstdint>
#include <string>

#include <boost/filesystem/path.hpp>
#include <boost/serialization/access.hpp>
#include <boost/serialization/export.hpp>
#include <boost/serialization/split_member.hpp>
#include <boost/serialization/version.hpp>
#include <boost/shared_ptr.hpp>

#include "Common/DownloadData.h"
#include "Legacy/CMInterface.h"
#include "Legacy/PoolHeader/CurrentLayout.h"
#include "Legacy/PoolHeader/MessagePackets.h"
#include "System/Utilities/ByteBuffer.h"

namespace VoRecon
{
namespace Legacy
{

class RvDownloadData : public VoRecon::DownloadData
{
public:
  // Zero ready packet and zero header, two default mailboxes.
  RvDownloadData();
  RvDownloadData(CMInterface::MailboxInfo const& first, CMInterface::MailboxInfo const& second);
  ~RvDownloadData() override;

  // Takes a current-layout header; the ready packet is rebuilt from its run and sequence.
  void Initialize(_POOL_HEADER const& header);
  // Header, ready packet and source file copied; original revision 0, default mailboxes.
  boost::shared_ptr<RvDownloadData> Clone() const;
  // The file the header was read from, for the messages about its values; empty when
  // unknown. Not part of the archive form.
  void SourceFile(boost::filesystem::path const& file) { mySourceFile = file; }
  boost::filesystem::path const& SourceFile() const { return mySourceFile; }
  // The revision in the first four bytes of the buffer.
  void SetOriginalHeaderRevision(VoSystem::ByteBuffer const& headerBytes);
  float OriginalHeaderRevision() const { return myOriginalHeaderRevision; }
  // Converts header bytes of any supported revision in place to the current revision.
  void UpgradePoolHeader(VoSystem::ByteBuffer& headerBytes) const;
  void UpdateReadyPacket(_OP_RECN_READY_PACK_TYPE const& packet);

  // Sections of the held header.
  _POOL_HEADER& PoolHeader();
  _POOL_HEADER const& PoolHeader() const;
  _RDB_HEADER_REC& RawHeader();
  _RDB_HEADER_REC const& RawHeader() const;
  _PRESCAN_HEADER const& PrescanHeader() const;
  _EXAMDATATYPE& ExamData();
  _EXAMDATATYPE const& ExamData() const;
  _SERIESDATATYPE& SeriesData();
  _SERIESDATATYPE const& SeriesData() const;
  _MRIMAGEDATATYPE& ImageHeaderData();
  _MRIMAGEDATATYPE const& ImageHeaderData() const;
  _RDB_GRAD_DATA_TYPE const& GradHeaderData() const;
  _TOOLSDATA const& ToolsData() const;
  ::CTTEntry const* CTTEntry() const;
  _OP_RECN_READY_PACK_TYPE& ReadyPacket();
  _OP_RECN_READY_PACK_TYPE const& ReadyPacket() const;
  std::uint64_t NumberDataAcqTableEntires() const;
  // Entry `index` of the data acquisition table; 2048 and above throw.
  _RDB_SLICE_INFO_ENTRY const& DataAcqTableEntry(std::uint64_t index) const;

  // Each replaces one section; a buffer of another size than the section fails an assertion
  // and changes nothing.
  void UpdateRawHeader(VoSystem::ByteBuffer const& bytes);
  void UpdateDataAcqTable(VoSystem::ByteBuffer const& bytes);
  void UpdateToolsData(VoSystem::ByteBuffer const& bytes);
  void UpdatePrescanHeader(VoSystem::ByteBuffer const& bytes);
  void UpdateExamData(VoSystem::ByteBuffer const& bytes);
  void UpdateSeriesData(VoSystem::ByteBuffer const& bytes);
  void UpdateImageHeaderData(VoSystem::ByteBuffer const& bytes);
  void UpdateGradDataHeader(VoSystem::ByteBuffer const& bytes);
  void UpdateCTTEntry(VoSystem::ByteBuffer const& bytes);

  // The general download data interface.
  boost::shared_ptr<VoRecon::Scan> CreateScan(
      boost::shared_ptr<VoRecon::PrepData const> const& prepData) const override;
  std::string ScanType() const override;
  std::int64_t ExamNumber() const override;
  std::int64_t SeriesNumber() const override;
  std::int64_t SequenceNumber() const override;
  std::uint16_t ChannelCount() const override;
  std::string Coil() const override;
  std::string SeriesDescription() const override;
  bool EnableScanArchive() const override;
  void Anonymize(VoRecon::AnonymizationPolicy const& policy) override;
  bool SupportsRawDataServer() const override;
  boost::shared_ptr<VoSystem::StructMap> StructMap() override;
  ChannelTranslationTable CTT() const override;
  void CTT(ChannelTranslationTable const& table) override;

  // Scan-kind predicates, from the raw header record.
  bool Is3D() const;
  bool IsRadial3D() const;
  bool IsSpiral() const;
  bool IsSpindrel() const;
  bool IsEpi() const;
  bool IsTopDownEpi() const;
  bool IsBottomUpEpi() const;
  bool IsEpiRefScan() const;
  bool IsReflessEPI() const;
  bool IsMCSI() const;
  bool IsPerChannelMultiVoxelSpectro() const;
  bool IsSingleVoxel() const;
  bool IsDiffusionEpi() const;
  bool IsMultiPhaseEpi() const;
  bool IsFunctionalMri() const;
  bool IsPellan() const;
  bool IsCine() const;
  bool IsCalibration() const;
  bool IsQuisel() const;
  bool IsZeb() const;

  // A revision-24.0 header assembled from its sections (the form of older archives).
  static void CreateLegacyPoolHeader(
      VoSystem::ByteBuffer& header, VoSystem::ByteBuffer const& rawHeader,
      VoSystem::ByteBuffer const& dataAcqTable, VoSystem::ByteBuffer const& toolsData,
      VoSystem::ByteBuffer const& prescanHeader, VoSystem::ByteBuffer const& examData,
      VoSystem::ByteBuffer const& seriesData, VoSystem::ByteBuffer const& imageData,
      VoSystem::ByteBuffer const& gradData);

  // The archive form, compiled in LegacyArchive.cpp: version 2 is written; versions 0 and 1
  // (sections in the 24.0 layout) are read and upgraded.
  template <class Archive>
  void save(Archive& archive, unsigned int version) const;
  template <class Archive>
  void load(Archive& archive, unsigned int version);
  BOOST_SERIALIZATION_SPLIT_MEMBER()

private:
  friend class boost::serialization::access;

  void ReplaceSection(std::uint64_t offset, std::uint64_t size, VoSystem::ByteBuffer const& bytes);
  // The ready packet's run and sequence numbers from the header.
  void StampReadyPacket();

  VoSystem::ByteBuffer myReadyPacket;
  VoSystem::ByteBuffer myHeader;
  float myOriginalHeaderRevision;
  CMInterface::MailboxInfo myFirstMailbox;
  CMInterface::MailboxInfo mySecondMailbox;
  boost::filesystem::path mySourceFile;
};

VO_OWN_LOAD_ENDS_ON_FAILURE(RvDownloadData)

// Registers the archive kinds of the legacy classes (the download data and the realtime
// update) under their export keys; returns true. Called by the program at start-up, so that
// the unit holding the registrations is linked in.
bool RegisterLegacySerialization();

}  // namespace Legacy
}  // namespace VoRecon

BOOST_CLASS_VERSION(VoRecon::Legacy::RvDownloadData, 2)
BOOST_CLASS_EXPORT_KEY2(VoRecon::Legacy::RvDownloadData, "VoRecon::Legacy::RvDownloadData")
