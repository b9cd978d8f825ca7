// The download data of this scanner generation: section access and replacement, the answers
// of the general interface and the scan-kind predicates, all read at fixed offsets of the
// held header.

#include "Legacy/RvDownloadData.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include <boost/make_shared.hpp>
#include <boost/numeric/conversion/cast.hpp>

#include "Legacy/CttTranslator.h"
#include "Legacy/HeaderValue.h"
#include "Legacy/LegacyException.h"
#include "Legacy/PoolHeader/PoolHeader.h"
#include "Legacy/PoolHeader/PoolHeaderAnonymizer.h"
#include "System/Utilities/Assert.h"
#include "System/Utilities/CodeLocation.h"
#include "System/Utilities/DynamicFactory.h"
#include "System/Utilities/FieldMap.h"

namespace VoRecon
{
namespace Legacy
{

namespace
{

// The size of the owned header buffer, which every section view and each Update* copy stays
// inside.
constexpr std::uint64_t HeaderBytes = sizeof(_POOL_HEADER);
constexpr std::uint64_t ReadyPacketBytes = sizeof(_OP_RECN_READY_PACK_TYPE);
// A fixed bound for DataAcqTableEntry and NumberDataAcqTableEntires, whatever the header's slice
// counts are.
constexpr std::uint64_t DataAcqTableEntries = 2048;

// The 24.0 layout that older archives carry in sections: size and destination offset of each
// section, in the order they are assembled.
constexpr unsigned long Rev24HeaderBytes = 157276;
// Where one section of a layout-24.0 archive lands in the assembled header, and whether that
// section may be absent.
struct LegacySection
{
  unsigned long size;
  unsigned long offset;
  // Only the tools section sets this, so it alone may arrive empty.
  bool mayBeEmpty;
};
// No two sections overlap: each offset plus size is at most the next offset. For example 36864 +
// 98304 = 135168 is below 139272, and the gradient ends at 149788 + 7488 = 157276, exactly
// Rev24HeaderBytes.
LegacySection const LegacyRawHeader = {4096, 0, false};
LegacySection const LegacyDataAcqTable = {98304, 36864, false};
LegacySection const LegacyTools = {2048, 139272, true};
LegacySection const LegacyPrescan = {1500, 141320, false};
LegacySection const LegacyExam = {1960, 142820, false};
LegacySection const LegacySeries = {2560, 144780, false};
LegacySection const LegacyImage = {2448, 147340, false};
LegacySection const LegacyGradient = {7488, 149788, false};

void PlaceLegacySection(VoSystem::ByteBuffer& header, LegacySection const& section,
                        VoSystem::ByteBuffer const& bytes)
{
  // An empty optional section is skipped, and the bytes already in the buffer stay. Any other size
  // mismatch fails the assert before copying.
  if (section.mayBeEmpty && bytes.Size() == 0)
  {
    return;
  }
  VoSystem::Assert<LegacyException>(bytes.Size() == section.size, VO_CODE_LOCATION);
  std::memcpy(header.Data() + section.offset, bytes.Data(), section.size);
}

// Scans are built through this factory from the download data and the prep data.
typedef VoSystem::DynamicFactory<boost::shared_ptr<VoRecon::Scan>,
                                 boost::shared_ptr<RvDownloadData const>,
                                 boost::shared_ptr<VoRecon::PrepData const>>
    ScanFactory;

}  // namespace

// Both buffers are sized at construction, so the section views below always have full-size storage
// behind them.
RvDownloadData::RvDownloadData()
    : myReadyPacket(ReadyPacketBytes),
      myHeader(HeaderBytes),
      myOriginalHeaderRevision(0.0f),
      myFirstMailbox(),
      mySecondMailbox()
{
}

RvDownloadData::RvDownloadData(CMInterface::MailboxInfo const& first,
                               CMInterface::MailboxInfo const& second)
    : myReadyPacket(ReadyPacketBytes),
      myHeader(HeaderBytes),
      myOriginalHeaderRevision(0.0f),
      myFirstMailbox(first),
      mySecondMailbox(second)
{
}

RvDownloadData::~RvDownloadData() {}

void RvDownloadData::Initialize(_POOL_HEADER const& header)
{
  // The first float-sized bytes of the given header are read as the header revision.
  std::memcpy(&myOriginalHeaderRevision, &header, sizeof(myOriginalHeaderRevision));
  std::memcpy(myHeader.Data(), &header, HeaderBytes);
  // Reset discards any earlier packet, and stamping then copies the run and sequence numbers from
  // the new header. Call Initialize before reading those packet fields.
  myReadyPacket.Reset(ReadyPacketBytes);
  StampReadyPacket();
}

void RvDownloadData::StampReadyPacket()
{
  _OP_RECN_READY_PACK_TYPE& packet = ReadyPacket();
  packet.req.run_no = RawHeader().rdb_hdr_run_int;
  packet.req.seq_number = RawHeader().rdb_hdr_scan_seq;
}

boost::shared_ptr<RvDownloadData> RvDownloadData::Clone() const
{
  // Only the header, ready packet and source file are copied. The clone keeps its default zero
  // revision and empty mailboxes.
  boost::shared_ptr<RvDownloadData> clone = boost::make_shared<RvDownloadData>();
  clone->myHeader = myHeader;
  clone->myReadyPacket = myReadyPacket;
  clone->mySourceFile = mySourceFile;
  // Re-stamping makes the copied packet agree with the copied header's run and sequence numbers.
  clone->StampReadyPacket();
  return clone;
}

void RvDownloadData::SetOriginalHeaderRevision(VoSystem::ByteBuffer const& headerBytes)
{
  float revision = 0.0f;
  // At most 4 bytes are copied. A shorter buffer leaves the remaining bytes at zero, so an empty
  // buffer gives revision 0.
  std::memcpy(&revision, headerBytes.Data(), std::min<unsigned long>(4, headerBytes.Size()));
  myOriginalHeaderRevision = revision;
}

void RvDownloadData::UpgradePoolHeader(VoSystem::ByteBuffer& headerBytes) const
{
  ::VoRecon::Legacy::PoolHeader::Upgrade(headerBytes,
                                         ::VoRecon::Legacy::PoolHeader::CurrentRevision());
}

void RvDownloadData::UpdateReadyPacket(_OP_RECN_READY_PACK_TYPE const& packet)
{
  // Replaces the whole packet without re-stamping, so the packet's run and sequence numbers may
  // then differ from the header's.
  std::memcpy(myReadyPacket.Data(), &packet, ReadyPacketBytes);
}

_POOL_HEADER& RvDownloadData::PoolHeader()
{
  // The returned reference points into myHeader. The raw, prescan, exam, series, image, gradient,
  // tools and CTT accessors all return views into the same bytes.
  return *reinterpret_cast<_POOL_HEADER*>(myHeader.Data());
}

_POOL_HEADER const& RvDownloadData::PoolHeader() const
{
  return *reinterpret_cast<_POOL_HEADER const*>(myHeader.Data());
}

_RDB_HEADER_REC& RvDownloadData::RawHeader()
{
  return PoolHeader().rdb_hdr_rec;
}

_RDB_HEADER_REC const& RvDownloadData::RawHeader() const
{
  return PoolHeader().rdb_hdr_rec;
}

_PRESCAN_HEADER const& RvDownloadData::PrescanHeader() const
{
  return PoolHeader().rdb_hdr_ps;
}

_EXAMDATATYPE& RvDownloadData::ExamData()
{
  return PoolHeader().rdb_hdr_exam;
}

_EXAMDATATYPE const& RvDownloadData::ExamData() const
{
  return PoolHeader().rdb_hdr_exam;
}

_SERIESDATATYPE& RvDownloadData::SeriesData()
{
  return PoolHeader().rdb_hdr_series;
}

_SERIESDATATYPE const& RvDownloadData::SeriesData() const
{
  return PoolHeader().rdb_hdr_series;
}

_MRIMAGEDATATYPE& RvDownloadData::ImageHeaderData()
{
  return PoolHeader().rdb_hdr_image;
}

_MRIMAGEDATATYPE const& RvDownloadData::ImageHeaderData() const
{
  return PoolHeader().rdb_hdr_image;
}

_RDB_GRAD_DATA_TYPE const& RvDownloadData::GradHeaderData() const
{
  return PoolHeader().rdb_hdr_grad_data;
}

_TOOLSDATA const& RvDownloadData::ToolsData() const
{
  return PoolHeader().rdb_hdr_tool;
}

::CTTEntry const* RvDownloadData::CTTEntry() const
{
  // A pointer to the first entry of the CTT array inside the header buffer.
  return PoolHeader().rdb_hdr_cttentry.cttentry;
}

_OP_RECN_READY_PACK_TYPE& RvDownloadData::ReadyPacket()
{
  return *reinterpret_cast<_OP_RECN_READY_PACK_TYPE*>(myReadyPacket.Data());
}

_OP_RECN_READY_PACK_TYPE const& RvDownloadData::ReadyPacket() const
{
  return *reinterpret_cast<_OP_RECN_READY_PACK_TYPE const*>(myReadyPacket.Data());
}

std::uint64_t RvDownloadData::NumberDataAcqTableEntires() const
{
  return DataAcqTableEntries;
}

_RDB_SLICE_INFO_ENTRY const& RvDownloadData::DataAcqTableEntry(std::uint64_t index) const
{
  // Indices of 2048 and above throw instead of reading past the header's acquisition table.
  if (index >= DataAcqTableEntries)
  {
    throw LegacyException(
        VO_CODE_LOCATION, "Index %u for data acq table entry is out of bounds, table size is %u.",
        static_cast<unsigned long>(index), static_cast<unsigned long>(DataAcqTableEntries), true);
  }
  return PoolHeader().rdb_hdr_data_acq_tab[index];
}

void RvDownloadData::ReplaceSection(std::uint64_t offset, std::uint64_t size,
                                    VoSystem::ByteBuffer const& bytes)
{
  // Each Update* method passes the offsetof and sizeof of its own member, so the copy covers
  // exactly that member. A buffer of any other size fails the assert.
  VoSystem::Assert<LegacyException>(bytes.Size() == size, VO_CODE_LOCATION);
  std::memcpy(myHeader.Data() + offset, bytes.Data(), size);
}

void RvDownloadData::UpdateRawHeader(VoSystem::ByteBuffer const& bytes)
{
  ReplaceSection(offsetof(_POOL_HEADER, rdb_hdr_rec), sizeof(_RDB_HEADER_REC), bytes);
}

void RvDownloadData::UpdateDataAcqTable(VoSystem::ByteBuffer const& bytes)
{
  ReplaceSection(offsetof(_POOL_HEADER, rdb_hdr_data_acq_tab),
                 sizeof(PoolHeader().rdb_hdr_data_acq_tab), bytes);
}

void RvDownloadData::UpdateToolsData(VoSystem::ByteBuffer const& bytes)
{
  ReplaceSection(offsetof(_POOL_HEADER, rdb_hdr_tool), sizeof(_TOOLSDATA), bytes);
}

void RvDownloadData::UpdatePrescanHeader(VoSystem::ByteBuffer const& bytes)
{
  ReplaceSection(offsetof(_POOL_HEADER, rdb_hdr_ps), sizeof(_PRESCAN_HEADER), bytes);
}

void RvDownloadData::UpdateExamData(VoSystem::ByteBuffer const& bytes)
{
  ReplaceSection(offsetof(_POOL_HEADER, rdb_hdr_exam), sizeof(_EXAMDATATYPE), bytes);
}

void RvDownloadData::UpdateSeriesData(VoSystem::ByteBuffer const& bytes)
{
  ReplaceSection(offsetof(_POOL_HEADER, rdb_hdr_series), sizeof(_SERIESDATATYPE), bytes);
}

void RvDownloadData::UpdateImageHeaderData(VoSystem::ByteBuffer const& bytes)
{
  ReplaceSection(offsetof(_POOL_HEADER, rdb_hdr_image), sizeof(_MRIMAGEDATATYPE), bytes);
}

void RvDownloadData::UpdateGradDataHeader(VoSystem::ByteBuffer const& bytes)
{
  ReplaceSection(offsetof(_POOL_HEADER, rdb_hdr_grad_data), sizeof(_RDB_GRAD_DATA_TYPE), bytes);
}

void RvDownloadData::UpdateCTTEntry(VoSystem::ByteBuffer const& bytes)
{
  ReplaceSection(offsetof(_POOL_HEADER, rdb_hdr_cttentry), sizeof(_CTT_ENTRY_TYPE), bytes);
}

boost::shared_ptr<VoRecon::Scan> RvDownloadData::CreateScan(
    boost::shared_ptr<VoRecon::PrepData const> const& prepData) const
{
  // shared_from_this requires this object to be owned by a shared_ptr, so CreateScan cannot be
  // called on a stack instance.
  boost::shared_ptr<RvDownloadData const> const self =
      boost::static_pointer_cast<RvDownloadData const>(shared_from_this());
  return ScanFactory::Instance()->Create(self, prepData);
}

std::string RvDownloadData::ScanType() const
{
  // A ready-packet status of 255 marks a reference scan, and every other status is a scan.
  return ReadyPacket().hdr.status == 255 ? "Reference Scan" : "Scan";
}

std::int64_t RvDownloadData::ExamNumber() const
{
  return ExamData().ex_no;
}

std::int64_t RvDownloadData::SeriesNumber() const
{
  return SeriesData().se_no;
}

std::int64_t RvDownloadData::SequenceNumber() const
{
  return RawHeader().rdb_hdr_scan_seq;
}

std::uint16_t RvDownloadData::ChannelCount() const
{
  return HeaderChannelCount<std::uint16_t>(*this);
}

std::string RvDownloadData::Coil() const
{
  ChannelTranslationTable const table = CTT();
  // The table is rebuilt from the header on each call, and only the first entry's clinical name is
  // returned.
  return table[0].ClinicalName;
}

std::string RvDownloadData::SeriesDescription() const
{
  char const* text = SeriesData().se_desc;
  std::size_t const width = sizeof(SeriesData().se_desc);
  // se_desc need not be NUL-terminated, so the text ends at the first NUL or at the full field
  // width.
  return std::string(text, std::find(text, text + width, '\0'));
}

bool RvDownloadData::EnableScanArchive() const
{
  return false;
}

void RvDownloadData::Anonymize(VoRecon::AnonymizationPolicy const& policy)
{
  // The exam number is narrowed to unsigned short for the anonymizer. Only the exam, series and
  // image sections are anonymized.
  PoolHeaderAnonymizer const anonymizer(static_cast<unsigned short>(ExamNumber()), policy);
  anonymizer.Run(ExamData());
  anonymizer.Run(SeriesData());
  anonymizer.Run(ImageHeaderData());
}

bool RvDownloadData::SupportsRawDataServer() const
{
  return true;
}

boost::shared_ptr<VoSystem::StructMap> RvDownloadData::StructMap()
{
  boost::shared_ptr<VoSystem::StructMap> map = boost::make_shared<VoSystem::StructMap>("header");
  // The map exposes the whole pool header under the name "header", and writes through it reach the
  // held bytes.
  VoSystem::AddCustomStructEntry<_POOL_HEADER>(*map, PoolHeader());
  return map;
}

ChannelTranslationTable RvDownloadData::CTT() const
{
  return CttTranslator::CreateNativeChannelTranslationTable(CTTEntry());
}

void RvDownloadData::CTT(ChannelTranslationTable const& table)
{
  std::size_t const count = ChannelCount();
  ChannelTranslationTable const current = CTT();
  std::vector<unsigned long> const keys = current.Configs();
  unsigned long position = 0;
  // Finds the first configuration in the current table whose active channel count equals the
  // header's channel count. If none matches, position stays 0.
  for (std::size_t p = 0; p < keys.size(); ++p)
  {
    if (current[keys[p]].ActiveChannels.size() == count)
    {
      position = p;
      break;
    }
  }
  std::size_t const channels = table[position].ActiveChannels.size();
  // When the new table disagrees with the channel count, the first receiver's range becomes 0 to
  // channels − 1. Example: 8 channels give start 0 and stop 7.
  if (channels != count)
  {
    // An empty configuration wraps to the largest count and fails the same check.
    short const last = boost::numeric_cast<short>(channels - 1);
    RawHeader().rdb_hdr_dab[0].start_rcv = 0;
    RawHeader().rdb_hdr_dab[0].stop_rcv = last;
  }
  auto const entries = CttTranslator::CreateLegacyChannelTranslationTable(table);
  std::size_t const bytes = sizeof(_CTT_ENTRY_TYPE);
  // Only sizeof(_CTT_ENTRY_TYPE) bytes are copied, so the translated entries must cover at least
  // that many bytes.
  VoSystem::Assert<LegacyException>(entries.size() * sizeof(entries[0]) >= bytes, VO_CODE_LOCATION);
  std::memcpy(&PoolHeader().rdb_hdr_cttentry, entries.data(), bytes);
}

bool RvDownloadData::Is3D() const
{
  // Bit 6 of data_collect_type, the same bit that AcquiredZRes treats as 3-D.
  return (RawHeader().rdb_hdr_data_collect_type & 0x0040) != 0;
}

bool RvDownloadData::IsRadial3D() const
{
  return (RawHeader().rdb_hdr_data_collect_type1 & 0x1000000) != 0;
}

bool RvDownloadData::IsSpiral() const
{
  return (RawHeader().rdb_hdr_data_collect_type1 & 0x0400) != 0;
}

bool RvDownloadData::IsSpindrel() const
{
  _RDB_HEADER_REC const& header = RawHeader();
  // A header with a run number or a scan date reports spindrel from spindrelCtrl alone.
  if (header.rdb_hdr_run_int != 0 || header.rdb_hdr_scan_date[0] != '\0')
  {
    return header.rdb_hdr_spindrelCtrl > 0;
  }
  // A header without run number and scan date says it in its user variables.
  return static_cast<int>(header.rdb_hdr_user0) == static_cast<int>(header.rdb_hdr_da_xres) &&
         static_cast<int>(header.rdb_hdr_user1) > 0 && static_cast<int>(header.rdb_hdr_user2) > 0 &&
         static_cast<int>(header.rdb_hdr_user3) == 1 &&
         static_cast<int>(header.rdb_hdr_user4) == static_cast<int>(header.rdb_hdr_nframes);
}

bool RvDownloadData::IsEpi() const
{
  return (RawHeader().rdb_hdr_data_format & 0x0800) != 0;
}

bool RvDownloadData::IsTopDownEpi() const
{
  return IsEpi() && RawHeader().rdb_hdr_kydir == 0;
}

bool RvDownloadData::IsBottomUpEpi() const
{
  return IsEpi() && RawHeader().rdb_hdr_kydir == 2;
}

bool RvDownloadData::IsEpiRefScan() const
{
  return (RawHeader().rdb_hdr_exec_ctrl & 0x1000) != 0;
}

bool RvDownloadData::IsReflessEPI() const
{
  return RawHeader().rdb_hdr_ref == 5;
}

bool RvDownloadData::IsMCSI() const
{
  // Both 0x2000 and 0x0020 must be set, which is why the two predicates below exclude MCSI.
  return (RawHeader().rdb_hdr_data_format & 0x2020) == 0x2020;
}

bool RvDownloadData::IsPerChannelMultiVoxelSpectro() const
{
  // 0x0020 without 0x2000, so MCSI data is never also per-channel multi-voxel.
  return (RawHeader().rdb_hdr_data_format & 0x0020) != 0 && !IsMCSI();
}

bool RvDownloadData::IsSingleVoxel() const
{
  // 0x0080 counts as single voxel only when neither multi-voxel predicate holds.
  return (RawHeader().rdb_hdr_data_format & 0x0080) != 0 && !IsPerChannelMultiVoxelSpectro() &&
         !IsMCSI();
}

bool RvDownloadData::IsDiffusionEpi() const
{
  // Reference scans are excluded even when the diffusion bit is set.
  return (RawHeader().rdb_hdr_data_collect_type1 & 0x200000) != 0 && !IsEpiRefScan();
}

bool RvDownloadData::IsMultiPhaseEpi() const
{
  // This needs more than one repetition and no diffusion or reference-scan bit.
  return IsEpi() && !IsDiffusionEpi() && !IsEpiRefScan() && RawHeader().rdb_hdr_reps > 1;
}

bool RvDownloadData::IsFunctionalMri() const
{
  return IsEpi() && (RawHeader().rdb_hdr_exec_ctrl & 0x0400) != 0;
}

bool RvDownloadData::IsPellan() const
{
  return (RawHeader().rdb_hdr_data_collect_type1 & 0x4000) != 0;
}

bool RvDownloadData::IsCine() const
{
  // Either the cine bit of data_collect_type or bit 0 of vvsmode is enough.
  return (RawHeader().rdb_hdr_data_collect_type & 0x0002) != 0 ||
         (RawHeader().rdb_hdr_vvsmode & 0x0001) != 0;
}

bool RvDownloadData::IsCalibration() const
{
  int const parax = RawHeader().rdb_hdr_parax;
  // The parax pair matches RvControlSource::IsParaxCal, and miro == 1 also counts as calibration.
  return parax == 6 || parax == 1 || RawHeader().rdb_hdr_miro == 1;
}

bool RvDownloadData::IsQuisel() const
{
  return RawHeader().rdb_hdr_quisel_control != 0;
}

bool RvDownloadData::IsZeb() const
{
  // The same parax value of 11 that RvControlSource::IsZeb tests.
  return RawHeader().rdb_hdr_parax == 11;
}

void RvDownloadData::CreateLegacyPoolHeader(
    VoSystem::ByteBuffer& header, VoSystem::ByteBuffer const& rawHeader,
    VoSystem::ByteBuffer const& dataAcqTable, VoSystem::ByteBuffer const& toolsData,
    VoSystem::ByteBuffer const& prescanHeader, VoSystem::ByteBuffer const& examData,
    VoSystem::ByteBuffer const& seriesData, VoSystem::ByteBuffer const& imageData,
    VoSystem::ByteBuffer const& gradData)
{
  // The buffer is sized for the 24.0 layout first. Each placement then asserts its section's size,
  // so a wrong-sized section stops assembly partway.
  header.Reset(Rev24HeaderBytes);
  PlaceLegacySection(header, LegacyRawHeader, rawHeader);
  PlaceLegacySection(header, LegacyDataAcqTable, dataAcqTable);
  PlaceLegacySection(header, LegacyTools, toolsData);
  PlaceLegacySection(header, LegacyPrescan, prescanHeader);
  PlaceLegacySection(header, LegacyExam, examData);
  PlaceLegacySection(header, LegacySeries, seriesData);
  PlaceLegacySection(header, LegacyImage, imageData);
  PlaceLegacySection(header, LegacyGradient, gradData);
}

}  // namespace Legacy
}  // namespace VoRecon
