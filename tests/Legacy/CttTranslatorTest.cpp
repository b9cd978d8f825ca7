// Conversion between the header's channel-translation entries and the channel translation
// table: roles, positions and volume weights both ways, the limits of the layout, and tables
// of several configurations going round.

#include "Legacy/CttTranslator.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/ErrorOf.h"
#include "support/ExceptionKinds.h"

namespace
{

using VoRecon::ChannelConfiguration;
using VoRecon::ChannelTranslationTable;
using VoRecon::Legacy::CttTranslator;
typedef ChannelConfiguration::ActiveChannelInfo Channel;
typedef Channel::PositionValue Position;

// Four entries, every byte zero.
struct Entries
{
  // Zeroing all four entries leaves every slot, weight and name empty, so a test sets only the
  // bytes its case needs.
  Entries() { std::memset(static_cast<void*>(entries), 0, sizeof(entries)); }

  // Sets slot i of entry e: the receiver, the channel within it and the mask bits.
  void Slot(int e, unsigned i, unsigned char receiver, unsigned char channel, unsigned short mask)
  {
    entries[e].channelTranslationMap[i].receiverID = receiver;
    entries[e].channelTranslationMap[i].receiverChannel = channel;
    entries[e].channelTranslationMap[i].mask = mask;
  }
  // Sets weight entry n of entry e; the n-th volume channel of a configuration is read with this
  // weight.
  void Weight(int e, unsigned n, float weight, float phase)
  {
    entries[e].volRecData[n].quadVolumeWeight = weight;
    entries[e].volRecData[n].quadVolumePhase = phase;
  }

  // Four entries, matching the four configurations the translator reads and writes.
  CTTEntry entries[4];
};

template <std::size_t Width>
void CttSetText(signed char (&field)[Width], std::string const& text)
{
  // Copies the text's bytes, embedded NULs included, to the start of the field and adds no
  // terminator; the rest of the field keeps its bytes.
  std::memcpy(field, text.data(), text.size());
}

std::string WithNul(signed char const* field, std::size_t width)
{
  // Takes all width bytes of the field, NULs and padding included, so a test sees where the
  // terminator falls.
  return std::string(reinterpret_cast<char const*>(field), width);
}

TEST(CttTranslatorTest, ReadsRolesPositionsAndWeightsFromTheMask)
{
  struct Case
  {
    unsigned short mask;
    Channel expected;  // receiver 3, channel = slot number
  };
  // Volume channels take the weights of volRecData in the order they come: 0.5, 0.25, 2.0.
  std::vector<Case> const cases = {
      {0x12, Channel(3, 0, Position::Position3, true, false, 0.0f, 0.0f)},
      {0x05, Channel(3, 1, Position::Position2, false, true, 0.5f, 10.0f)},
      {0x07, Channel(3, 2, Position::Position2, true, true, 0.25f, 20.0f)},
      {0x0A, Channel(3, 3, Position::Position1, true, false, 0.0f, 0.0f)},
      {0x00, Channel(3, 4, Position::NoPosition, false, false, 0.0f, 0.0f)},
      {0xFFE1, Channel(3, 5, Position::NoPosition, false, true, 2.0f, -30.0f)},  // 5-15 ignored
  };
  // Read together, the cases show the bits: 0x01 marks a volume channel, 0x02 an imaging one, and
  // 0x08, 0x04 and 0x10 give positions 1, 2 and 3.
  Entries fixture;
  for (unsigned i = 0; i < cases.size(); ++i)
  {
    // Entry 1 gets one slot per case, all on receiver 3 with the slot number as channel, so only
    // the mask differs.
    fixture.Slot(1, i, 3, static_cast<unsigned char>(i), cases[i].mask);
  }
  // Only the first numChannels slots are read, so the count must match the cases.
  fixture.entries[1].numChannels = static_cast<unsigned>(cases.size());
  fixture.Weight(1, 0, 0.5f, 10.0f);
  fixture.Weight(1, 1, 0.25f, 20.0f);
  fixture.Weight(1, 2, 2.0f, -30.0f);

  ChannelTranslationTable const table =
      CttTranslator::CreateNativeChannelTranslationTable(fixture.entries);
  // A count mismatch stops the test before the per-slot loop indexes past the result.
  ASSERT_EQ(table[1].ActiveChannels.size(), cases.size());
  for (unsigned i = 0; i < cases.size(); ++i)
  {
    SCOPED_TRACE(i);
    EXPECT_EQ(table[1].ActiveChannels[i], cases[i].expected);
  }
}

TEST(CttTranslatorTest, EmptyEntriesStillGiveFourConfigurations)
{
  Entries fixture;
  // A logical name filling its field without a NUL; a clinical name followed by stale bytes.
  std::memset(fixture.entries[0].logicalCoilName, 'L', 128);
  CttSetText(fixture.entries[0].clinicalCoilName, std::string("Body\0stale", 10));
  fixture.entries[0].configUID = 4242;
  fixture.entries[0].isActiveScanConfig = 1;
  fixture.entries[1].isActiveScanConfig = 2;
  fixture.entries[3].configUID = 7;

  // Configurations 0 to 3 all come out even though every count is zero and entries 1 and 2 carry
  // no identifier.
  ChannelTranslationTable const table =
      CttTranslator::CreateNativeChannelTranslationTable(fixture.entries);
  EXPECT_EQ(table.Configs(), (std::vector<unsigned long>{0, 1, 2, 3}));
  // With no NUL in the field the name takes all 128 bytes; the clinical name stops at its first
  // NUL, dropping the stale bytes.
  EXPECT_EQ(table[0].LogicalName, std::string(128, 'L'));
  EXPECT_EQ(table[0].ClinicalName, "Body");
  EXPECT_EQ(table[0].ConfigUID, 4242u);
  EXPECT_TRUE(table[0].IsActiveScanningConfig);
  EXPECT_FALSE(table[1].IsActiveScanningConfig);  // only 1 means active
  EXPECT_EQ(table[3].ConfigUID, 7u);
  for (unsigned long c = 0; c < 4; ++c)
  {
    EXPECT_TRUE(table[c].ActiveChannels.empty()) << c;
  }
}

TEST(CttTranslatorTest, TwoPositionBitsAreRefused)
{
  Entries fixture;
  fixture.entries[2].numChannels = 6;
  for (unsigned i = 0; i < 6; ++i)
  {
    // Slots 0 to 4 carry a valid imaging mask; slot 5 sets 0x04 and 0x08 together, two positions
    // at once.
    fixture.Slot(2, i, 0, static_cast<unsigned char>(i), i == 5 ? 0x0C : 0x02);
  }
  // The whole table is refused, and the message gives the mask in hex, the configuration and the
  // slot index.
  EXPECT_NE(VoTest::ErrorOf<VoTest::ReconException>(
                [&] { CttTranslator::CreateNativeChannelTranslationTable(fixture.entries); })
                .find("Invalid CTT Mask Value c for Config 2, Index 5."),
            std::string::npos);
}

// Only the first 16 volume channels have a weight entry: later ones read as weight 1, phase
// 0, and are written without one.
TEST(CttTranslatorTest, VolumeWeightsBeyondSixteen)
{
  Entries fixture;
  fixture.entries[0].numChannels = 20;
  for (unsigned i = 0; i < 20; ++i)
  {
    // Twenty channels, each a volume channel at position 2 (mask 0x05).
    fixture.Slot(0, i, 1, static_cast<unsigned char>(i), 0x05);
  }
  for (unsigned n = 0; n < 16; ++n)
  {
    // Weight entry n gets 0.5 + n, so channel 15 should read 15.5.
    fixture.Weight(0, n, 0.5f + static_cast<float>(n), 3.0f);
  }
  ChannelTranslationTable const table =
      CttTranslator::CreateNativeChannelTranslationTable(fixture.entries);
  std::vector<Channel> const& channels = table[0].ActiveChannels;
  ASSERT_EQ(channels.size(), 20u);
  EXPECT_EQ(channels[15].QuadVolumeWeight, 15.5f);
  EXPECT_EQ(channels[15].QuadVolumePhase, 3.0f);
  for (unsigned i = 16; i < 20; ++i)
  {
    EXPECT_EQ(channels[i].QuadVolumeWeight, 1.0f) << i;
    EXPECT_EQ(channels[i].QuadVolumePhase, 0.0f) << i;
  }

  // The last weight entry holds the 16th volume channel, not a later one.
  std::vector<CTTEntry> const written = CttTranslator::CreateLegacyChannelTranslationTable(table);
  // A written weight entry names its channel, so entry 15 points at receiver channel 15.
  EXPECT_EQ(written[0].volRecData[15].receiverChannel, 15);
  EXPECT_EQ(written[0].volRecData[15].quadVolumeWeight, 15.5f);
  // The count keeps all 20 channels even though only 16 have weight entries.
  EXPECT_EQ(written[0].numChannels, 20u);
}

// A count above the 256 slots gives 256 channels; the bytes after the last slot (the first
// weight, here shaped like a slot with two position bits) are never read as a slot.
TEST(CttTranslatorTest, ChannelCountAboveTheSlotsIsCappedOnReading)
{
  Entries fixture;
  // The count exceeds the 256 slots by 44.
  fixture.entries[3].numChannels = 300;
  for (unsigned i = 0; i < 256; ++i)
  {
    // Receiver i / 16 and channel i % 16 make each slot distinct; slot 255 becomes receiver 15,
    // channel 15.
    fixture.Slot(3, i, static_cast<unsigned char>(i / 16), static_cast<unsigned char>(i % 16),
                 0x12);
  }
  fixture.entries[3].volRecData[0].unnamed_2[0] = 0x0C;
  ChannelTranslationTable table;
  // Had a slot past 255 been read, its mask 0x0C would raise the two-position error, so getting no
  // exception shows reading stops at slot 255.
  ASSERT_NO_THROW(table = CttTranslator::CreateNativeChannelTranslationTable(fixture.entries));
  ASSERT_EQ(table[3].ActiveChannels.size(), 256u);
  EXPECT_EQ(table[3].ActiveChannels[255].ReceiverID, 15);
  EXPECT_EQ(table[3].ActiveChannels[255].ReceiverChannel, 15);
}

// Configuration c is named coil c and Cc with identifier 100 + c, inactive and without channels,
// as a base each writing test edits.
ChannelTranslationTable FourEmptyConfigurations()
{
  ChannelTranslationTable table;
  for (unsigned long c = 0; c < 4; ++c)
  {
    table[c] = ChannelConfiguration("coil" + std::to_string(c), "C" + std::to_string(c),
                                    static_cast<unsigned>(100 + c), false, {});
  }
  return table;
}

TEST(CttTranslatorTest, WritesSlotsMasksAndWeights)
{
  ChannelTranslationTable table = FourEmptyConfigurations();
  table[1].IsActiveScanningConfig = true;
  // The five channels cover positions 3, 2 and 1 with different roles, one with no position and no
  // role, and position 7, which is outside the three.
  table[1].ActiveChannels = {
      Channel(0, 4, Position::Position3, true, false, 0.0f, 0.0f),
      Channel(1, 2, Position::Position2, false, true, 0.5f, 30.0f),
      Channel(1, 3, Position::Position1, true, true, 0.75f, -90.0f),
      Channel(2, 0, Position::NoPosition, false, false, 0.0f, 0.0f),
      Channel(2, 1, static_cast<Position>(7), true, false, 0.0f, 0.0f),
  };
  std::vector<CTTEntry> const entries = CttTranslator::CreateLegacyChannelTranslationTable(table);
  ASSERT_EQ(entries.size(), 4u);
  CTTEntry const& entry = entries[1];
  EXPECT_EQ(entry.configUID, 101u);
  // The active flag is written as 1 and an inactive one as 0.
  EXPECT_EQ(entry.isActiveScanConfig, 1u);
  EXPECT_EQ(entries[0].isActiveScanConfig, 0u);
  EXPECT_EQ(entry.coilConnector, 0);
  EXPECT_EQ(entry.numChannels, 5u);

  // By the same bits as reading: position 3 with imaging gives 0x12, position 2 volume 0x05,
  // position 1 with both roles 0x08 | 0x02 | 0x01 = 0x0B, no roles 0, and position 7 only its
  // imaging bit 0x02.
  std::vector<unsigned> const masks = {0x12, 0x05, 0x0B, 0x00, 0x02};
  for (unsigned i = 0; i < masks.size(); ++i)
  {
    SCOPED_TRACE(i);
    EXPECT_EQ(entry.channelTranslationMap[i].receiverID, table[1].ActiveChannels[i].ReceiverID);
    EXPECT_EQ(entry.channelTranslationMap[i].receiverChannel,
              table[1].ActiveChannels[i].ReceiverChannel);
    EXPECT_EQ(entry.channelTranslationMap[i].mask, masks[i]);
  }
  // Slots past the count are written with receiver and channel 255 and an empty mask.
  for (unsigned i = 5; i < 256; ++i)
  {
    ASSERT_EQ(entry.channelTranslationMap[i].receiverID, 255) << i;
    ASSERT_EQ(entry.channelTranslationMap[i].receiverChannel, 255) << i;
    ASSERT_EQ(entry.channelTranslationMap[i].mask, 0) << i;
  }
  // The n-th volume channel's weight at index n; the entries not written stay zero.
  EXPECT_EQ(entry.volRecData[0].receiverID, 1);
  // Only channels 1 and 2 carry the volume role, so they fill weight entries 0 and 1 with their
  // receiver and channel.
  EXPECT_EQ(entry.volRecData[0].receiverChannel, 2);
  EXPECT_EQ(entry.volRecData[0].quadVolumeWeight, 0.5f);
  EXPECT_EQ(entry.volRecData[0].quadVolumePhase, 30.0f);
  EXPECT_EQ(entry.volRecData[1].receiverChannel, 3);
  EXPECT_EQ(entry.volRecData[1].quadVolumeWeight, 0.75f);
  EXPECT_EQ(entry.volRecData[1].quadVolumePhase, -90.0f);
  // A zeroed entry to compare the fourteen unwritten weight entries against byte by byte.
  VolRecEntry zero;
  std::memset(static_cast<void*>(&zero), 0, sizeof(zero));
  for (unsigned n = 2; n < 16; ++n)
  {
    EXPECT_EQ(std::memcmp(&entry.volRecData[n], &zero, sizeof(zero)), 0) << n;
  }

  // A position outside the three reads back as none.
  ChannelTranslationTable const back =
      CttTranslator::CreateNativeChannelTranslationTable(entries.data());
  EXPECT_EQ(back[1].ActiveChannels[4].Position, Position::NoPosition);
}

TEST(CttTranslatorTest, NamesKeepATerminatingNul)
{
  ChannelTranslationTable table = FourEmptyConfigurations();
  // A 200-character logical name, a 31-character clinical name that just fits the 32-byte field,
  // and a 40-character one that does not.
  table[2].LogicalName = std::string(200, 'x');
  table[2].ClinicalName = std::string(31, 'y');
  table[3].ClinicalName = std::string(40, 'z');
  std::vector<CTTEntry> const entries = CttTranslator::CreateLegacyChannelTranslationTable(table);
  // Every name is cut to one byte less than its field and ended with a NUL; a short name such as
  // coil0 is padded with NULs.
  EXPECT_EQ(WithNul(entries[2].logicalCoilName, 128), std::string(127, 'x') + '\0');
  EXPECT_EQ(WithNul(entries[2].clinicalCoilName, 32), std::string(31, 'y') + '\0');
  EXPECT_EQ(WithNul(entries[3].clinicalCoilName, 32), std::string(31, 'z') + '\0');
  EXPECT_EQ(WithNul(entries[0].logicalCoilName, 8), std::string("coil0\0\0\0", 8));
}

TEST(CttTranslatorTest, WritesConfigurationsZeroToThreeOnly)
{
  ChannelTranslationTable missing = FourEmptyConfigurations();
  ChannelTranslationTable gap;
  for (unsigned long c : {0ul, 1ul, 3ul})
  {
    // Configuration 2 is left out, so the table has a gap.
    gap[c] = missing[c];
  }
  EXPECT_NE(VoTest::ErrorOf<VoTest::ReconException>(
                [&] { CttTranslator::CreateLegacyChannelTranslationTable(gap); })
                .find("Invalid channel configuration index 2."),
            std::string::npos);

  // Configurations 4 and 5 are extra and are dropped, since only four entries are written.
  ChannelTranslationTable six = FourEmptyConfigurations();
  six[4].ConfigUID = 44;
  six[5].ConfigUID = 55;
  std::vector<CTTEntry> const entries = CttTranslator::CreateLegacyChannelTranslationTable(six);
  ASSERT_EQ(entries.size(), 4u);
  // Entry 3 still holds configuration 3's identifier 103, not one of the extra ones.
  EXPECT_EQ(entries[3].configUID, 103u);
  // Back to back, as the header section holds them.
  EXPECT_EQ(reinterpret_cast<unsigned char const*>(&entries[3]) -
                reinterpret_cast<unsigned char const*>(&entries[0]),
            3 * 1392);
}

// 300 channels: the count says 300, the slots hold the first 256, and reading gives those 256.
TEST(CttTranslatorTest, MoreChannelsThanSlots)
{
  ChannelTranslationTable table = FourEmptyConfigurations();
  for (unsigned i = 0; i < 300; ++i)
  {
    // Receiver i / 100 and channel i % 100; the last slot, index 255, holds receiver 2, channel
    // 55.
    table[0].ActiveChannels.push_back(Channel(static_cast<unsigned char>(i / 100),
                                              static_cast<unsigned char>(i % 100),
                                              Position::Position3, true, false, 0.0f, 0.0f));
  }
  std::vector<CTTEntry> const entries = CttTranslator::CreateLegacyChannelTranslationTable(table);
  EXPECT_EQ(entries[0].numChannels, 300u);
  EXPECT_EQ(entries[0].channelTranslationMap[255].receiverID, 2);
  EXPECT_EQ(entries[0].channelTranslationMap[255].receiverChannel, 55);
  // Nothing spilled into the weights after the slots.
  EXPECT_EQ(entries[0].volRecData[0].receiverID, 0);
  EXPECT_EQ(entries[0].volRecData[0].unnamed_2[0], 0);

  ChannelTranslationTable const back =
      CttTranslator::CreateNativeChannelTranslationTable(entries.data());
  // Reading caps at the slots, so the expected channels are the first 256.
  std::vector<Channel> const first(table[0].ActiveChannels.begin(),
                                   table[0].ActiveChannels.begin() + 256);
  EXPECT_EQ(back[0].ActiveChannels, first);
}

// Several configurations over several receivers: a surface coil whose channels the body coil
// partly shares, an empty configuration, the body coil with calibrated weights, a head coil.
ChannelTranslationTable MultiHubTable()
{
  ChannelTranslationTable table;
  std::vector<Channel> surface;
  // Every fourth surface channel (0, 4, 8) is shared: position 2 with the volume role and weights
  // 0.125, 0.625, 1.125 at phases 0, 60, 120; the rest are imaging channels at position 3.
  for (unsigned char i = 0; i < 12; ++i)
  {
    bool const shared = i % 4 == 0;
    surface.push_back(Channel(i / 8, i % 8, shared ? Position::Position2 : Position::Position3,
                              true, shared, shared ? 0.125f * (i + 1) : 0.0f,
                              shared ? 15.0f * i : 0.0f));
  }
  // Names of 127 and 31 characters fill their fields up to the NUL, so they survive the round trip
  // uncut.
  table[0] = ChannelConfiguration(std::string(127, 'S'), std::string(31, 's'), 501, true, surface);
  // An empty configuration, to check that its zero count and blank names read back as given.
  table[1] = ChannelConfiguration("", "", 0, false, {});
  std::vector<Channel> body;
  for (unsigned char i = 0; i < 16; ++i)
  {
    // Sixteen volume channels on receiver 2, exactly as many as the weight entries, with weights
    // falling from 1 by 0.05.
    body.push_back(Channel(2, i, Position::Position2, false, true, 1.0f - 0.05f * i, -7.5f * i));
  }
  table[2] = ChannelConfiguration("Body", "BC", 12345, false, body);
  // The second head channel has no position but both roles, so its mask carries only role bits.
  table[3] = ChannelConfiguration("Head 8", "HD", 77, false,
                                  {Channel(3, 0, Position::Position1, true, false, 0.0f, 0.0f),
                                   Channel(3, 1, Position::NoPosition, true, true, 0.9f, 45.0f)});
  return table;
}

TEST(CttTranslatorTest, MultiHubTableGoesRound)
{
  ChannelTranslationTable const table = MultiHubTable();
  std::vector<CTTEntry> const entries = CttTranslator::CreateLegacyChannelTranslationTable(table);
  ChannelTranslationTable const back =
      CttTranslator::CreateNativeChannelTranslationTable(entries.data());
  // The whole-table comparison comes first; the per-configuration one then shows which
  // configuration differs.
  EXPECT_EQ(back, table);
  for (unsigned long c = 0; c < 4; ++c)
  {
    EXPECT_EQ(back[c], table[c]) << c;
  }
  // And the entries made from the table read back come out byte for byte the same.
  std::vector<CTTEntry> const again = CttTranslator::CreateLegacyChannelTranslationTable(back);
  // Byte-for-byte equality needs writing to fill every unused slot and weight entry the same way
  // each time.
  EXPECT_EQ(std::memcmp(again.data(), entries.data(), 4 * sizeof(CTTEntry)), 0);
}

// Entries as the upgrade of an old header leaves them: the weight of a configuration's n-th
// volume channel sits at index n, which is where reading takes it from.
TEST(CttTranslatorTest, UpgradedEntriesGoRound)
{
  VoRecon::Legacy::Details::CTTEntry_Rev_25_001 old[4];
  std::memset(static_cast<void*>(old), 0, sizeof(old));
  struct Slot
  {
    unsigned receiver, channel;
  };
  std::vector<std::vector<Slot>> const configurations = {
      {{0, 0}, {0, 1}, {0, 2}, {1, 5}}, {}, {{1, 9}, {1, 8}, {1, 7}, {0, 2}}, {}};
  for (int e = 0; e < 4; ++e)
  {
    for (auto& slot : old[e].channelTranslationMap)
    {
      // Unused slots of the older layout hold all ones in both fields.
      slot.receiverID = 0xFFFFFFFFu;
      slot.receiverChannel = 0xFFFFFFFFu;
    }
    // Configuration 0 uses slots on receivers 0 and 1; configuration 2 lists its slots in a
    // different order and also takes channel (0, 2).
    for (std::size_t i = 0; i < configurations[e].size(); ++i)
    {
      old[e].channelTranslationMap[i].receiverID = configurations[e][i].receiver;
      old[e].channelTranslationMap[i].receiverChannel = configurations[e][i].channel;
    }
    old[e].numChannels = static_cast<unsigned>(configurations[e].size());
    // Identifiers 10 to 13 let each configuration be told apart after the upgrade.
    old[e].configUID = 10u + static_cast<unsigned>(e);
  }
  CTTEntry upgraded[4];
  // UpgradeCtt converts the four older entries into the current layout; what masks and weights it
  // sets is seen only through the reading below.
  VoRecon::Legacy::UpgradeCtt(upgraded, old);

  ChannelTranslationTable const table =
      CttTranslator::CreateNativeChannelTranslationTable(upgraded);
  // Channel (0, 2) is slot 3 of the volume configuration and the first volume channel of
  // configuration 0: its weight is 1, not the empty weight.
  EXPECT_EQ(table[0].ActiveChannels[2], Channel(0, 2, Position::Position2, true, true, 1.0f, 0.0f));
  // A channel that is not a volume channel reads at position 3 with only the imaging role and no
  // weight.
  EXPECT_EQ(table[0].ActiveChannels[3],
            Channel(1, 5, Position::Position3, true, false, 0.0f, 0.0f));
  // In configuration 2 the same channel is a volume channel only, again with weight 1.
  EXPECT_EQ(table[2].ActiveChannels[3],
            Channel(0, 2, Position::Position2, false, true, 1.0f, 0.0f));

  std::vector<CTTEntry> const written = CttTranslator::CreateLegacyChannelTranslationTable(table);
  for (int e = 0; e < 4; ++e)
  {
    SCOPED_TRACE(e);
    CTTEntry const& before = upgraded[e];
    CTTEntry const& after = written[e];
    // Everything from the logical name on, across the compared span, comes back as the upgrade
    // left it.
    EXPECT_EQ(std::memcmp(before.logicalCoilName, after.logicalCoilName, 172 - 8), 0);
    EXPECT_EQ(after.configUID, before.configUID);
    EXPECT_EQ(after.numChannels, before.numChannels);
    EXPECT_EQ(std::memcmp(before.channelTranslationMap, after.channelTranslationMap,
                          sizeof(before.channelTranslationMap)),
              0);
    // Only weight entries below the volume-channel count are compared: their two leading bytes,
    // then the weight and phase.
    for (unsigned n = 0; n < table[e].VolumeChannelCount(); ++n)
    {
      EXPECT_EQ(std::memcmp(&before.volRecData[n], &after.volRecData[n], 2), 0) << n;
      EXPECT_EQ(after.volRecData[n].quadVolumeWeight, before.volRecData[n].quadVolumeWeight);
      EXPECT_EQ(after.volRecData[n].quadVolumePhase, before.volRecData[n].quadVolumePhase);
    }
  }
}

}  // namespace
