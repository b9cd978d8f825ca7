// Channel-translation entries: the conversions from the 24.0 and 25.001 layouts, the roles
// and volume weights they create, and the field map of the current layout.

#include <cstring>
#include <string>
#include <vector>

#include <boost/numeric/conversion/cast.hpp>
#include <gtest/gtest.h>

#include "Legacy/LegacyCttEntry.h"
#include "support/ErrorOf.h"

namespace
{

using VoRecon::Legacy::Details::CTTEntry_Rev_24_0;
using VoRecon::Legacy::Details::CTTEntry_Rev_25_001;

struct CttChannel
{
  unsigned receiver;
  unsigned channel;
};

// Four 25.001 entries, with the given channels per configuration.
struct OldTable
{
  // Zeroes all four entries, marks every translation slot unused with 0xFFFFFFFF, and tags entry e
  // with configUID 100 + e and a name starting with 'A' + e, so tests can see where each entry
  // went; only the first configurations.size() entries get channels and a numChannels.
  explicit OldTable(std::vector<std::vector<CttChannel>> const& configurations)
  {
    std::memset(static_cast<void*>(entries), 0, sizeof(entries));
    for (int e = 0; e < 4; ++e)
    {
      for (auto& slot : entries[e].channelTranslationMap)
      {
        slot.receiverID = 0xFFFFFFFFu;
        slot.receiverChannel = 0xFFFFFFFFu;
      }
      entries[e].configUID = 100 + e;
      entries[e].logicalCoilName[0] = static_cast<signed char>('A' + e);
      if (e < static_cast<int>(configurations.size()))
      {
        auto const& channels = configurations[e];
        for (std::size_t i = 0; i < channels.size(); ++i)
        {
          entries[e].channelTranslationMap[i].receiverID = channels[i].receiver;
          entries[e].channelTranslationMap[i].receiverChannel = channels[i].channel;
        }
        entries[e].numChannels = static_cast<unsigned>(channels.size());
      }
    }
  }
  CTTEntry_Rev_25_001 entries[4];
};

struct NewTable
{
  // Filling the output with 0xAB makes any field the upgrade leaves unwritten differ from the
  // values the tests expect.
  NewTable() { std::memset(static_cast<void*>(entries), 0xAB, sizeof(entries)); }
  // Collects the mask of each slot below numChannels, so the entry's channel count also sets the
  // vector's length.
  std::vector<unsigned> Masks(int e) const
  {
    std::vector<unsigned> masks;
    for (unsigned s = 0; s < entries[e].numChannels; ++s)
    {
      masks.push_back(entries[e].channelTranslationMap[s].mask);
    }
    return masks;
  }
  CTTEntry entries[4];
};

// Every weight the upgrade writes is expected to carry phase 0.
void ExpectWeight(VolRecEntry const& weight, unsigned receiver, unsigned channel, float value)
{
  EXPECT_EQ(weight.receiverID, receiver);
  EXPECT_EQ(weight.receiverChannel, channel);
  EXPECT_EQ(weight.quadVolumeWeight, value);
  EXPECT_EQ(weight.quadVolumePhase, 0.0f);
}

TEST(LegacyCttEntryTest, From24PhysicalChannelsToReceivers)
{
  CTTEntry_Rev_24_0 source[4];
  std::memset(static_cast<void*>(source), 0, sizeof(source));
  // Entry 0: 16 and 17 straddle the two receivers; entry 1 is empty; entry 2 has all 32.
  source[0].physicalChannels[0] = 16;
  // Physical channels are 1-based over receivers of 16 channels: channel p becomes receiver (p -
  // 1) / 16, channel (p - 1) % 16, so 16 gives (0, 15), 17 gives (1, 0) and 32 gives (1, 15); a -1
  // ends the list.
  source[0].physicalChannels[1] = 17;
  source[0].physicalChannels[2] = -1;
  source[0].configUID = 77;
  source[1].physicalChannels[0] = -1;
  for (int i = 0; i < 32; ++i)
  {
    source[2].physicalChannels[i] = static_cast<short>(i + 1);
  }
  source[3].physicalChannels[0] = -1;
  CTTEntry_Rev_25_001 target[4];
  // The target is left uninitialized, so each value checked below was written by the upgrade.
  VoRecon::Legacy::UpgradeCtt(target, source);

  EXPECT_EQ(target[0].configUID, 77u);
  EXPECT_EQ(target[0].numChannels, 2u);
  EXPECT_EQ(target[0].channelTranslationMap[0].receiverID, 0u);
  EXPECT_EQ(target[0].channelTranslationMap[0].receiverChannel, 15u);
  EXPECT_EQ(target[0].channelTranslationMap[1].receiverID, 1u);
  EXPECT_EQ(target[0].channelTranslationMap[1].receiverChannel, 0u);
  EXPECT_EQ(target[0].channelTranslationMap[2].receiverID, 0xFFFFFFFFu);
  EXPECT_EQ(target[1].numChannels, 0u);
  for (auto const& slot : target[1].channelTranslationMap)
  {
    EXPECT_EQ(slot.receiverID, 0xFFFFFFFFu);
    EXPECT_EQ(slot.receiverChannel, 0xFFFFFFFFu);
  }
  EXPECT_EQ(target[2].numChannels, 32u);
  EXPECT_EQ(target[2].channelTranslationMap[31].receiverID, 1u);
  EXPECT_EQ(target[2].channelTranslationMap[31].receiverChannel, 15u);
}

TEST(LegacyCttEntryTest, From25UnusedSlotsAndLimits)
{
  OldTable old({{{0, 0}}});
  NewTable table;
  VoRecon::Legacy::UpgradeCtt(table.entries, old.entries);
  EXPECT_EQ(table.entries[0].configUID, 100u);
  EXPECT_EQ(table.entries[0].logicalCoilName[0], 'A');
  // In the current layout an unused slot reads receiver 255, channel 255 and mask 0, here in entry
  // 2, which had no channels, and in entry 1's volume weights.
  EXPECT_EQ(table.entries[2].channelTranslationMap[7].receiverID, 255);
  EXPECT_EQ(table.entries[2].channelTranslationMap[7].receiverChannel, 255);
  EXPECT_EQ(table.entries[2].channelTranslationMap[7].mask, 0);
  EXPECT_EQ(table.entries[1].volRecData[15].receiverID, 255);

  // Receiver 256 does not fit the current layout's receiver field, and the upgrade throws boost's
  // positive_overflow.
  OldTable wide({{{256, 0}}});
  EXPECT_THROW(VoRecon::Legacy::UpgradeCtt(table.entries, wide.entries),
               boost::numeric::positive_overflow);

  OldTable full({std::vector<CttChannel>(256, CttChannel{1, 2})});
  EXPECT_NO_THROW(VoRecon::Legacy::UpgradeCtt(table.entries, full.entries));
  // 256 channels pass; a numChannels of 257 is refused, and the error names the count and the
  // limit.
  full.entries[0].numChannels = 257;
  std::string const error =
      VoTest::ErrorOf([&] { VoRecon::Legacy::UpgradeCtt(table.entries, full.entries); });
  EXPECT_NE(error.find("CTT to be upgraded has 257 channels but the limit is 256"),
            std::string::npos)
      << error;

  OldTable empty({});
  EXPECT_NE(VoTest::ErrorOf([&] { VoRecon::Legacy::UpgradeCtt(table.entries, empty.entries); })
                .find("While upgrading CTT past 25.001, all hubs have no channels"),
            std::string::npos);
}

TEST(LegacyCttEntryTest, OneConfigurationWithOneChannelIsItsOwnVolumeChannel)
{
  OldTable old({{{0, 3}}});
  NewTable table;
  VoRecon::Legacy::UpgradeCtt(table.entries, old.entries);
  // A lone channel in a lone configuration gets mask 0x07 and a weight of 1 at index 0; the next
  // weight slot stays unused.
  EXPECT_EQ(table.Masks(0), std::vector<unsigned>{0x07});
  ExpectWeight(table.entries[0].volRecData[0], 0, 3, 1.0f);
  ExpectWeight(table.entries[0].volRecData[1], 255, 255, 0.0f);
}

TEST(LegacyCttEntryTest, OneConfigurationWithSeveralChannelsGetsAVolumeCoilBeside)
{
  OldTable old({{{0, 0}, {0, 1}, {1, 4}}});
  NewTable table;
  VoRecon::Legacy::UpgradeCtt(table.entries, old.entries);
  EXPECT_EQ(table.Masks(0), (std::vector<unsigned>{0x12, 0x12, 0x12}));
  CTTEntry const& volume = table.entries[1];
  // The next entry, empty before, becomes a volume coil: configUID 12345, one channel (0, 0) with
  // mask 0x05 and weight 1, coil connector 0 and not the active configuration, while all three
  // channels of entry 0 take mask 0x12.
  EXPECT_EQ(volume.configUID, 12345u);
  EXPECT_EQ(volume.numChannels, 1u);
  EXPECT_EQ(volume.coilConnector, 0);
  EXPECT_EQ(volume.isActiveScanConfig, 0u);
  EXPECT_EQ(volume.logicalCoilName[0], 'B');  // the names stay
  EXPECT_EQ(table.Masks(1), std::vector<unsigned>{0x05});
  ExpectWeight(volume.volRecData[0], 0, 0, 1.0f);
}

// Configuration 2 is the volume configuration: its own channels are volume channels, the
// channels of 0 that it also lists are both, all others imaging channels. The n-th volume
// channel of a configuration has its weight at index n.
TEST(LegacyCttEntryTest, HighestConfigurationWithChannelsIsTheVolumeConfiguration)
{
  OldTable old({{{0, 0}, {0, 1}, {0, 2}, {1, 5}}, {}, {{1, 9}, {1, 8}, {1, 7}, {0, 2}}});
  NewTable table;
  VoRecon::Legacy::UpgradeCtt(table.entries, old.entries);
  // All four channels of entry 2 get 0x05; in entry 0, (0, 2) appears in both lists and gets 0x07,
  // the rest 0x12.
  EXPECT_EQ(table.Masks(2), (std::vector<unsigned>{0x05, 0x05, 0x05, 0x05}));
  EXPECT_EQ(table.Masks(0), (std::vector<unsigned>{0x12, 0x12, 0x07, 0x12}));
  // Channel (0, 2) equals slot 3 of the volume configuration and is the first volume channel
  // of configuration 0.
  ExpectWeight(table.entries[0].volRecData[0], 0, 2, 1.0f);
  // Entry 0 has one volume channel, so its weight index 3 stays unused, while entry 2's index 3
  // holds its fourth channel, (0, 2).
  ExpectWeight(table.entries[0].volRecData[3], 255, 255, 0.0f);
  ExpectWeight(table.entries[2].volRecData[0], 1, 9, 1.0f);
  ExpectWeight(table.entries[2].volRecData[3], 0, 2, 1.0f);
}

TEST(LegacyCttEntryTest, VolumeWeightsStopAtSixteen)
{
  std::vector<CttChannel> many;
  for (unsigned c = 0; c < 20; ++c)
  {
    // Channel c of the 20 is (c / 10, c % 10), so the sixteenth, c = 15, is (1, 5) and lands at
    // weight index 15, the last one written.
    many.push_back({c / 10, c % 10});
  }
  OldTable old({{{3, 3}}, many});
  NewTable table;
  VoRecon::Legacy::UpgradeCtt(table.entries, old.entries);
  EXPECT_EQ(table.Masks(1), std::vector<unsigned>(20, 0x05));
  ExpectWeight(table.entries[1].volRecData[15], 1, 5, 1.0f);
  // Entry 0's channel (3, 3) is not in the volume configuration, so it stays an imaging channel.
  EXPECT_EQ(table.Masks(0), std::vector<unsigned>{0x12});
}

TEST(LegacyCttEntryTest, From24StraightToTheCurrentLayout)
{
  CTTEntry_Rev_24_0 source[4];
  std::memset(static_cast<void*>(source), 0, sizeof(source));
  for (auto& entry : source)
  {
    entry.physicalChannels[0] = -1;
  }
  source[0].physicalChannels[0] = 18;
  source[0].physicalChannels[1] = -1;
  NewTable table;
  // The 24.0 layout goes through both steps: physical channel 18 becomes receiver 1, channel 1,
  // and as the only channel of the only configuration it gets mask 0x07.
  VoRecon::Legacy::UpgradeCtt(table.entries, source);
  EXPECT_EQ(table.entries[0].numChannels, 1u);
  EXPECT_EQ(table.entries[0].channelTranslationMap[0].receiverID, 1);
  EXPECT_EQ(table.entries[0].channelTranslationMap[0].receiverChannel, 1);
  EXPECT_EQ(table.Masks(0), std::vector<unsigned>{0x07});
}

TEST(LegacyCttEntryTest, PopulatedVolumeReceiveTable)
{
  NewTable table;
  table.entries[2].logicalCoilName[0] = 'Q';
  // The table starts as 0xAB fill, so everything checked below is written by
  // PopulateVolumeReceiveCtt: entry 0 becomes the volume coil with channel (0, 0), entries 1 to 3
  // are emptied, and the logical coil names stay as they were.
  VoRecon::Legacy::PopulateVolumeReceiveCtt(table.entries);
  EXPECT_EQ(table.entries[0].configUID, 12345u);
  EXPECT_EQ(table.Masks(0), std::vector<unsigned>{0x07});
  ExpectWeight(table.entries[0].volRecData[0], 0, 0, 1.0f);
  for (int e = 1; e < 4; ++e)
  {
    EXPECT_EQ(table.entries[e].numChannels, 0u);
    EXPECT_EQ(table.entries[e].configUID, 0u);
    EXPECT_EQ(table.entries[e].channelTranslationMap[255].receiverID, 255);
    ExpectWeight(table.entries[e].volRecData[15], 255, 255, 0.0f);
  }
  EXPECT_EQ(table.entries[2].logicalCoilName[0], 'Q');
}

TEST(LegacyCttEntryTest, FieldMapOfTheSection)
{
  _CTT_ENTRY_TYPE section;
  std::memset(static_cast<void*>(&section), 0, sizeof(section));
  section.cttentry[2].channelTranslationMap[255].receiverChannel = 7;
  VoSystem::StructMap map("ctt");
  VoSystem::AddCustomStructEntry(map, section);
  EXPECT_EQ(map.Find("cttentry").Size(), 4u);
  // Entries lie 1392 bytes apart, and entry 2 has seven mapped children.
  EXPECT_EQ(map.Find("cttentry.index2").Offset(), 2u * 1392u);
  EXPECT_EQ(map.Find("cttentry.index2").Size(), 7u);
  EXPECT_EQ(map.Find("cttentry.index2.channelTranslationMap").Size(), 256u);
  // Translation slots start at byte 172 of an entry and lie 4 bytes apart; each slot maps two
  // children, one of them receiverChannel.
  EXPECT_EQ(map.Find("cttentry.index2.channelTranslationMap.index255").Offset(), 172u + 255u * 4u);
  EXPECT_EQ(map.Find("cttentry.index2.channelTranslationMap.index255").Size(), 2u);
  EXPECT_EQ(map.Find("cttentry.index2.channelTranslationMap.index255.receiverChannel").AsNumeric(),
            7.0);
  EXPECT_EQ(map.Find("cttentry.index3.numChannels").Offset(), 1388u);
  // volRecData and the slot mask are left out of the map, so looking them up fails.
  for (char const* hidden :
       {"cttentry.index0.volRecData", "cttentry.index0.channelTranslationMap.index0.mask"})
  {
    EXPECT_NE(VoTest::ErrorOf([&] { map.Find(hidden); }).find("Failed to locate entry"),
              std::string::npos)
        << hidden;
  }
}

}  // namespace
