// The channel-translation XML: a table loaded from its file, then asked what the
// reconstruction asks of it.
#include <string>
#include <vector>

#include "Common/ChannelTranslationTable.h"
#include "FuzzSupport.h"

namespace
{

using VoRecon::ChannelConfiguration;
using VoRecon::ChannelTranslationTable;
typedef ChannelConfiguration::ActiveChannelInfo Channel;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
  // The input becomes the file ctt.xml in the work directory, replacing the one from the run
  // before, since the table loads from a path.
  boost::filesystem::path const file = VoFuzz::WriteFile("ctt.xml", data, size);
  // Each query runs only if LoadFromXml returned without throwing; an exception from the load or
  // any later call ends this run quietly.
  VoFuzz::Refusable(
      [&]
      {
        ChannelTranslationTable table;
        table.LoadFromXml(file);
        table.ClinicalName();
        table.ImagingReceiverIsVolume();
        table.ImagingReceiverIsVolume(8);
        table.NumVolumeReceivers();
        table.VolumeReceiverWeights();
        // Every index that Configs() yields is looked up again through operator[], and the
        // configuration is only read through a const reference.
        for (unsigned long index : table.Configs())
        {
          ChannelConfiguration const& configuration = table[index];
          configuration.ImagingChannelCount();
          configuration.VolumeChannelCount();
          configuration.VolumeChannelWeights();
        }
      });
  return 0;
}

// Tables as the channel-translation tests make them, written by the table itself.
void VoFuzzSeeds(std::vector<std::string>& seeds)
{
  ChannelTranslationTable table;
  // Keys 0 and 3 leave a gap, so the indices from Configs() are not one consecutive run.
  table[0] = ChannelConfiguration(
      "Head", "HEAD 8", 0, false,
      std::vector<Channel>(
          8, Channel(1, 2, Channel::PositionValue::Position1, true, true, 1.5f, 30.0f)));
  table[3] = ChannelConfiguration(
      "Body", "BODY", 1, true,
      {Channel(0, 0, Channel::PositionValue::NoPosition, false, true, 1.0f, 0.0f),
       Channel(4, 1, Channel::PositionValue::Position3, true, false, 0.5f, -90.0f)});
  boost::filesystem::path const file = VoFuzz::WorkDirectory() / "seed.xml";
  table.SaveAsXml(file);
  seeds.push_back(VoFuzz::ReadFile(file));
  // A second seed is the same XML cut off after its first 200 bytes.
  seeds.push_back(VoFuzz::ReadFile(file).substr(0, 200));
}
