// The channel translation table: defaults, volume-receive questions, lookups and its XML file.
#include <complex>
#include <fstream>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "Common/ChannelTranslationTable.h"
#include "support/ExceptionKinds.h"
#include "support/TestFiles.h"

namespace
{

using VoRecon::ChannelConfiguration;
using VoRecon::ChannelTranslationTable;
typedef ChannelConfiguration::ActiveChannelInfo Channel;
using VoTest::ReconException;

// Builds an imaging-receive channel on receiver 0, channel 0, with no position; the flag decides
// whether it also counts as a quad volume receive.
Channel Imaging(bool volume, float weight = 1.0f, float phase = 0.0f)
{
  return Channel(0, 0, Channel::PositionValue::NoPosition, true, volume, weight, phase);
}
// Builds a channel that is volume-receive but not imaging-receive, the kind the hub tests fill
// configurations with.
Channel VolumeOnly(float weight = 1.0f, float phase = 0.0f)
{
  return Channel(0, 0, Channel::PositionValue::NoPosition, false, true, weight, phase);
}

// Wraps the channels in a configuration with empty names, UID 0 and the active flag off.
ChannelConfiguration Config(std::vector<Channel> const& channels)
{
  return ChannelConfiguration("", "", 0, false, channels);
}

class TemporaryFile
{
public:
  // unique_path turns each % into a random hex digit, so concurrent runs get distinct files.
  TemporaryFile()
      : myPath(boost::filesystem::temp_directory_path() /
               boost::filesystem::unique_path("vo-ctt-%%%%-%%%%.xml"))
  {
  }
  // The error-code overload keeps the destructor from throwing when the file was never written or
  // is already gone.
  ~TemporaryFile()
  {
    boost::system::error_code ignored;
    boost::filesystem::remove(myPath, ignored);
  }
  boost::filesystem::path const& Path() const { return myPath; }

private:
  boost::filesystem::path myPath;
};

using VoTest::ReadFile;

TEST(ChannelTranslationTableTest, DefaultChannelIsUnset)
{
  Channel const channel;
  EXPECT_EQ(255, channel.ReceiverID);
  EXPECT_EQ(255, channel.ReceiverChannel);
  EXPECT_EQ(Channel::PositionValue::NoPosition, channel.Position);
  EXPECT_FALSE(channel.IsImagingReceive);
  EXPECT_FALSE(channel.IsQuadVolumeReceive);
  EXPECT_EQ(0.0f, channel.QuadVolumeWeight);
  EXPECT_EQ(0.0f, channel.QuadVolumePhase);

  ChannelTranslationTable table;
  table[0].ActiveChannels.push_back(channel);
  TemporaryFile const file;
  table.SaveAsXml(file.Path());
  std::string const text = ReadFile(file.Path());
  EXPECT_NE(std::string::npos, text.find("<ReceiverID>255</ReceiverID>")) << text;
  std::size_t at = 0;
  // Each element is searched for from where the previous one was found, so the loop checks that
  // the elements appear in this order, not just that they appear.
  for (char const* element :
       {"<ChannelConfigurations", "<count>1</count>", "<first>0</first>", "<LogicalName",
        "<ClinicalName", "<ConfigUID>", "<IsActiveScanningConfig>", "<ActiveChannels",
        "<ReceiverID>", "<ReceiverChannel>", "<Position>0", "<IsImagingReceive>0",
        "<IsQuadVolumeReceive>0", "<QuadVolumeWeight>", "<QuadVolumePhase>"})
  {
    std::size_t const found = text.find(element, at);
    ASSERT_NE(std::string::npos, found) << element << "\n" << text;
    at = found;
  }
}

TEST(ChannelTranslationTableTest, AllImagingChannelsAreVolume)
{
  EXPECT_FALSE(Config({Imaging(false), VolumeOnly()}).AllImagingChannelsAreVolume());
  EXPECT_TRUE(Config({Imaging(true), VolumeOnly()}).AllImagingChannelsAreVolume());
  // A configuration with no imaging channels passes vacuously.
  EXPECT_TRUE(Config({}).AllImagingChannelsAreVolume());
  // Imaging(true) counts both as imaging and as volume, so each count is 2 out of the three
  // channels.
  EXPECT_EQ(2u, Config({Imaging(true), Imaging(false), VolumeOnly()}).ImagingChannelCount());
  EXPECT_EQ(2u, Config({Imaging(true), Imaging(false), VolumeOnly()}).VolumeChannelCount());
}

TEST(ChannelTranslationTableTest, VolumeChannelWeights)
{
  Channel neither;
  neither.QuadVolumeWeight = 3.0f;
  // Each channel yields its weight times a unit phasor of its phase in degrees, whatever its
  // flags. A weight of 2 at 90 gives about (0, 2), hence the tolerance, and the flagless channel
  // still gives (3, 0).
  std::vector<std::complex<float>> const weights =
      Config({VolumeOnly(2.0f, 90.0f), VolumeOnly(2.0f, 0.0f), neither}).VolumeChannelWeights();
  ASSERT_EQ(3u, weights.size());
  EXPECT_NEAR(0.0f, weights[0].real(), 1e-6f);
  EXPECT_NEAR(2.0f, weights[0].imag(), 1e-6f);
  EXPECT_EQ(std::complex<float>(2.0f, 0.0f), weights[1]);
  EXPECT_EQ(std::complex<float>(3.0f, 0.0f), weights[2]);
}

TEST(ChannelTranslationTableTest, VolumeReceiverWeightsTakeTheFirstPureHubWithTheMostChannels)
{
  ChannelTranslationTable table;
  table[0] = Config({VolumeOnly(), VolumeOnly()});
  table[1] = Config(std::vector<Channel>(8, VolumeOnly(1.0f)));
  table[2] = Config(std::vector<Channel>(8, VolumeOnly(5.0f)));
  // Configurations 1 and 2 tie at eight volume channels. The first, with weight 1, supplies the
  // weights, not the later one with weight 5.
  EXPECT_EQ(8u, table.NumVolumeReceivers());
  std::vector<std::complex<float>> const weights = table.VolumeReceiverWeights();
  ASSERT_EQ(8u, weights.size());
  EXPECT_EQ(std::complex<float>(1.0f, 0.0f), weights[0]);
}

TEST(ChannelTranslationTableTest, EmptyTable)
{
  ChannelTranslationTable const table;
  EXPECT_EQ(0u, table.NumVolumeReceivers());
  // With no configurations both imaging questions answer true, while asking for weights or a
  // clinical name throws.
  EXPECT_TRUE(table.ImagingReceiverIsVolume());
  EXPECT_TRUE(table.ImagingReceiverIsVolume(8));
  try
  {
    table.VolumeReceiverWeights();
    FAIL();
  }
  catch (ReconException const& error)
  {
    EXPECT_NE(std::string::npos,
              std::string(error.what())
                  .find("CTT contained no properly identified pure volume receive hub"));
  }
  EXPECT_THROW(table.ClinicalName(), ReconException);
}

TEST(ChannelTranslationTableTest, ImagingReceiverIsVolumeForAChannelCount)
{
  ChannelTranslationTable table;
  table[0] = Config(std::vector<Channel>(8, Imaging(false)));
  table[1] = Config(std::vector<Channel>(4, Imaging(true)));
  // The channel count picks the configuration asked: eight selects the non-volume one, four the
  // volume one.
  EXPECT_FALSE(table.ImagingReceiverIsVolume(8));
  EXPECT_TRUE(table.ImagingReceiverIsVolume(4));
}

TEST(ChannelTranslationTableTest, IndexingInsertsOnlyWhenChangeable)
{
  ChannelTranslationTable table;
  // The changeable operator[] creates the missing configuration 7.
  table[7];
  EXPECT_EQ(std::vector<unsigned long>{7}, table.Configs());
  ChannelTranslationTable const& constant = table;
  try
  {
    // The constant operator[] throws for a missing index instead of creating it, as the unchanged
    // Configs below shows.
    constant[3];
    FAIL();
  }
  catch (ReconException const& error)
  {
    EXPECT_NE(std::string::npos,
              std::string(error.what()).find("Invalid channel configuration index 3."));
  }
  EXPECT_EQ(std::vector<unsigned long>{7}, table.Configs());
}

TEST(ChannelTranslationTableTest, SaveThenLoadReplacesTheWholeTable)
{
  ChannelTranslationTable saved;
  saved[0] = ChannelConfiguration(
      "Logical", "Head coil", 12, true,
      {Channel(3, 4, Channel::PositionValue::Position3, true, false, 0.25f, -45.0f)});
  saved[2].LogicalName = "second";
  TemporaryFile const file;
  saved.SaveAsXml(file.Path());

  ChannelTranslationTable loaded;
  loaded[5].ClinicalName = "gone";
  // Loading discards configuration 5, which was only in the target, so the loaded table equals the
  // saved one exactly.
  loaded.LoadFromXml(file.Path());
  EXPECT_TRUE(loaded == saved);
  // The clinical name answered is that of configuration 0, the only one created with the active
  // flag set.
  EXPECT_EQ("Head coil", loaded.ClinicalName());
}

}  // namespace
