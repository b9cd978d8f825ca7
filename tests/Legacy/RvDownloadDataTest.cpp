// The download data of the Pfile scanner generation: scan-kind predicates, the answers of the
// general download data interface, section access and replacement, the channel translation
// table written into the header, and the 24.0 header assembled from sections.

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>
#include <boost/numeric/conversion/converter_policies.hpp>
#include <gtest/gtest.h>

#include "Common/DownloadData.h"
#include "Legacy/LegacyException.h"
#include "Legacy/RvDownloadData.h"
#include "Legacy/PfileTestSupport.h"
#include "System/Utilities/FieldMap.h"
#include "support/ExceptionKinds.h"

namespace
{

using VoRecon::Legacy::RvDownloadData;
using VoSystem::ByteBuffer;

// Tests download data built from a pool header. Each case zeroes a header-sized buffer, sets the
// header revision, applies its own edit and initializes the data from the result, then checks the
// answers read back. The scan-kind predicates are checked together on each header, so a case must
// name every predicate that holds. Section updates and the channel translation table are checked
// by comparing the whole pool header byte for byte before and after. The legacy header assembly is
// checked against a buffer filled section by section at the expected offsets.
typedef std::function<void(_POOL_HEADER&)> HeaderEdit;

// Download data initialized from a zero header with the edit applied.
boost::shared_ptr<RvDownloadData> Made(HeaderEdit const& edit = [](_POOL_HEADER&) {})
{
  // The header is laid over a zeroed byte vector, so every field the edit leaves alone reads as
  // zero.
  std::vector<unsigned char> bytes(sizeof(_POOL_HEADER), 0);
  _POOL_HEADER& header = *reinterpret_cast<_POOL_HEADER*>(bytes.data());
  // The revision is set before the edit, so an edit can still override it;
  // InterfaceAnswersFromTheHeader reads this 27.0 back as the original header revision.
  header.rdb_hdr_rec.rdb_hdr_rdbm_rev = 27.0f;
  edit(header);
  // The data is made through make_shared so it has an owner, which CreateScan needs (see
  // CreateScanNeedsAnOwnerAndABoundCreator).
  auto data = boost::make_shared<RvDownloadData>();
  data->Initialize(header);
  return data;
}

// Returns a copy of the held pool header, so a later comparison sees the bytes as they were at the
// time of the call and not a live view.
std::vector<unsigned char> DownloadHeaderBytes(RvDownloadData const& data)
{
  unsigned char const* first = reinterpret_cast<unsigned char const*>(&data.PoolHeader());
  return std::vector<unsigned char>(first, first + sizeof(_POOL_HEADER));
}

typedef bool (RvDownloadData::*Predicate)() const;
// Lists every scan-kind predicate by name. ScanKindPredicates calls each one on every case, so a
// predicate left out of this map is never checked.
std::map<std::string, Predicate> const Predicates = {
    {"Is3D", &RvDownloadData::Is3D},
    {"IsRadial3D", &RvDownloadData::IsRadial3D},
    {"IsSpiral", &RvDownloadData::IsSpiral},
    {"IsSpindrel", &RvDownloadData::IsSpindrel},
    {"IsEpi", &RvDownloadData::IsEpi},
    {"IsTopDownEpi", &RvDownloadData::IsTopDownEpi},
    {"IsBottomUpEpi", &RvDownloadData::IsBottomUpEpi},
    {"IsEpiRefScan", &RvDownloadData::IsEpiRefScan},
    {"IsReflessEPI", &RvDownloadData::IsReflessEPI},
    {"IsMCSI", &RvDownloadData::IsMCSI},
    {"IsPerChannelMultiVoxelSpectro", &RvDownloadData::IsPerChannelMultiVoxelSpectro},
    {"IsSingleVoxel", &RvDownloadData::IsSingleVoxel},
    {"IsDiffusionEpi", &RvDownloadData::IsDiffusionEpi},
    {"IsMultiPhaseEpi", &RvDownloadData::IsMultiPhaseEpi},
    {"IsFunctionalMri", &RvDownloadData::IsFunctionalMri},
    {"IsPellan", &RvDownloadData::IsPellan},
    {"IsCine", &RvDownloadData::IsCine},
    {"IsCalibration", &RvDownloadData::IsCalibration},
    {"IsQuisel", &RvDownloadData::IsQuisel},
    {"IsZeb", &RvDownloadData::IsZeb},
};

// One header edit, together with the exact set of predicates it must make true.
struct PredicateCase
{
  char const* name;
  HeaderEdit edit;
  std::vector<std::string> expected;  // the predicates that hold; all others must not
};

TEST(RvDownloadData, ScanKindPredicates)
{
  // The data format every EPI case starts from. The cases show how the phase direction splits it:
  // kydir 0 (left zero) gives IsTopDownEpi, 2 gives IsBottomUpEpi and 1 gives neither.
  auto const epi = [](_RDB_HEADER_REC& h)
  {
    h.rdb_hdr_data_format = 0x0800;
  };
  std::vector<PredicateCase> const cases = {
      {"zero header", [](_POOL_HEADER&) {}, {}},
      {"diffusion EPI",
       [&](_POOL_HEADER& p)
       {
         epi(p.rdb_hdr_rec);
         // Bit 21 of collect_type1 on an EPI header turns IsDiffusionEpi on.
         p.rdb_hdr_rec.rdb_hdr_data_collect_type1 = 1 << 21;
       },
       {"IsEpi", "IsTopDownEpi", "IsDiffusionEpi"}},
      {"diffusion EPI reference",
       [&](_POOL_HEADER& p)
       {
         epi(p.rdb_hdr_rec);
         p.rdb_hdr_rec.rdb_hdr_data_collect_type1 = 1 << 21;
         // The same diffusion header with exec_ctrl 0x1000 turns IsDiffusionEpi off and
         // IsEpiRefScan on.
         p.rdb_hdr_rec.rdb_hdr_exec_ctrl = 0x1000;
       },
       {"IsEpi", "IsTopDownEpi", "IsEpiRefScan"}},
      {"multi-phase EPI",
       [&](_POOL_HEADER& p)
       {
         epi(p.rdb_hdr_rec);
         // Two repetitions make IsMultiPhaseEpi hold, while the one-repetition case below does
         // not.
         p.rdb_hdr_rec.rdb_hdr_reps = 2;
         p.rdb_hdr_rec.rdb_hdr_kydir = 2;
       },
       {"IsEpi", "IsBottomUpEpi", "IsMultiPhaseEpi"}},
      {"one repetition",
       [&](_POOL_HEADER& p)
       {
         epi(p.rdb_hdr_rec);
         p.rdb_hdr_rec.rdb_hdr_reps = 1;
         p.rdb_hdr_rec.rdb_hdr_kydir = 1;
       },
       {"IsEpi"}},
      {"functional",
       [&](_POOL_HEADER& p)
       {
         epi(p.rdb_hdr_rec);
         p.rdb_hdr_rec.rdb_hdr_exec_ctrl = 0x0400;
       },
       {"IsEpi", "IsTopDownEpi", "IsFunctionalMri"}},
      {"reference without EPI, refless",
       [](_POOL_HEADER& p)
       {
         // Without the EPI data format, exec_ctrl 0x1400 with ref 5 gives both IsEpiRefScan and
         // IsReflessEPI. IsFunctionalMri stays false here, although 0x0400 on an EPI header gave
         // it in the functional case.
         p.rdb_hdr_rec.rdb_hdr_exec_ctrl = 0x1400;
         p.rdb_hdr_rec.rdb_hdr_ref = 5;
       },
       {"IsEpiRefScan", "IsReflessEPI"}},
      {"MCSI", [](_POOL_HEADER& p) { p.rdb_hdr_rec.rdb_hdr_data_format = 0x2020; }, {"IsMCSI"}},
      {"per-channel spectro",
       [](_POOL_HEADER& p) { p.rdb_hdr_rec.rdb_hdr_data_format = 0x0020; },
       {"IsPerChannelMultiVoxelSpectro"}},
      {"single voxel",
       [](_POOL_HEADER& p) { p.rdb_hdr_rec.rdb_hdr_data_format = 0x0080; },
       {"IsSingleVoxel"}},
      {"single voxel bit with bit 5",
       [](_POOL_HEADER& p) { p.rdb_hdr_rec.rdb_hdr_data_format = 0x00A0; },
       {"IsPerChannelMultiVoxelSpectro"}},
      {"3-D radial spiral pellan",
       [](_POOL_HEADER& p)
       {
         // The collect type value 0x40 gives Is3D here, and RvSliceTableTest uses the same value
         // to make its 3-D scans.
         p.rdb_hdr_rec.rdb_hdr_data_collect_type = 0x40;
         p.rdb_hdr_rec.rdb_hdr_data_collect_type1 = (1 << 24) | 0x0400 | 0x4000;
       },
       {"Is3D", "IsRadial3D", "IsSpiral", "IsPellan"}},
      {"cine", [](_POOL_HEADER& p) { p.rdb_hdr_rec.rdb_hdr_data_collect_type = 0x2; }, {"IsCine"}},
      {"cine by vvs mode", [](_POOL_HEADER& p) { p.rdb_hdr_rec.rdb_hdr_vvsmode = 1; }, {"IsCine"}},
      {"calibration 6",
       [](_POOL_HEADER& p) { p.rdb_hdr_rec.rdb_hdr_parax = 6; },
       {"IsCalibration"}},
      {"calibration 1",
       [](_POOL_HEADER& p) { p.rdb_hdr_rec.rdb_hdr_parax = 1; },
       {"IsCalibration"}},
      {"calibration MIRO",
       [](_POOL_HEADER& p) { p.rdb_hdr_rec.rdb_hdr_miro = 1; },
       {"IsCalibration"}},
      {"ZEB and Quisel",
       [](_POOL_HEADER& p)
       {
         // parax 11 with quisel_control 0x100 gives IsZeb and IsQuisel together, while parax 1 or
         // 6 gives IsCalibration.
         p.rdb_hdr_rec.rdb_hdr_parax = 11;
         p.rdb_hdr_rec.rdb_hdr_quisel_control = 0x100;
       },
       {"IsZeb", "IsQuisel"}},
  };
  // Every predicate is evaluated for every case, so a case also fails when a predicate it does not
  // list holds.
  for (PredicateCase const& c : cases)
  {
    SCOPED_TRACE(c.name);
    boost::shared_ptr<RvDownloadData> const data = Made(c.edit);
    for (auto const& predicate : Predicates)
    {
      bool const expected =
          std::find(c.expected.begin(), c.expected.end(), predicate.first) != c.expected.end();
      // The predicate is called through its member pointer on the dereferenced data, and its name
      // is streamed so a failure says which predicate it was.
      EXPECT_EQ(expected, ((*data).*predicate.second)()) << predicate.first;
    }
  }
}

TEST(RvDownloadData, SpindrelFromUserVariablesOfHeaderlessFiles)
{
  // These user variables, with spindrelCtrl 0, are enough to make the data spindrel without any
  // other header fields.
  auto const userVariables = [](_POOL_HEADER& p)
  {
    _RDB_HEADER_REC& h = p.rdb_hdr_rec;
    h.rdb_hdr_user0 = 256.9f;
    h.rdb_hdr_da_xres = 256;
    h.rdb_hdr_user1 = 1.0f;
    h.rdb_hdr_user2 = 3.5f;
    h.rdb_hdr_user3 = 1.0f;
    h.rdb_hdr_user4 = 12.0f;
    h.rdb_hdr_nframes = 12;
    h.rdb_hdr_spindrelCtrl = 0;
  };
  EXPECT_TRUE(Made(userVariables)->IsSpindrel());
  EXPECT_FALSE(Made(
                   [&](_POOL_HEADER& p)
                   {
                     userVariables(p);
                     // Changing user3 from 1 to 2 is enough to stop the user variables from
                     // marking the data as spindrel.
                     p.rdb_hdr_rec.rdb_hdr_user3 = 2.0f;
                   })
                   ->IsSpindrel());
  EXPECT_FALSE(Made(
                   [&](_POOL_HEADER& p)
                   {
                     userVariables(p);
                     // A nonzero run number turns the user-variable rule off, even when all the
                     // user variables match.
                     p.rdb_hdr_rec.rdb_hdr_run_int = 5;
                   })
                   ->IsSpindrel());
  EXPECT_TRUE(Made(
                  [&](_POOL_HEADER& p)
                  {
                    p.rdb_hdr_rec.rdb_hdr_run_int = 5;
                    // With spindrelCtrl 1, a run number of 5 still gives spindrel and no user
                    // variables are needed.
                    p.rdb_hdr_rec.rdb_hdr_spindrelCtrl = 1;
                  })
                  ->IsSpindrel());
}

TEST(RvDownloadData, ChannelCountFromTheFirstReceiverRange)
{
  // Only dab[0] is read; dab[1].stop_rcv is set to 99 so that a read of the wrong entry would
  // change the count.
  auto const range = [](short start, short stop)
  {
    return Made(
        [=](_POOL_HEADER& p)
        {
          p.rdb_hdr_rec.rdb_hdr_dab[0].start_rcv = start;
          p.rdb_hdr_rec.rdb_hdr_dab[0].stop_rcv = stop;
          p.rdb_hdr_rec.rdb_hdr_dab[1].stop_rcv = 99;
        });
  };
  // The count is stop - start + 1. So 0..31 gives 32, 5..4 gives 0, and the zero header (0..0)
  // gives 1. A range of 5..3 would give -1 and throws negative_overflow. A range of -32768..32767
  // would give 65536 and throws positive_overflow.
  EXPECT_EQ(32, range(0, 31)->ChannelCount());
  EXPECT_EQ(0, range(5, 4)->ChannelCount());
  EXPECT_EQ(1, Made()->ChannelCount());
  EXPECT_THROW(range(5, 3)->ChannelCount(), boost::numeric::negative_overflow);
  EXPECT_THROW(range(-32768, 32767)->ChannelCount(), boost::numeric::positive_overflow);
}

TEST(RvDownloadData, DataAcquisitionTableBounds)
{
  // The table has 2048 entries; the last one, index 2047, is edited so the read is shown to reach
  // it.
  boost::shared_ptr<RvDownloadData> const data =
      Made([](_POOL_HEADER& p) { p.rdb_hdr_data_acq_tab[2047].pass_number = 9; });
  EXPECT_EQ(2048u, data->NumberDataAcqTableEntires());
  EXPECT_EQ(9, data->DataAcqTableEntry(2047).pass_number);
  // Index 2048 is one past the end. It is refused with a LegacyException that names the index and
  // the table size, and that asks for a core image.
  EXPECT_EQ(
      "Error:  Index 2048 for data acq table entry is out of bounds, table size is 2048.",
      VoTest::MessageOf<VoRecon::Legacy::LegacyException>([&] { data->DataAcqTableEntry(2048); }));
  EXPECT_EQ("core", VoTest::CoreRequestOf<VoRecon::Legacy::LegacyException>(
                        [&] { data->DataAcqTableEntry(2048); }));
}

// Each replacement changes exactly its section; a buffer of another size changes nothing.
TEST(RvDownloadData, SectionReplacement)
{
  struct Case
  {
    char const* name;
    void (RvDownloadData::*update)(ByteBuffer const&);
    unsigned long offset;
    unsigned long size;
  };
  // Offset and size of each section in the pool header. From the tools section on, the sections
  // are contiguous: 188424 + 2048 = 190472, and so on up to 214260 + 5568 = 219828.
  Case const cases[] = {
      {"raw header", &RvDownloadData::UpdateRawHeader, 0, 4096},
      {"data acquisition table", &RvDownloadData::UpdateDataAcqTable, 36864, 147456},
      {"tools", &RvDownloadData::UpdateToolsData, 188424, 2048},
      {"prescan", &RvDownloadData::UpdatePrescanHeader, 190472, 3188},
      {"exam", &RvDownloadData::UpdateExamData, 193660, 1960},
      {"series", &RvDownloadData::UpdateSeriesData, 195620, 2560},
      {"image", &RvDownloadData::UpdateImageHeaderData, 198180, 2448},
      {"gradient", &RvDownloadData::UpdateGradDataHeader, 200628, 13632},
      {"channel translation", &RvDownloadData::UpdateCTTEntry, 214260, 5568},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.name);
    boost::shared_ptr<RvDownloadData> const data = Made();
    std::vector<unsigned char> expected = DownloadHeaderBytes(*data);
    // A buffer one byte short must throw and must leave the header unchanged. The 0x5A fill would
    // show any partial copy.
    ByteBuffer wrong(c.size - 1);
    std::memset(wrong.Data(), 0x5A, wrong.Size());
    EXPECT_THROW(((*data).*c.update)(wrong), VoRecon::Legacy::LegacyException);
    EXPECT_TRUE(expected == DownloadHeaderBytes(*data));
    ByteBuffer right(c.size);
    std::memset(right.Data(), 0x5A, right.Size());
    ((*data).*c.update)(right);
    // After a correct update, only the bytes of the section hold 0x5A; every other byte must match
    // the earlier copy.
    std::memset(expected.data() + c.offset, 0x5A, c.size);
    EXPECT_TRUE(expected == DownloadHeaderBytes(*data));
  }
}

TEST(RvDownloadData, InterfaceAnswersFromTheHeader)
{
  boost::shared_ptr<RvDownloadData> const data = Made(
      [](_POOL_HEADER& p)
      {
        p.rdb_hdr_rec.rdb_hdr_run_int = 4321;
        p.rdb_hdr_rec.rdb_hdr_scan_seq = -7;
        // 65000 is read back unchanged from the exam number.
        p.rdb_hdr_exam.ex_no = 65000;
        p.rdb_hdr_series.se_no = -3;
        // The description is filled to its full size with no terminator, and the expected answer
        // is 65 characters.
        std::memset(p.rdb_hdr_series.se_desc, 'D', sizeof(p.rdb_hdr_series.se_desc));
        // The coil name is read from the first channel translation entry.
        std::memcpy(p.rdb_hdr_cttentry.cttentry[0].clinicalCoilName, "HNU", 4);
      });
  EXPECT_EQ(65000, data->ExamNumber());
  EXPECT_EQ(-3, data->SeriesNumber());
  EXPECT_EQ(-7, data->SequenceNumber());
  EXPECT_EQ(std::string(65, 'D'), data->SeriesDescription());
  EXPECT_EQ("HNU", data->Coil());
  EXPECT_FALSE(data->EnableScanArchive());
  EXPECT_TRUE(data->SupportsRawDataServer());
  EXPECT_EQ(std::vector<std::string>{"scan"}, data->EntryPoints());
  EXPECT_EQ("", data->StudyUID());
  EXPECT_EQ(27.0f, data->OriginalHeaderRevision());
  // The ready packet is rebuilt from the header.
  EXPECT_EQ(4321, data->ReadyPacket().req.run_no);
  EXPECT_EQ(-7, data->ReadyPacket().req.seq_number);
  EXPECT_EQ("Scan", data->ScanType());
  // ReadyPacket returns a modifiable packet, and a status of 255 turns the scan type into
  // "Reference Scan".
  data->ReadyPacket().hdr.status = 255;
  EXPECT_EQ("Reference Scan", data->ScanType());

  // The field map reads and writes the header itself.
  boost::shared_ptr<VoSystem::StructMap> const map = data->StructMap();
  EXPECT_EQ("header", map->Name());
  EXPECT_EQ(4321.0, map->Find("rdb_hdr_rec.rdb_hdr_run_int").AsNumeric());
  // Updating the field through the map writes into the raw header that the data itself returns.
  map->Find("rdb_hdr_rec.rdb_hdr_run_int").Update("99");
  EXPECT_EQ(99, data->RawHeader().rdb_hdr_run_int);

  boost::shared_ptr<RvDownloadData> const clone = data->Clone();
  EXPECT_TRUE(DownloadHeaderBytes(*clone) == DownloadHeaderBytes(*data));
  // The clone copies the 40 header bytes of the ready packet, including the status 255 set above,
  // and the run number 99 written through the map.
  EXPECT_EQ(0, std::memcmp(&clone->ReadyPacket().hdr, &data->ReadyPacket().hdr, 40));
  EXPECT_EQ(99, clone->ReadyPacket().req.run_no);
  // The clone reports 0.0 as its original header revision, not the 27.0 of the data it was cloned
  // from.
  EXPECT_EQ(0.0f, clone->OriginalHeaderRevision());
}

TEST(RvDownloadData, AnonymizeAlwaysRuns)
{
  boost::shared_ptr<RvDownloadData> const data = Made(
      [](_POOL_HEADER& p)
      {
        p.rdb_hdr_exam.ex_no = 4711;
        std::strcpy(p.rdb_hdr_exam.patnameff, "DOE^JANE");
      });
  // The None policy leaves the patient name as it was.
  data->Anonymize(VoRecon::AnonymizationPolicy(VoRecon::AnonymizationPolicy::None, 0, "", ""));
  EXPECT_EQ("DOE^JANE", std::string(data->ExamData().patnameff));
  // The Partial policy replaces the patient name with "ANON" followed by the exam number: 4711
  // gives "ANON4711".
  data->Anonymize(VoRecon::AnonymizationPolicy(VoRecon::AnonymizationPolicy::Partial, 0, "", ""));
  EXPECT_EQ("ANON4711", std::string(data->ExamData().patnameff));
}

TEST(RvDownloadData, CreateScanNeedsAnOwnerAndABoundCreator)
{
  // A stack object has no shared owner, so CreateScan fails with bad_weak_ptr when it asks for a
  // shared pointer to itself.
  RvDownloadData unowned;
  EXPECT_THROW(unowned.CreateScan(nullptr), boost::bad_weak_ptr);
  boost::shared_ptr<RvDownloadData> const owned = Made();
  // When the data has an owner but no creator is bound, the failure comes from the factory, and
  // its message names the missing creator.
  std::string const error =
      VoTest::MessageOf<VoTest::DefaultException>([&] { owned->CreateScan(nullptr); });
  EXPECT_NE(std::string::npos, error.find("No creator function bound to this DynamicFactory."))
      << error;
}

// A table whose configuration 0 has `channels` active channels.
VoRecon::ChannelTranslationTable TableOf(std::size_t channels)
{
  // Configurations 0 to 3 get logical and clinical names with their index and the number 100 plus
  // the index. Only configuration 0 is marked with true, and only it gets `channels` active
  // channels; the others get one each.
  VoRecon::ChannelTranslationTable table;
  for (unsigned long c = 0; c < 4; ++c)
  {
    table[c] = VoRecon::ChannelConfiguration(
        "logical" + std::to_string(c), "clinical" + std::to_string(c), 100 + c, c == 0,
        std::vector<VoRecon::ChannelConfiguration::ActiveChannelInfo>(c == 0 ? channels : 1));
  }
  return table;
}

TEST(RvDownloadData, ChannelTranslationTableWrittenIntoTheHeader)
{
  auto const withChannels = [](short channels)
  {
    // The receiver range 0..channels-1 and numChannels of entry 0 are made to agree, so the
    // starting count equals the channel count.
    return Made(
        [=](_POOL_HEADER& p)
        {
          p.rdb_hdr_rec.rdb_hdr_dab[0].start_rcv = 0;
          p.rdb_hdr_rec.rdb_hdr_dab[0].stop_rcv = static_cast<short>(channels - 1);
          p.rdb_hdr_cttentry.cttentry[0].numChannels = static_cast<unsigned>(channels);
        });
  };
  // Configuration 0 matches the channel count: only the section is rewritten.
  boost::shared_ptr<RvDownloadData> const same = withChannels(8);
  same->CTT(TableOf(8));
  // The counts match, so the receiver range keeps its stop of 7. The table reads back equal, and
  // the coil now comes from the clinical name of configuration 0.
  EXPECT_EQ(7, same->RawHeader().rdb_hdr_dab[0].stop_rcv);
  EXPECT_TRUE(same->CTT() == TableOf(8));
  EXPECT_EQ("clinical0", same->Coil());

  // Another count moves the receiver range.
  boost::shared_ptr<RvDownloadData> const other = withChannels(8);
  other->CTT(TableOf(3));
  EXPECT_EQ(0, other->RawHeader().rdb_hdr_dab[0].start_rcv);
  // Three active channels move the range to 0..2, which ChannelCount then reads as 3.
  EXPECT_EQ(2, other->RawHeader().rdb_hdr_dab[0].stop_rcv);
  EXPECT_EQ(3, other->ChannelCount());

  // An empty configuration fails before the section is touched.
  boost::shared_ptr<RvDownloadData> const empty = withChannels(8);
  std::vector<unsigned char> const before = DownloadHeaderBytes(*empty);
  // Zero active channels throws positive_overflow, and the header bytes compared afterwards are
  // unchanged.
  EXPECT_THROW(empty->CTT(TableOf(0)), boost::numeric::positive_overflow);
  EXPECT_TRUE(before == DownloadHeaderBytes(*empty));

  VoRecon::ChannelTranslationTable missing;
  // A table that has only index 1 is refused with a ReconException that names the missing index 0.
  missing[1] = VoRecon::ChannelConfiguration();
  EXPECT_NE(std::string::npos,
            VoTest::MessageOf<VoTest::ReconException>([&] { same->CTT(missing); })
                .find("Invalid channel configuration index 0."));
}

TEST(RvDownloadData, LegacyHeaderFromSections)
{
  struct Section
  {
    unsigned long size;
    unsigned long offset;
    unsigned char fill;
  };
  // Size, offset and fill byte of each section. From 139272 on they are contiguous: 139272 + 2048
  // = 141320, and so on up to 149788 + 7488 = 157276, the total size.
  Section const sections[] = {{4096, 0, 1},      {98304, 36864, 2}, {2048, 139272, 3},
                              {1500, 141320, 4}, {1960, 142820, 5}, {2560, 144780, 6},
                              {2448, 147340, 7}, {7488, 149788, 8}};
  std::vector<ByteBuffer> buffers;
  for (Section const& s : sections)
  {
    buffers.emplace_back(s.size);
    std::memset(buffers.back().Data(), s.fill, s.size);
  }
  ByteBuffer header;
  RvDownloadData::CreateLegacyPoolHeader(header, buffers[0], buffers[1], buffers[2], buffers[3],
                                         buffers[4], buffers[5], buffers[6], buffers[7]);
  ASSERT_EQ(157276u, header.Size());
  // Bytes outside every section are expected to stay zero, including the gap from 4096 up to
  // 36864.
  std::vector<unsigned char> expected(157276, 0);
  for (Section const& s : sections)
  {
    std::memset(expected.data() + s.offset, s.fill, s.size);
  }
  EXPECT_EQ(0, std::memcmp(expected.data(), header.Data(), expected.size()));

  // Empty tools are skipped; any other wrong size stops the assembly.
  ByteBuffer withoutTools;
  // An empty tools buffer is skipped. Its bytes at 139272 stay zero, and the prescan section still
  // starts at 141320.
  RvDownloadData::CreateLegacyPoolHeader(withoutTools, buffers[0], buffers[1], ByteBuffer(),
                                         buffers[3], buffers[4], buffers[5], buffers[6],
                                         buffers[7]);
  EXPECT_EQ(0, withoutTools.Data()[139272]);
  EXPECT_EQ(4, withoutTools.Data()[141320]);
  // An exam buffer one byte short of 1960 stops the assembly with a LegacyException.
  ByteBuffer shortExam(1959);
  EXPECT_THROW(
      RvDownloadData::CreateLegacyPoolHeader(header, buffers[0], buffers[1], buffers[2], buffers[3],
                                             shortExam, buffers[5], buffers[6], buffers[7]),
      VoRecon::Legacy::LegacyException);
}

}  // namespace
