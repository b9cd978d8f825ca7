// The two readers of the reference file: "ref.h5" and the legacy "ref.dat".
#include "Epi/PhaseCorrectionReferenceFile.h"

#include <cstdint>
#include <cstring>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include <boost/filesystem/operations.hpp>

#include "Epi/EpiException.h"
#include "Hdf5/File.h"
#include "System/Archive/FailureText.h"
#include "System/Trace/Trace.h"
#include "System/Utilities/CodeLocation.h"
#include "System/Utilities/SyslogEntry.h"

namespace VoRecon
{
namespace Epi
{

namespace
{

constexpr unsigned int CoefficientSizeSyslogCode = 2228435;
constexpr unsigned int ReadErrorSyslogCode = 2227956;

// A legacy record: 1024 words, the constant coefficients from word 0, the linear ones from
// word 512.
constexpr std::size_t RecordWords = 1024;
constexpr std::size_t LinearWord = 512;
constexpr unsigned int MaximumLegacyViews = 512;

std::string CountText(unsigned long long value)
{
  return std::to_string(value);
}

// A reference file is small (two short datasets per slice and channel) and read object by
// object: it is read into memory whole when opened, unless it is larger than any the program
// writes, which is read from the disk as it is used.
constexpr std::uintmax_t LargestFileReadWhole = std::uintmax_t(64) << 20;

VoHdf5::File::OpenMode ReadMode(std::string const& path)
{
  boost::system::error_code error;
  std::uintmax_t const size = boost::filesystem::file_size(path, error);
  return !error && size <= LargestFileReadWhole ? VoHdf5::File::OpenMode::ReadOnlyInMemory
                                                : VoHdf5::File::OpenMode::ReadOnly;
}

}  // namespace

void PhaseCorrectionReferenceFile::Source::ReadRefDotDat(
    PhaseCorrectionCoefficientsType const& value, std::ifstream& stream) const
{
  std::string const path = AbsoluteFilePath().string();
  PhaseCorrectionReferenceFile::Trace()->Buffer().Trace(VoSystem::TraceLevel::Notice,
                                                        VO_CODE_LOCATION, "Reading %s", path);
  if (!stream.good())
  {
    throw ReconException(VO_CODE_LOCATION, "Error opening legacy ref.dat file '%s'", path, false);
  }
  if (myAcquisitionYRes > MaximumLegacyViews)
  {
    throw ReconException(VO_CODE_LOCATION,
                         "Legacy reference file '%s' cannot hold %s views: its records hold at "
                         "most 512.",
                         path, CountText(myAcquisitionYRes), false);
  }

  std::size_t const records = static_cast<std::size_t>(NumSlices) * NumChannels;
  std::vector<float> words(records * RecordWords);
  std::streamsize const expected = static_cast<std::streamsize>(words.size() * sizeof(float));
  stream.read(reinterpret_cast<char*>(words.data()), expected);
  if (stream.gcount() != expected)
  {
    throw ReconException(VO_CODE_LOCATION,
                         "Legacy reference file '%s' is too short: %s bytes read, %s expected for "
                         "%s slices of %s channels.",
                         path, CountText(static_cast<unsigned long long>(stream.gcount())),
                         CountText(static_cast<unsigned long long>(expected)), CountText(NumSlices),
                         CountText(NumChannels), false);
  }

  // The value's arrays are shared, not copied: the views write into them.
  blitz::Array<float, 3> linear = value.first.first;
  blitz::Array<float, 3> constant = value.first.second;
  int const views = static_cast<int>(myAcquisitionYRes);
  for (unsigned int s = 0; s < NumSlices; ++s)
  {
    for (unsigned int c = 0; c < NumChannels; ++c)
    {
      float const* record =
          words.data() + (static_cast<std::size_t>(s) * NumChannels + c) * RecordWords;
      for (int v = 0; v < views; ++v)
      {
        linear(v, static_cast<int>(c), static_cast<int>(s)) = record[LinearWord + v];
      }
      for (int v = 0; v < views; ++v)
      {
        constant(v, static_cast<int>(c), static_cast<int>(s)) = record[v];
      }
    }
  }
  blitz::Array<int, 1> channels = value.second;
  channels = 0;
}

void PhaseCorrectionReferenceFile::Source::ReadRefDotH5(
    PhaseCorrectionCoefficientsType& value) const
{
  std::string const path = AbsoluteFilePath().string();
  PhaseCorrectionReferenceFile::Trace()->Buffer().Trace(VoSystem::TraceLevel::Notice,
                                                        VO_CODE_LOCATION, "Reading %s.", path);
  // Every dataset's declared extents are checked against the counts of the scan before
  // anything is allocated for it: the file comes from another run, and a dataset's extents
  // are a few bytes of it. A refusal is told with the message of the read error.
  std::string refusal;
  auto refuse = [&](std::string const& dataset, std::string const& why)
  {
    refusal = "dataset " + dataset + " of '" + path + "' " + why;
  };
  // The extents of "ChannelsWithMaxSnr" when it is a list of another length than the slices.
  VoHdf5::Util::DimensionList channelList;
  try
  {
    VoHdf5::File const file(path, ReadMode(path));
    VoHdf5::Util::DimensionList const views(1, myAcquisitionYRes);
    for (unsigned int s = 0; s < NumSlices; ++s)
    {
      std::string const sliceGroup = ourSliceDataSetNamePrefix + std::to_string(s);
      H5::Group const sliceLevel = file.OpenGroup(sliceGroup);
      for (unsigned int c = 0; c < NumChannels; ++c)
      {
        std::string const channelGroup = ourChannelDataSetNamePrefix + std::to_string(c);
        blitz::Array<float, 1> linear;
        blitz::Array<float, 1> constant;
        // Each dataset's extents are checked as it is opened for reading, before anything is
        // allocated for it; the slice's group is opened once for its channels, the channel's
        // once for both datasets.
        H5::Group const group = VoHdf5::Util::OpenGroup(sliceLevel, channelGroup);
        for (auto const& read : {std::make_pair(&linear, &ourLinearCoefficientsDataSetName),
                                 std::make_pair(&constant, &ourConstantCoefficientsDataSetName)})
        {
          std::string const& name = *read.second;
          VoHdf5::Util::Read(
              *read.first, group, name,
              [&](VoHdf5::Util::DimensionList const& declared)
              {
                std::string const why = VoHdf5::Util::ReadRefusal(declared, sizeof(float), views);
                if (!why.empty())
                {
                  refuse(VoHdf5::File::Join(sliceGroup, channelGroup, name), why);
                  VoSystem::SyslogEntry(VO_CODE_LOCATION, CoefficientSizeSyslogCode, "ref.h5")
                      .Send();
                  throw ReconException(VO_CODE_LOCATION,
                                       "Reference coefficients in file do not match expected size",
                                       false);
                }
              });
        }
        value.first.first(blitz::Range::all(), static_cast<int>(c), static_cast<int>(s)) = linear;
        value.first.second(blitz::Range::all(), static_cast<int>(c), static_cast<int>(s)) =
            constant;
      }
    }
    VoHdf5::Util::DimensionList const channels = file.Dimensions(ourMaxSnrChannelsDataSetName);
    if (channels.size() == 1 && channels[0] != NumSlices)
    {
      // Refused below with its own message, which names the counts.
      channelList = channels;
    }
    else
    {
      std::string const why = VoHdf5::Util::ReadRefusal(channels, sizeof(int),
                                                        VoHdf5::Util::DimensionList(1, NumSlices));
      if (!why.empty())
      {
        refuse(ourMaxSnrChannelsDataSetName, why);
        throw ReconException(VO_CODE_LOCATION, "%s", refusal, false);
      }
      file.Read(value.second, VoHdf5::File::Split(ourMaxSnrChannelsDataSetName));
    }
    file.Close();
  }
  catch (...)
  {
    VoSystem::SyslogEntry(VO_CODE_LOCATION, ReadErrorSyslogCode).Send();
    if (!refusal.empty())
    {
      throw ReconException(VO_CODE_LOCATION, "Error reading ref.h5: %s", refusal, false);
    }
    throw ReconException(VO_CODE_LOCATION, "Error reading ref.h5 '%s': %s", path,
                         VoSystem::FailureText(std::current_exception()), false);
  }
  // A list of another length than the slices is refused (before it is read).
  if (!channelList.empty())
  {
    throw ReconException(VO_CODE_LOCATION,
                         "Reference file '%s' lists %s maximum-SNR channels in %s, but holds %s "
                         "slices.",
                         path, CountText(channelList[0]), ourMaxSnrChannelsDataSetName,
                         CountText(NumSlices), false);
  }

  // One valid channel per slice, or the file is refused: the diffusion road indexes
  // coefficients by this channel.
  blitz::Array<int, 1> const& channels = value.second;
  for (int s = 0; s < channels.extent(0); ++s)
  {
    int const channel = channels(channels.lbound(0) + s);
    if (channel < 0 || channel >= static_cast<int>(NumChannels))
    {
      throw ReconException(VO_CODE_LOCATION,
                           "Reference file '%s' names channel %d as the maximum-SNR channel of "
                           "slice %d, but holds %s channels.",
                           path, channel, s, CountText(NumChannels), false);
    }
  }
}

}  // namespace Epi
}  // namespace VoRecon
