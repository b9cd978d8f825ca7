// The records of the raw header: every record's size and sample offsets against the format's
// tables, the field map of each record walked entry by entry, and text updates that land on
// the record's own bytes.

#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Legacy/LegacyCttEntry.h"
#include "Legacy/PoolHeader/CurrentLayout.h"
#include "Legacy/PoolHeader/MessagePackets.h"
#include "support/ErrorOf.h"

namespace
{

using VoSystem::StructEntry;
using VoSystem::StructMap;

// One row of a record's declaration: name, offset, width and whether the map names it.
struct Row
{
  std::string name;
  std::size_t offset;
  std::size_t width;
  // True when the record's map has an entry for the field; unmapped rows still occupy bytes of the
  // record.
  bool mapped;
};

// Row macros handed to a record's field list; each one pushes onto a vector named rows in the
// calling scope. sizeof(type extents) gives the field's full width, so a char field with extents
// [32] counts 32 bytes, and empty extents give the plain type's size.
#define VO_TEST_MAPPED_ROW(offset, name, type, extents) \
  rows.push_back(Row{#name, offset, sizeof(type extents), true});
#define VO_TEST_UNMAPPED_ROW(offset, name, type, extents) \
  rows.push_back(Row{#name, offset, sizeof(type extents), false});

// What a record looks like from outside: its declared rows, its size and its field map.
struct RecordLayout
{
  // Rows in declaration order, as the field list emits them.
  std::vector<Row> rows;
  std::size_t size;
  // Builds the record's map on demand, over a zero-filled record.
  std::function<boost::shared_ptr<StructMap>()> map;
};

// Allocates raw storage for R without running a constructor, zeroes it and registers its fields in
// a StructMap named record, whose entries point into that storage.
template <class R>
boost::shared_ptr<StructMap> MapOfZeroRecord()
{
  // Kept alive by the map's deleter: the entries point into it.
  std::shared_ptr<R> record(static_cast<R*>(::operator new(sizeof(R))),
                            [](R* r) { ::operator delete(r); });
  // The cast to void* lets memset take the record pointer; after it every field reads zero.
  std::memset(static_cast<void*>(record.get()), 0, sizeof(R));
  StructMap* map = new StructMap("record");
  VoSystem::AddCustomStructEntry<R>(*map, *record);
  // The deleter captures the record's shared_ptr, so the storage is released only after the map is
  // deleted.
  return boost::shared_ptr<StructMap>(map, [record](StructMap* m) { delete m; });
}

// Expands to a lambda that runs the record's field list with the two row macros. The macros write
// to the local alias, which is why it must be named rows. The map is built only when layout.map is
// called.
#define VO_TEST_LAYOUT(Record, FIELDS)               \
  []()                                               \
  {                                                  \
    RecordLayout layout;                             \
    std::vector<Row>& rows = layout.rows;            \
    FIELDS(VO_TEST_MAPPED_ROW, VO_TEST_UNMAPPED_ROW) \
    layout.size = sizeof(Record);                    \
    layout.map = []                                  \
    {                                                \
      return MapOfZeroRecord<Record>();              \
    };                                               \
    return layout;                                   \
  }

struct RecordCase
{
  // The record's name, which also becomes the test's name once leading underscores are stripped.
  char const* record;
  // Builds the record's rows, size and map when the test runs.
  std::function<RecordLayout()> layout;
  std::size_t size;                                          // the record's size in the format
  std::size_t entries;                                       // entries of its map
  bool overlapping;                                          // a union: every field at 0
  std::vector<std::pair<char const*, std::size_t>> offsets;  // samples from the format
};

// Built once on the first call and kept for the program's life; ValuesIn copies the cases into the
// suite.
std::vector<RecordCase> const& RecordCases()
{
  // The sizes chain together. In _POOL_HEADER, rdb_hdr_exam at 193660 plus the 1960-byte
  // _EXAMDATATYPE gives rdb_hdr_series at 195620, and rdb_hdr_cttentry at 214260 plus the
  // 5568-byte _CTT_ENTRY_TYPE gives the 219828 total. 5568 is four times the 1392-byte CTTEntry.
  // Each pack record's size is 40 plus its request, as in 40 + 11344 = 11384. In TOOLSDATA_INFO,
  // fsCfg at 1244 plus the 4-byte TD_FS_CFG ends at 1248.
  static std::vector<RecordCase> const cases = {
      {"_RDB_HEADER_REC",
       VO_TEST_LAYOUT(_RDB_HEADER_REC, VO_FIELDS_RDB_HEADER_REC),
       4096,
       542,
       false,
       {{"rdb_hdr_rdbm_rev", 0},
        {"rdb_hdr_off_CTT_data", 52},
        {"rdb_hdr_scan_seq", 84},
        {"rdb_hdr_logo", 110},
        {"rdb_hdr_dab", 264},
        {"rdb_hdr_user0", 280},
        {"spectral_width", 432},
        {"halfecho", 792},
        {"rdb_hdr_user20", 936},
        {"rdb_hdr_raw_pass_size", 1540},
        {"rdb_hdr_sspsave", 1548},
        {"rdb_hdr_udasave", 1556},
        {"rdb_hdr_torvane", 1564},
        {"rdb_hdr_difnextab", 1604},
        {"rdb_hdr_echotimes", 1832},
        {"rdb_hdr_quisel_b0_offset", 2120},
        {"rdb_hdr_excess", 3082}}},
      {"_EXAMDATATYPE",
       VO_TEST_LAYOUT(_EXAMDATATYPE, VO_FIELDS_EXAMDATATYPE),
       1960,
       70,
       false,
       {{"firstaxtime", 0},
        {"ex_no", 696},
        {"ex_uniq", 698},
        {"hist", 800},
        {"refphy", 1057},
        {"operator_new", 1187},
        {"ex_typ", 1317},
        {"ex_diskid", 1350},
        {"ex_padding", 1728}}},
      {"_SERIESDATATYPE",
       VO_TEST_LAYOUT(_SERIESDATATYPE, VO_FIELDS_SERIESDATATYPE),
       2560,
       169,
       false,
       {{"double_padding", 0},
        {"se_no", 736},
        {"se_exno", 808},
        {"echo1_window", 810},
        {"echo8_window", 824},
        {"echo8_level", 826},
        {"echo1_level", 840},
        {"ombra", 890},
        {"series_uid", 1145},
        {"refImgUID", 1643},
        {"PdgmStr", 1771},
        {"se_padding", 2389}}},
      {"_AutoSubParam", VO_TEST_LAYOUT(_AutoSubParam, VO_FIELDS_AUTOSUBPARAM), 48, 5, false, {}},
      {"_MRIMAGEDATATYPE",
       VO_TEST_LAYOUT(_MRIMAGEDATATYPE, VO_FIELDS_MRIMAGEDATATYPE),
       2448,
       345,
       false,
       {{"autoSubParam", 0},
        {"user0", 356},
        {"user22", 444},
        {"user23", 456},
        {"user24", 460},
        {"user25", 524},
        {"user48", 616},
        {"user_bitmap2", 1288}}},
      {"_RDB_PASS_INFO_ENTRY",
       VO_TEST_LAYOUT(_RDB_PASS_INFO_ENTRY, VO_FIELDS_RDB_PASS_INFO_ENTRY),
       8,
       1,
       false,
       {{"dab_bam", 0}}},
      {"VME_ADDRESS",
       VO_TEST_LAYOUT(VME_ADDRESS, VO_FIELDS_VME_ADDRESS),
       8,
       1,
       false,
       {{"bam_address64", 0}}},
      {"_RDB_SLICE_INFO_ENTRY",
       VO_TEST_LAYOUT(_RDB_SLICE_INFO_ENTRY, VO_FIELDS_RDB_SLICE_INFO_ENTRY),
       72,
       14,
       false,
       {{"pass_number", 0},
        {"slice_in_pass", 2},
        {"gw_point1", 4},
        {"gw_point2", 16},
        {"gw_point3", 28},
        {"transpose", 40},
        {"rotate", 42},
        {"coilConfigUID", 44},
        {"fov_freq_scale", 48},
        {"fov_phase_scale", 52},
        {"slthick_scale", 56},
        {"freq_loc_shift", 60},
        {"slice_loc_shift", 68}}},
      {"RDB_NEX_TYPE",
       VO_TEST_LAYOUT(RDB_NEX_TYPE, VO_FIELDS_RDB_NEX_TYPE),
       2052,
       1,
       false,
       {{"rdb_hdr_nex_size", 0}}},
      {"RDB_MULTI_RCV_TYPE",
       VO_TEST_LAYOUT(RDB_MULTI_RCV_TYPE, VO_FIELDS_RDB_MULTI_RCV_TYPE),
       4,
       2,
       false,
       {{"start_rcv", 0}, {"stop_rcv", 2}}},
      {"_PRESCAN_HEADER",
       VO_TEST_LAYOUT(_PRESCAN_HEADER, VO_FIELDS_PRESCAN_HEADER),
       3188,
       41,
       false,
       {}},
      {"_TOOLSDATA",
       VO_TEST_LAYOUT(_TOOLSDATA, VO_FIELDS_TOOLSDATA),
       2048,
       2,
       true,
       {{"toolsdataInfo", 0}, {"toolsdataBuffer", 0}}},
      {"TOOLSDATA_INFO",
       VO_TEST_LAYOUT(TOOLSDATA_INFO, VO_FIELDS_TOOLSDATA_INFO),
       1248,
       3,
       false,
       {{"coilCfg", 220}, {"fsCfg", 1244}}},
      {"TD_MR_CFG",
       VO_TEST_LAYOUT(TD_MR_CFG, VO_FIELDS_TD_MR_CFG),
       220,
       56,
       false,
       {{"lineFreq", 8}, {"rfBodyVectorZ", 20}}},
      {"TD_COIL_CFG",
       VO_TEST_LAYOUT(TD_COIL_CFG, VO_FIELDS_TD_COIL_CFG),
       64,
       13,
       false,
       {{"cableLoss", 28}, {"numRec", 48}}},
      {"TD_FS_CFG", VO_TEST_LAYOUT(TD_FS_CFG, VO_FIELDS_TD_FS_CFG), 4, 1, false, {}},
      {"_RDB_GRAD_DATA_TYPE",
       VO_TEST_LAYOUT(_RDB_GRAD_DATA_TYPE, VO_FIELDS_RDB_GRAD_DATA_TYPE),
       13632,
       2,
       false,
       {{"rdb_hdr_diffusion_grad_amp", 0}}},
      {"RDB_HOEC_BASES_TYPE",
       VO_TEST_LAYOUT(RDB_HOEC_BASES_TYPE, VO_FIELDS_RDB_HOEC_BASES_TYPE),
       1344,
       4,
       false,
       {{"hoec_coef", 0}}},
      {"_CTT_ENTRY_TYPE",
       VO_TEST_LAYOUT(_CTT_ENTRY_TYPE, VO_FIELDS_CTT_ENTRY_TYPE),
       5568,
       1,
       false,
       {{"cttentry", 0}}},
      {"CTTEntry",
       VO_TEST_LAYOUT(CTTEntry, VO_FIELDS_CTTENTRY),
       1392,
       7,
       false,
       {{"logicalCoilName", 0},
        {"clinicalCoilName", 128},
        {"configUID", 160},
        {"channelTranslationMap", 172},
        {"volRecData", 1196},
        {"numChannels", 1388}}},
      {"CTMEntry", VO_TEST_LAYOUT(CTMEntry, VO_FIELDS_CTMENTRY), 4, 2, false, {{"mask", 2}}},
      {"_OP_HDR_TYPE", VO_TEST_LAYOUT(_OP_HDR_TYPE, VO_FIELDS_OP_HDR_TYPE), 40, 10, false, {}},
      {"DbKey", VO_TEST_LAYOUT(DbKey, VO_FIELDS_DBKEY), 16, 5, false, {{"im_no", 12}}},
      {"__Votimespec", VO_TEST_LAYOUT(__Votimespec, VO_FIELDS_VOTIMESPEC), 8, 2, false, {}},
      {"_OP_RECN_READY_TYPE",
       VO_TEST_LAYOUT(_OP_RECN_READY_TYPE, VO_FIELDS_OP_RECN_READY_TYPE),
       40,
       6,
       false,
       {{"dbkey", 0}, {"time_stamp", 20}}},
      {"_OP_RECN_READY_PACK_TYPE",
       VO_TEST_LAYOUT(_OP_RECN_READY_PACK_TYPE, VO_FIELDS_OP_RECN_READY_PACK_TYPE),
       80,
       2,
       false,
       {{"hdr", 0}, {"req", 40}}},
      {"OP_APS_START_TYPE",
       VO_TEST_LAYOUT(OP_APS_START_TYPE, VO_FIELDS_OP_APS_START_TYPE),
       11344,
       128,
       false,
       {{"req_opcode", 8}, {"r1", 11312}}},
      {"_OP_APS_START_PACK_TYPE",
       VO_TEST_LAYOUT(_OP_APS_START_PACK_TYPE, VO_FIELDS_OP_APS_START_PACK_TYPE),
       11384,
       2,
       false,
       {{"req", 40}}},
      {"OP_MPS_START_TYPE",
       VO_TEST_LAYOUT(OP_MPS_START_TYPE, VO_FIELDS_OP_MPS_START_TYPE),
       10852,
       40,
       false,
       {}},
      {"_OP_MPS_START_PACK_TYPE",
       VO_TEST_LAYOUT(_OP_MPS_START_PACK_TYPE, VO_FIELDS_OP_MPS_START_PACK_TYPE),
       10892,
       2,
       false,
       {{"req", 40}}},
      {"OP_APS_ASHIM_DONE_TYPE",
       VO_TEST_LAYOUT(OP_APS_ASHIM_DONE_TYPE, VO_FIELDS_OP_APS_ASHIM_DONE_TYPE),
       100,
       13,
       false,
       {}},
      {"_OP_APS_ASHIM_DONE_PACK_TYPE",
       VO_TEST_LAYOUT(_OP_APS_ASHIM_DONE_PACK_TYPE, VO_FIELDS_OP_APS_ASHIM_DONE_PACK_TYPE),
       140,
       2,
       false,
       {{"req", 40}}},
      {"OP_APS_DONE_TYPE",
       VO_TEST_LAYOUT(OP_APS_DONE_TYPE, VO_FIELDS_OP_APS_DONE_TYPE),
       15568,
       31,
       false,
       {{"final_ta", 8}}},
      {"_OP_APS_DONE_PACK_TYPE",
       VO_TEST_LAYOUT(_OP_APS_DONE_PACK_TYPE, VO_FIELDS_OP_APS_DONE_PACK_TYPE),
       15608,
       2,
       false,
       {{"req", 40}}},
      {"_POOL_HEADER",
       VO_TEST_LAYOUT(_POOL_HEADER, VO_FIELDS_POOL_HEADER),
       219828,
       13,
       false,
       {{"rdb_hdr_per_pass", 4096},
        {"rdb_hdr_unlock_raw", 20480},
        {"rdb_hdr_data_acq_tab", 36864},
        {"rdb_hdr_nex_tab", 184320},
        {"rdb_hdr_nex_abort_tab", 186372},
        {"rdb_hdr_tool", 188424},
        {"rdb_hdr_ps", 190472},
        {"rdb_hdr_exam", 193660},
        {"rdb_hdr_series", 195620},
        {"rdb_hdr_image", 198180},
        {"rdb_hdr_grad_data", 200628},
        {"rdb_hdr_cttentry", 214260}}},
  };
  return cases;
}

// Parameterised over RecordCases; the fixture adds nothing of its own.
class RecordLayoutTest : public ::testing::TestWithParam<RecordCase>
{
};

// Every byte of a record belongs to one row; the rows follow each other without gaps.
TEST_P(RecordLayoutTest, RowsCoverTheRecordWithoutGaps)
{
  RecordCase const& c = GetParam();
  RecordLayout const layout = c.layout();
  // The record's sizeof must equal the size the format gives.
  EXPECT_EQ(layout.size, c.size);
  std::size_t end = 0;
  for (Row const& row : layout.rows)
  {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.offset, c.overlapping ? 0u : end);
    end = c.overlapping ? std::max(end, row.width) : row.offset + row.width;
  }
  EXPECT_EQ(end, c.size);
  // Each sampled name must exist among the rows and sit at the format's offset; a name missing
  // from the rows fails through found.
  for (auto const& sample : c.offsets)
  {
    SCOPED_TRACE(sample.first);
    bool found = false;
    for (Row const& row : layout.rows)
    {
      if (row.name == sample.first)
      {
        found = true;
        EXPECT_EQ(row.offset, sample.second);
      }
    }
    EXPECT_TRUE(found);
  }
}

// The map names exactly the mapped rows, in order, at their offsets.
TEST_P(RecordLayoutTest, MapNamesTheMappedFieldsInOrder)
{
  RecordCase const& c = GetParam();
  RecordLayout const layout = c.layout();
  boost::shared_ptr<StructMap> const map = layout.map();
  std::vector<Row> mapped;
  for (Row const& row : layout.rows)
  {
    if (row.mapped)
    {
      mapped.push_back(row);
    }
  }
  // ASSERT ends the test when the counts differ, so the index loop never reads Members() past its
  // end.
  ASSERT_EQ(map->Members().size(), c.entries);
  ASSERT_EQ(mapped.size(), c.entries);
  for (std::size_t i = 0; i < mapped.size(); ++i)
  {
    SCOPED_TRACE(mapped[i].name);
    EXPECT_EQ(map->Members()[i]->Name(), mapped[i].name);
    EXPECT_EQ(map->Members()[i]->Offset(), mapped[i].offset);
  }
  for (Row const& row : layout.rows)
  {
    if (!row.mapped)
    {
      // Find on an unmapped name must fail with Failed to locate entry.
      EXPECT_NE(VoTest::ErrorOf([&] { map->Find(row.name); }).find("Failed to locate entry"),
                std::string::npos)
          << row.name;
    }
  }
}

// Test names are the record names with leading underscores stripped, so __Votimespec runs as
// Votimespec and _POOL_HEADER as POOL_HEADER. The names in this list stay distinct after
// stripping, which gtest requires of parameter names.
INSTANTIATE_TEST_SUITE_P(Records, RecordLayoutTest, ::testing::ValuesIn(RecordCases()),
                         [](::testing::TestParamInfo<RecordCase> const& info)
                         {
                           std::string name = info.param.record;
                           // Checking for empty first keeps name[0] from being read on an empty
                           // string.
                           while (!name.empty() && name[0] == '_')
                           {
                             name.erase(0, 1);
                           }
                           return name;
                         });

}  // namespace
