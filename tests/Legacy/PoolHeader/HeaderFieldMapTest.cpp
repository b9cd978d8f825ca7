// The field map of the whole current raw header: section children, table element maps,
// dotted names, printing, and updates that land on the header's own bytes.

#include <algorithm>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Legacy/PoolHeader/CurrentLayout.h"
#include "support/ErrorOf.h"

namespace
{

using VoSystem::StructEntry;
using VoSystem::StructMap;

// Each test gets its own zeroed header with two record fields set, and a map named "header" built
// over it. The tests below write through the map and read the header directly, and the reverse, so
// the map addresses this header's own bytes.
class HeaderFieldMapTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // `new _POOL_HEADER` leaves a plain record uninitialized. Zeroing it makes the printed values,
    // the byte comparisons and the untouched-field checks predictable.
    std::memset(static_cast<void*>(&header), 0, sizeof(header));
    // Read back as "= 27" in PrintedLines.
    header.rdb_hdr_rec.rdb_hdr_rdbm_rev = 27.0f;
    // 219828 equals sizeof(_POOL_HEADER), and PrintedLines prints it as the value at offset 4.
    header.rdb_hdr_rec.rdb_hdr_off_data = 219828;
    VoSystem::AddCustomStructEntry(map, header);
  }

  // A reference dynamic_cast throws std::bad_cast if the entry found is not a StructMap. A missing
  // name fails inside Find with "Failed to locate entry with name X.".
  StructMap const& Child(std::string const& path) const
  {
    return dynamic_cast<StructMap const&>(map.Find(path));
  }

  // Kept on the heap: the header is 219828 bytes.
  std::unique_ptr<_POOL_HEADER> owner{new _POOL_HEADER};
  // Bound in declaration order: `owner` is declared first, so it is constructed before this
  // reference takes `*owner`.
  _POOL_HEADER& header = *owner;
  // The map's own name is the root that dotted paths may start with and that Print puts before
  // each field.
  StructMap map{"header"};
};

TEST_F(HeaderFieldMapTest, SectionsAreTheChildrenInFileOrder)
{
  std::vector<std::string> names;
  std::vector<unsigned long> offsets;
  for (auto const& child : map.Members())
  {
    names.push_back(child->Name());
    offsets.push_back(child->Offset());
  }
  EXPECT_EQ(names, (std::vector<std::string>{
                       "rdb_hdr_rec", "rdb_hdr_per_pass", "rdb_hdr_unlock_raw",
                       "rdb_hdr_data_acq_tab", "rdb_hdr_nex_tab", "rdb_hdr_nex_abort_tab",
                       "rdb_hdr_tool", "rdb_hdr_ps", "rdb_hdr_exam", "rdb_hdr_series",
                       "rdb_hdr_image", "rdb_hdr_grad_data", "rdb_hdr_cttentry"}));
  // The gaps give the table sizes. rdb_hdr_per_pass spans 20480 - 4096 = 16384 bytes, that is 2048
  // elements of 8 bytes (index1 lies at 4104). rdb_hdr_data_acq_tab spans 184320 - 36864 = 147456
  // bytes, that is 2048 elements of 72 bytes.
  EXPECT_EQ(offsets, (std::vector<unsigned long>{0, 4096, 20480, 36864, 184320, 186372, 188424,
                                                 190472, 193660, 195620, 198180, 200628, 214260}));
  // The last section, rdb_hdr_cttentry, ends where the header ends.
  EXPECT_EQ(sizeof(_POOL_HEADER), 219828u);
  EXPECT_EQ(map.Find("rdb_hdr_per_pass").Type(), StructEntry::StructArray);
  EXPECT_EQ(map.Find("rdb_hdr_exam").Type(), StructEntry::Struct);
}

TEST_F(HeaderFieldMapTest, TableElementsAreNamedByPosition)
{
  StructMap const& slices = Child("rdb_hdr_data_acq_tab");
  // Element names are the decimal position without leading zeros, so "index02" does not resolve
  // and "index2048" lies past the end.
  ASSERT_EQ(slices.Size(), 2048u);
  EXPECT_EQ(slices.Members().front()->Name(), "index0");
  EXPECT_EQ(slices.Members().back()->Name(), "index2047");
  EXPECT_EQ(slices.Members()[0]->Offset(), 36864u);
  // Element offsets count from the record that holds the table, here the whole header. Example:
  // index1 is at 36864 + 72 = 36936, and index2047 is at 36864 + 2047 * 72 = 184248.
  EXPECT_EQ(slices.Members()[1]->Offset(), 36936u);
  EXPECT_EQ(slices.Members()[2047]->Offset(), 184248u);
  // Offsets of fields inside an element count from that element, so gw_point2 is 16 in every
  // index.
  EXPECT_EQ(map.Find("rdb_hdr_data_acq_tab.index5.gw_point2").Offset(), 16u);
  for (char const* missing : {"index02", "index2048"})
  {
    std::string const error =
        VoTest::ErrorOf([&] { map.Find(std::string("rdb_hdr_data_acq_tab.") + missing); });
    EXPECT_NE(error.find(std::string("Failed to locate entry with name ") + missing + "."),
              std::string::npos)
        << error;
  }

  // A table's Size is its element count, and each element record has Size 1, even the single
  // element of dab_bam.
  EXPECT_EQ(map.Find("rdb_hdr_per_pass").Size(), 2048u);
  EXPECT_EQ(map.Find("rdb_hdr_per_pass.index7").Size(), 1u);
  EXPECT_EQ(map.Find("rdb_hdr_per_pass.index7.dab_bam.index0").Size(), 1u);
  // 4096 + 8: the second 8-byte element of rdb_hdr_per_pass.
  EXPECT_EQ(map.Find("rdb_hdr_per_pass.index1").Offset(), 4104u);
  EXPECT_EQ(map.Find("rdb_hdr_unlock_raw.index1").Offset(), 20488u);
  EXPECT_EQ(map.Find("rdb_hdr_unlock_raw.index1.dab_bam.index0.bam_address64").Offset(), 0u);
  // dab_bam is an array even with one element: its value is only under the element map.
  EXPECT_NE(VoTest::ErrorOf([&] { map.Find("rdb_hdr_per_pass.index0.dab_bam.bam_address64"); })
                .find("Failed to locate entry with name bam_address64."),
            std::string::npos);
}

TEST_F(HeaderFieldMapTest, DottedNamesWithAndWithoutTheRoot)
{
  // A leading root name is accepted and skipped, and both spellings return the same entry object.
  StructEntry& withRoot = map.Find("header.rdb_hdr_data_acq_tab.index5.gw_point1");
  StructEntry& without = map.Find("rdb_hdr_data_acq_tab.index5.gw_point1");
  EXPECT_EQ(&withRoot, &without);
  EXPECT_EQ(without.Dims(), std::vector<unsigned long>{3});
  // The root name alone returns the map itself. An empty name fails, so the message ends in "name
  // .".
  EXPECT_EQ(&map.Find("header"), &map);
  EXPECT_NE(VoTest::ErrorOf([&] { map.Find(""); }).find("Failed to locate entry with name ."),
            std::string::npos);
}

// The receiver ranges enter the header record at their field's position, not before it.
TEST_F(HeaderFieldMapTest, ReceiverRangesStandAtTheirFieldsPosition)
{
  StructMap const& record = Child("rdb_hdr_rec");
  auto const& members = record.Members();
  auto const at = std::find_if(members.begin(), members.end(),
                               [](auto const& m) { return m->Name() == "rdb_hdr_dab"; });
  ASSERT_NE(at, members.end());
  EXPECT_EQ((*(at - 1))->Name(), "rdb_hdr_fd_df_dec");
  EXPECT_EQ((*(at + 1))->Name(), "rdb_hdr_user0");
  // rdb_hdr_dab is a four-element table. Its element offsets count from rdb_hdr_rec, which starts
  // at header offset 0.
  EXPECT_EQ((*at)->Size(), 4u);
  EXPECT_EQ(map.Find("rdb_hdr_rec.rdb_hdr_dab.index3").Offset(), 276u);
}

TEST_F(HeaderFieldMapTest, PrintedLines)
{
  std::ostringstream all;
  // Each printed line is "prefix.name (offset) = value". The offset is relative to the parent
  // record, and rfind(…, 0) == 0 tests for a prefix.
  map.Print(all, "");
  EXPECT_EQ(all.str().rfind("header.rdb_hdr_rec.rdb_hdr_rdbm_rev (0) = 27\n", 0), 0u);

  std::ostringstream one;
  map.Find("rdb_hdr_rec.rdb_hdr_off_data").Print(one, "header.rdb_hdr_rec.");
  EXPECT_EQ(one.str(), "header.rdb_hdr_rec.rdb_hdr_off_data (4) = 219828\n");

  std::ostringstream entry;
  // One 72-byte table element prints 14 fields. The first is at 0 and the last is slice_loc_shift
  // at 68.
  map.Find("rdb_hdr_data_acq_tab.index0").Print(entry, "x.");
  std::string const text = entry.str();
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 14);
  EXPECT_EQ(text.rfind("x.index0.pass_number (0) = ", 0), 0u);
  std::string const last = text.substr(text.rfind("x.index0."));
  EXPECT_EQ(last.rfind("x.index0.slice_loc_shift (68) = ", 0), 0u);
}

// Every scalar entry, set to 1 through the map, changes only bytes of its own field, at the
// offset that its place in the tree gives; the value reads back through the map.
TEST_F(HeaderFieldMapTest, ScalarUpdatesLandOnTheirOwnBytes)
{
  // `before` snapshots the zeroed header. After each update the changed range is copied back, so
  // every field starts from 0 and its change is measured alone.
  unsigned char* const bytes = reinterpret_cast<unsigned char*>(&header);
  std::vector<unsigned char> before(bytes, bytes + sizeof(header));
  unsigned checked = 0;
  // Walks a record map whose fields count from `base`; element maps of an array count from
  // the record that holds the array.
  std::function<void(StructMap const&, unsigned long, std::string const&)> walk =
      [&](StructMap const& record, unsigned long base, std::string const& path)
  {
    for (auto const& member : record.Members())
    {
      std::string const name = path + member->Name();
      if (member->Type() == StructEntry::Struct)
      {
        // A nested record's fields count from the record's start, so its offset is added to
        // `base`.
        walk(dynamic_cast<StructMap const&>(*member), base + member->Offset(), name + ".");
      }
      else if (member->Type() == StructEntry::StructArray)
      {
        auto const& elements = dynamic_cast<StructMap const&>(*member).Members();
        // The first and last elements of the long tables suffice.
        for (std::size_t i = 0; i < elements.size(); ++i)
        {
          // Tables of more than 16 elements are sampled at index0 and the last index.
          // rdb_hdr_data_acq_tab checks 2 of its 2048 elements, while rdb_hdr_dab's 4 are all
          // checked.
          if (elements.size() > 16 && i != 0 && i + 1 != elements.size())
          {
            continue;
          }
          // Element offsets count from the record holding the table, so they are added to the same
          // `base` as the table's own fields.
          walk(dynamic_cast<StructMap const&>(*elements[i]), base + elements[i]->Offset(),
               name + "." + elements[i]->Name() + ".");
        }
      }
      else if (member->Type() == StructEntry::Scalar)
      {
        SCOPED_TRACE(name);
        // Absolute header offset of this field, for example rdb_hdr_off_data at 0 + 4.
        unsigned long const at = base + member->Offset();
        map.Update(name, "1");
        EXPECT_EQ(map.Value(name), "1");
        // If no byte differs, `first` stays sizeof(header) and `last` stays 0, which fails the
        // next check.
        std::size_t first = sizeof(header), last = 0;
        for (std::size_t b = 0; b < sizeof(header); ++b)
        {
          if (bytes[b] != before[b])
          {
            first = std::min(first, b);
            last = b;
          }
        }
        ASSERT_LE(first, last) << "nothing changed";
        EXPECT_GE(first, at);
        // The changed bytes must lie within the 8 bytes from the field's start.
        EXPECT_LT(last, at + 8);
        // Restores only the changed range, so the next field again starts from all-zero bytes.
        std::memcpy(bytes + first, before.data() + first, last - first + 1);
        ++checked;
      }
    }
  };
  walk(map, 0, "");
  // The walk must reach more than 1300 scalars.
  EXPECT_GT(checked, 1300u);
}

TEST_F(HeaderFieldMapTest, UpdatesAndReadsShareTheHeadersBytes)
{
  map.Update("rdb_hdr_exam.ex_no", "65535");
  unsigned short examNumber;
  // rdb_hdr_exam starts at 193660 and ex_no lies 696 bytes into it. It is copied out byte-wise and
  // read as 16 bits.
  std::memcpy(&examNumber, reinterpret_cast<unsigned char*>(&header) + 193660 + 696, 2);
  EXPECT_EQ(examNumber, 65535);
  EXPECT_EQ(map.Find("rdb_hdr_exam.ex_no").AsNumeric(), 65535.0);
  map.Update("rdb_hdr_exam.ex_uniq", "-2");
  EXPECT_EQ(map.Value("rdb_hdr_exam.ex_uniq"), "-2");

  // The uint64 fields of the header record lie at multiples of 4 only.
  header.rdb_hdr_rec.rdb_hdr_raw_pass_size = 18446744073709551615ul;
  EXPECT_EQ(map.Value("rdb_hdr_rec.rdb_hdr_raw_pass_size"), "18446744073709551615");
  // 4294967296 is 2^32, which needs more than 32 bits, so the full 64-bit width must be stored.
  map.Update("rdb_hdr_rec.rdb_hdr_sspsave", "4294967296");
  // Copied to a local because EXPECT_EQ takes references, which cannot bind to a packed member.
  std::uint64_t const sspsave = header.rdb_hdr_rec.rdb_hdr_sspsave;  // packed member
  EXPECT_EQ(sspsave, 4294967296ul);
  // The 64-bit write leaves rdb_hdr_torvane at its zero.
  EXPECT_EQ(header.rdb_hdr_rec.rdb_hdr_torvane, 0);
}

TEST_F(HeaderFieldMapTest, EntryKindsFollowTheDeclarations)
{
  struct Case
  {
    char const* path;
    StructEntry::ValueType type;
    std::vector<unsigned long> dims;
  };
  // char fields are String with their byte count. Multi-dimensional fields list every dimension,
  // so refImgUID is {4, 32}. Nested struct tables resolve to Scalar leaves, and logicalCoilName is
  // an Array rather than a String.
  Case const cases[] = {
      {"rdb_hdr_exam.ex_diskid", StructEntry::Scalar, {1}},
      {"rdb_hdr_exam.ex_alloc_key", StructEntry::String, {13}},
      {"rdb_hdr_exam.hospname", StructEntry::String, {33}},
      {"rdb_hdr_series.refImgUID", StructEntry::Array, {4, 32}},
      {"rdb_hdr_series.start_ras", StructEntry::Scalar, {1}},
      {"rdb_hdr_ps.powerspec", StructEntry::Array, {256}},
      {"rdb_hdr_rec.rdb_hdr_ps_powerspec", StructEntry::String, {256}},
      {"rdb_hdr_grad_data.rdb_hdr_diffusion_grad_amp", StructEntry::Array, {1024, 3}},
      {"rdb_hdr_grad_data.rdb_hdr_hoec_bases.hoec_coef", StructEntry::Array, {56, 3}},
      {"rdb_hdr_nex_tab.rdb_hdr_nex_size", StructEntry::Array, {1026}},
      {"rdb_hdr_tool.toolsdataBuffer", StructEntry::String, {2048}},
      {"rdb_hdr_tool.toolsdataInfo.coilCfg.index15.numRec", StructEntry::Scalar, {1}},
      {"rdb_hdr_cttentry.cttentry.index3.logicalCoilName", StructEntry::Array, {128}},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.path);
    StructEntry const& entry = map.Find(c.path);
    EXPECT_EQ(entry.Type(), c.type);
    EXPECT_EQ(entry.Dims(), c.dims);
  }
  // The int8 coil names print as numbers' characters, element by element.
  header.rdb_hdr_cttentry.cttentry[0].logicalCoilName[0] = 'H';
  header.rdb_hdr_cttentry.cttentry[0].logicalCoilName[1] = 'd';
  // An Array value prints as "[" followed by the elements separated by spaces. int8 elements print
  // as characters.
  EXPECT_EQ(map.Value("rdb_hdr_cttentry.cttentry.index0.logicalCoilName").substr(0, 5), "[H d ");
  // toolsdataInfo and toolsdataBuffer both start at offset 0 of rdb_hdr_tool, so they cover the
  // same bytes.
  EXPECT_EQ(map.Find("rdb_hdr_tool.toolsdataInfo").Offset(), 0u);
  EXPECT_EQ(map.Find("rdb_hdr_tool.toolsdataBuffer").Offset(), 0u);
}

}  // namespace
