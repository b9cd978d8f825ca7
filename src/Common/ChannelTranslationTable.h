// The receive-coil channel table of a scan: per coil configuration the active channels, their
// positions, imaging and volume-receive flags and volume-combination weights, with the
// questions of volume-receive processing answered from them. A plain value.
#pragma once

#include <complex>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>
#include <boost/serialization/access.hpp>
#include <boost/serialization/export.hpp>

namespace VoRecon
{

class ChannelConfiguration
{
public:
  // One active receive channel.
  struct ActiveChannelInfo
  {
    enum class PositionValue : std::int32_t
    {
      NoPosition = 0,
      Position1 = 1001,
      Position2 = 1002,
      Position3 = 1003
    };

    ActiveChannelInfo();
    ActiveChannelInfo(unsigned char receiverID, unsigned char receiverChannel,
                      PositionValue position, bool isImagingReceive, bool isQuadVolumeReceive,
                      float quadVolumeWeight, float quadVolumePhase);
    void operator()(unsigned char receiverID, unsigned char receiverChannel, PositionValue position,
                    bool isImagingReceive, bool isQuadVolumeReceive, float quadVolumeWeight,
                    float quadVolumePhase);

    bool operator==(ActiveChannelInfo const& other) const;

    unsigned char ReceiverID;
    unsigned char ReceiverChannel;
    PositionValue Position;
    bool IsImagingReceive;
    bool IsQuadVolumeReceive;
    float QuadVolumeWeight;
    float QuadVolumePhase;

    // Compiled in CommonArchive.cpp.
    template <class Archive>
    void serialize(Archive& archive, unsigned int version);
  };

  ChannelConfiguration();
  ChannelConfiguration(std::string const& logicalName, std::string const& clinicalName,
                       unsigned int configUID, bool isActiveScanningConfig,
                       std::vector<ActiveChannelInfo> const& activeChannels);

  std::uint64_t ImagingChannelCount() const;
  std::uint64_t VolumeChannelCount() const;
  // No channel is imaging without being volume (true for no channels).
  bool AllImagingChannelsAreVolume() const;
  // One weight per active channel, whatever its flags.
  std::vector<std::complex<float>> VolumeChannelWeights() const;

  bool operator==(ChannelConfiguration const& other) const;

  std::string LogicalName;
  std::string ClinicalName;
  unsigned int ConfigUID;
  bool IsActiveScanningConfig;
  std::vector<ActiveChannelInfo> ActiveChannels;

  template <class Archive>
  void serialize(Archive& archive, unsigned int version);
};

class ChannelTranslationTable
{
public:
  ChannelTranslationTable();

  // Inserts a default configuration when the index is absent.
  ChannelConfiguration& operator[](unsigned long index);
  // An absent index throws the reconstruction exception.
  ChannelConfiguration const& operator[](unsigned long index) const;

  std::vector<unsigned long> Configs() const;
  std::string const& ClinicalName() const;
  bool ImagingReceiverIsVolume() const;
  bool ImagingReceiverIsVolume(unsigned short channelCount) const;
  std::uint64_t NumVolumeReceivers() const;
  // The weights of the first pure volume-receive configuration with the most volume
  // channels; none throws.
  std::vector<std::complex<float>> VolumeReceiverWeights() const;

  // XML file with the root element "object"; loading replaces the whole table.
  void SaveAsXml(boost::filesystem::path const& path) const;
  void LoadFromXml(boost::filesystem::path const& path);

  bool operator==(ChannelTranslationTable const& other) const;

  template <class Archive>
  void serialize(Archive& archive, unsigned int version);

private:
  friend class boost::serialization::access;

  std::map<unsigned long, ChannelConfiguration> myConfigurations;
};

}  // namespace VoRecon

BOOST_CLASS_EXPORT_KEY2(VoRecon::ChannelTranslationTable, "VoRecon::ChannelTranslationTable")
BOOST_CLASS_EXPORT_KEY2(VoRecon::ChannelConfiguration, "VoRecon::ChannelConfiguration")
