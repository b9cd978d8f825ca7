// Whole walks: a header of every supported revision, filled with a recognisable pattern,
// brought to 27.0; the worked example of coil entries made from a 16.0 receiver range seen in
// the current layout; and a 27.0 header written, read back and reached through its field map.

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Legacy/CttEntryOldLayouts.h"
#include "Legacy/PoolHeader/HeaderRevisions.h"
#include "Legacy/PoolHeader/PoolHeader.h"
#include "support/TempDirectory.h"

namespace
{

using VoRecon::Legacy::CreateHeader;
using VoRecon::Legacy::PoolHeader;
using VoRecon::Legacy::Details::CTTEntry_Rev_24_0;
using VoRecon::Legacy::Details::CTTEntry_Rev_25_001;

namespace Layouts = VoRecon::Legacy::Details;

// Writes the two bytes of value at `at` in the machine's own byte order; memcpy lets `at` be any
// byte position, aligned or not.
void Put16(unsigned char* at, short value)
{
  std::memcpy(at, &value, 2);
}

// A header of `revision` whose bytes follow a pattern, with the few fields that a walk
// interprets made valid: the receiver range of the oldest records, or the coil entries.
boost::shared_ptr<PoolHeader> PatternHeader(float revision)
{
  boost::shared_ptr<PoolHeader> const header = CreateHeader(revision, false);
  unsigned char* const bytes = header->Data();
  // Fills every byte with (i * 131 + 7) mod 256. Since 131 is odd, each run of 256 positions goes
  // through all 256 values; for example, bytes 0, 1 and 2 get 7, 138 and 13.
  for (std::size_t i = 0; i < header->Size(); ++i)
  {
    bytes[i] = static_cast<unsigned char>((i * 131 + 7) & 0xFF);
  }
  // This runs after the fill, so the first word holds the revision as a float and not pattern
  // bytes.
  std::memcpy(bytes, &revision, 4);
  // Exact float compares pick the three oldest revisions. Their headers hold a start and an end
  // receiver as 16-bit values at bytes 200 and 202.
  if (revision == 14.3f || revision == 15.001f || revision == 16.0f)
  {
    Put16(bytes + 200, 0);  // receivers 0 to 7
    Put16(bytes + 202, 7);
  }
  else if (revision < 25.0f)
  {
    // Other revisions below 25.0 keep four coil entries inside the record at byte 1696. Each entry
    // is copied out, changed and copied back, so no entry is read through a pointer that may be
    // misaligned.
    CTTEntry_Rev_24_0* entries = reinterpret_cast<CTTEntry_Rev_24_0*>(bytes + 1696);
    for (int e = 0; e < 4; ++e)
    {
      CTTEntry_Rev_24_0 entry;
      std::memcpy(&entry, &entries[e], sizeof(entry));
      // Entries 1 to 3 start with -1. Only entry 0 gets channel codes: 1 to 4, with -1 after them.
      entry.physicalChannels[0] = -1;
      if (e == 0)
      {
        for (short c = 0; c < 4; ++c)
        {
          entry.physicalChannels[c] = static_cast<short>(c + 1);
        }
        entry.physicalChannels[4] = -1;
      }
      std::memcpy(&entries[e], &entry, sizeof(entry));
    }
  }
  else if (revision < 26.0f)
  {
    // The coil section sits at a different place in each 25.x layout. 25.003 and 25.004 use their
    // own structs, and any other revision below 26.0 uses the 25.001 one.
    std::size_t const ctt =
        revision == 25.003f   ? offsetof(Layouts::Rev_25_003::POOL_HEADER, rdb_hdr_cttentry)
        : revision == 25.004f ? offsetof(Layouts::Rev_25_004::POOL_HEADER, rdb_hdr_cttentry)
                              : offsetof(Layouts::Rev_25_001::_POOL_HEADER, rdb_hdr_cttentry);
    CTTEntry_Rev_25_001 entries[4];
    std::memcpy(entries, bytes + ctt, sizeof(entries));
    // Every slot is marked unused with an all-ones receiver and channel, and every count is
    // cleared. Entry 0 then gets two channels: receiver 0, channels 0 and 1. Revisions from 26.0
    // keep pattern bytes in their coil entries.
    for (auto& entry : entries)
    {
      for (auto& slot : entry.channelTranslationMap)
      {
        slot.receiverID = 0xFFFFFFFFu;
        slot.receiverChannel = 0xFFFFFFFFu;
      }
      entry.numChannels = 0;
    }
    entries[0].numChannels = 2;
    entries[0].channelTranslationMap[0] = {0, 0};
    entries[0].channelTranslationMap[1] = {0, 1};
    std::memcpy(bytes + ctt, entries, sizeof(entries));
  }
  return header;
}

TEST(RevisionWalkTest, EveryRevisionReachesTheCurrentLayout)
{
  // The 27.0 offset table in the order of `found` below. rdb_hdr_off_data comes first and equals
  // 219828, the size the upgrade must give.
  std::vector<std::int32_t> const offsets = {219828, 4096,   20480,  36864,  184320, 186372, 188424,
                                             193660, 195620, 198180, 190472, 200628, 214260};
  for (float revision : PoolHeader::SupportedRevisions())
  {
    if (revision == PoolHeader::CurrentRevision())
    {
      continue;  // nothing to walk
    }
    SCOPED_TRACE(PoolHeader::RevisionToString(revision));
    boost::shared_ptr<PoolHeader> const source = PatternHeader(revision);
    // Taken before the upgrade, so the check after Upgrade can show that the source header is left
    // unchanged.
    std::vector<unsigned char> const before(source->Data(), source->Data() + source->Size());
    boost::shared_ptr<PoolHeader> const upgraded = PoolHeader::Upgrade(source, 27.0f);
    ASSERT_EQ(upgraded->Size(), 219828u);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), source->Data()));

    // Reading the upgraded bytes into CurrentHeader gives typed access to the 27.0 fields.
    VoRecon::Legacy::CurrentHeader current;
    current.UpdateHeader(upgraded->Data(), upgraded->Size());
    _POOL_HEADER const& header = current.Header();
    EXPECT_EQ(header.rdb_hdr_rec.rdb_hdr_rdbm_rev, 27.0f);
    std::vector<std::int32_t> const found = {
        header.rdb_hdr_rec.rdb_hdr_off_data,       header.rdb_hdr_rec.rdb_hdr_off_per_pass,
        header.rdb_hdr_rec.rdb_hdr_off_unlock_raw, header.rdb_hdr_rec.rdb_hdr_off_data_acq_tab,
        header.rdb_hdr_rec.rdb_hdr_off_nex_tab,    header.rdb_hdr_rec.rdb_hdr_off_nex_abort_tab,
        header.rdb_hdr_rec.rdb_hdr_off_tool,       header.rdb_hdr_rec.rdb_hdr_off_exam,
        header.rdb_hdr_rec.rdb_hdr_off_series,     header.rdb_hdr_rec.rdb_hdr_off_image,
        header.rdb_hdr_rec.rdb_hdr_off_ps,         header.rdb_hdr_rec.rdb_hdr_off_grad_data,
        header.rdb_hdr_rec.rdb_hdr_off_CTT_data};
    EXPECT_EQ(found, offsets);
    // The NEX table is carried as a block by every step.
    std::size_t const nex = revision < 20.0f                               ? 133120
                            : (revision == 25.004f || revision >= 26.002f) ? 184320
                                                                           : 135168;
    EXPECT_EQ(std::memcmp(&header.rdb_hdr_nex_tab, before.data() + nex, 2052), 0);
    // At least one channel survives into the current coil entries.
    unsigned channels = 0;
    // Sums numChannels over every current coil entry.
    for (CTTEntry const& entry : header.rdb_hdr_cttentry.cttentry)
    {
      channels += entry.numChannels;
    }
    EXPECT_GT(channels, 0u);
  }
}

// The worked example: receivers 0 to 7 of a 16.0 header become an eight-channel coil and a
// one-channel body coil, which is the volume configuration of the current table.
TEST(RevisionWalkTest, ReceiverRangeOf16BecomesCurrentCoilEntries)
{
  // PatternHeader gives the 16.0 header receivers 0 to 7.
  boost::shared_ptr<PoolHeader> const upgraded = PoolHeader::Upgrade(PatternHeader(16.0f), 27.0f);
  VoRecon::Legacy::CurrentHeader current;
  current.UpdateHeader(upgraded->Data(), upgraded->Size());
  CTTEntry const* entries = current.Header().rdb_hdr_cttentry.cttentry;
  // The names are read as NUL-terminated strings from fixed byte arrays.
  EXPECT_EQ(std::string(reinterpret_cast<char const*>(entries[0].logicalCoilName)),
            "8 Channel Coil");
  EXPECT_EQ(std::string(reinterpret_cast<char const*>(entries[0].clinicalCoilName)), "8CH");
  EXPECT_EQ(entries[0].configUID, 123456u);
  // ASSERT stops the test when the count differs, so the loop never reads slots past the count.
  ASSERT_EQ(entries[0].numChannels, 8u);
  for (unsigned s = 0; s < 8; ++s)
  {
    EXPECT_EQ(entries[0].channelTranslationMap[s].receiverID, 0);
    EXPECT_EQ(entries[0].channelTranslationMap[s].receiverChannel, s);
    EXPECT_EQ(entries[0].channelTranslationMap[s].mask, 0x12);
  }
  EXPECT_EQ(std::string(reinterpret_cast<char const*>(entries[1].logicalCoilName)), "Body Coil");
  EXPECT_EQ(entries[1].configUID, 54321u);
  ASSERT_EQ(entries[1].numChannels, 1u);
  // The body coil's channel 8 follows channels 0 to 7 of entry 0.
  EXPECT_EQ(entries[1].channelTranslationMap[0].receiverChannel, 8);
  EXPECT_EQ(entries[1].channelTranslationMap[0].mask, 0x05);
  EXPECT_EQ(entries[1].volRecData[0].receiverChannel, 8);
  EXPECT_EQ(entries[1].volRecData[0].quadVolumeWeight, 1.0f);
  // The entries after the two coils are left empty.
  EXPECT_EQ(entries[2].numChannels, 0u);
}

TEST(RevisionWalkTest, CurrentHeaderSurvivesWriteReadAndFieldMap)
{
  VoTest::TempDirectory dir;
  boost::shared_ptr<PoolHeader> const upgraded = PoolHeader::Upgrade(PatternHeader(24.0f), 27.0f);
  // The upgraded 24.0 header is written to P12345.7 and read back with Create; the copy that is
  // read must match byte for byte.
  ASSERT_TRUE(upgraded->WriteHeader(dir / "P12345.7"));
  boost::shared_ptr<PoolHeader> const read = PoolHeader::Create(dir / "P12345.7", true);
  ASSERT_EQ(read->Size(), upgraded->Size());
  EXPECT_EQ(std::memcmp(read->Data(), upgraded->Data(), read->Size()), 0);
  // A dynamic_cast to a reference throws std::bad_cast, which fails the test, if Create did not
  // return a CurrentHeader.
  VoRecon::Legacy::CurrentHeader& current = dynamic_cast<VoRecon::Legacy::CurrentHeader&>(*read);
  VoSystem::StructMap map("header");
  VoSystem::AddCustomStructEntry(map, current.Header());
  EXPECT_EQ(map.Value("rdb_hdr_rec.rdb_hdr_rdbm_rev"), "27");
  EXPECT_EQ(map.Value("header.rdb_hdr_rec.rdb_hdr_off_CTT_data"), "214260");
  // Entry 0 of the 24.0 pattern header has codes 1 to 4, which become four channels. Code c lands
  // as receiver channel (c - 1) % 16, so code 4 gives channel 3 in slot 3.
  EXPECT_EQ(map.Find("rdb_hdr_cttentry.cttentry.index0.numChannels").AsNumeric(), 4.0);
  EXPECT_EQ(
      map.Find("rdb_hdr_cttentry.cttentry.index0.channelTranslationMap.index3.receiverChannel")
          .AsNumeric(),
      3.0);
}

}  // namespace
