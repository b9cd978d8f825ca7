// "ScanArchive_*.h5": the scan archive, an HDF5 file whose groups, datasets, types, extents
// and values come from the input, opened read-only as the ScanArchive road opens it. Read as
// the reconstruction reads it: both headers, the download data and the EPI processing
// control made from them (with the slice table the stream's packets are placed by), the
// saved files restored below their directories, and the acquisition stream through the
// storage metadata document and the segment entries.
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/filesystem.hpp>
#include <boost/make_shared.hpp>

#include "AcquisitionStream.h"
#include "Acquisition/ArchiveStorage.h"
#include "Acquisition/ControlPacket.h"
#include "Acquisition/StorageAdapters.h"
#include "Common/ArchiveHeader.h"
#include "Common/Path.h"
#include "Common/PrepData.h"
#include "Common/ScanArchive.h"
#include "Common/SliceInfoTable.h"
#include "Common/SystemID.h"
#include "Control/ProcessingControl.h"
#include "Epi/RvControlSource.h"
#include "FuzzSupport.h"
#include "Hdf5Description.h"
#include "Legacy/RvDownloadData.h"
#include "support/Pfile/SyntheticScanArchive.h"
#include "System/Utilities/Path.h"

namespace
{

namespace fs = boost::filesystem;
using VoRecon::ScanArchive;
using VoRecon::Acquisition::ArchiveStorage;
using VoRecon::Acquisition::ControlPacket;

fs::path const& Directory()
{
  static fs::path const directory = []
  {
    fs::path const made = VoFuzz::WorkDirectory() / "archive";
    fs::create_directories(made);
    VoRecon::Path::Initialize();
    // As the program registers them before reading an archive.
    VoRecon::Legacy::RegisterLegacySerialization();
    return made;
  }();
  return directory;
}

// Where the saved files go back to, emptied for every input: the image pass restores them
// below the archive's directory, as input application data, exam data and scanner
// configuration.
void UseRestoreDirectory(fs::path const& restored)
{
  fs::remove_all(restored);
  fs::create_directories(restored);
  VoRecon::Path::InputAppData(restored, VoSystem::SetPathOption::NoCheck);
  VoRecon::Path::InputExamData(restored, VoSystem::SetPathOption::NoCheck);
  VoRecon::Path::ScannerConfig(restored, VoSystem::SetPathOption::NoCheck);
}

// The image pass's walk: scan control packets count the acquisitions of a repetition, and a
// hyperframe packet's slice is placed in the slice table.
void WalkControls(boost::shared_ptr<ScanArchive> const& archive,
                  VoRecon::SliceInfoTable const& table, int acquisitionsPerRepetition)
{
  boost::shared_ptr<ArchiveStorage> const storage = ArchiveStorage::Create(archive);
  std::uint64_t const count = storage->AvailableControlCount();
  int acquisition = 0;
  for (std::uint64_t n = 0; n < count; ++n)
  {
    boost::shared_ptr<ControlPacket> const packet = storage->NextControl();
    if (!packet)
    {
      return;
    }
    int slice = 0;
    switch (packet->Opcode())
    {
      case 0:
        if (++acquisition == acquisitionsPerRepetition)
        {
          acquisition = 0;
        }
        break;
      case 6:
      case 14:
        slice = VoRecon::Acquisition::GetPacketValue(packet->Packet().Byte(5),
                                                     packet->Packet().Byte(6));
        break;
      default:
        break;
    }
    table.GeometricSliceNumber(static_cast<unsigned int>(acquisition),
                               static_cast<unsigned int>(slice));
  }
}

// The download data as this scanner generation's, and the EPI control made from them.
void ReadDownloadData(boost::shared_ptr<ScanArchive> const& archive)
{
  boost::shared_ptr<VoRecon::Legacy::RvDownloadData> const data =
      boost::dynamic_pointer_cast<VoRecon::Legacy::RvDownloadData>(archive->LoadDownloadData());
  if (!data)
  {
    return;
  }
  VoRecon::Epi::RvControlSource const source(data);
  boost::shared_ptr<VoRecon::Control::ProcessingControl> const control =
      source.CreateQuorvantaProcessingControl();
  VoRecon::SliceInfoTable const table = control->ValueStrict<VoRecon::SliceInfoTable>("SliceTable");
  int const acquisitions = control->Value<int>("NumAcquisitionsPerRepetition");
  control->ValueStrict<bool>("HalfNex");
  for (char const* name : {"TransformXRes", "TransformYRes", "TransformKissoffViews",
                           "FinalImageKissoffViews", "SeriesNumber", "ImageXRes", "ImageYRes"})
  {
    control->Value<int>(name);
  }
  if (acquisitions >= 1)
  {
    VoFuzz::Refusable([&] { WalkControls(archive, table, acquisitions); });
  }
}

}  // namespace

// The whole input is the file's description.
extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
  VoFuzz::Input input(data, size);
  fs::path const file = Directory() / "ScanArchive_Fuzz.h5";
  VoFuzz::WriteHdf5(input, file);
  UseRestoreDirectory(Directory() / "restored");
  boost::shared_ptr<ScanArchive> const archive =
      ScanArchive::Create(file, VoSystem::Archive::Mode::Load);
  VoFuzz::Refusable(
      [&]
      {
        archive->HasHeader();
        archive->LoadHeader();
        archive->HasOriginalHeader();
        archive->LoadOriginalHeader();
      });
  VoFuzz::Refusable([&] { ReadDownloadData(archive); });
  VoFuzz::Refusable([&] { archive->LoadSavedFiles(); });
  VoFuzz::ReadAcquisitionStream(archive);
  return 0;
}

namespace
{

// A packet of the synthetic stream, handed to the system's writer.
class PacketSource : public VoRecon::Acquisition::ControlAdapter
{
public:
  explicit PacketSource(VoTest::StreamPacket const& packet, std::uint32_t sequence)
      : myPacket(32, 0), mySequence(sequence)
  {
    myPacket[0] = static_cast<unsigned char>(packet.opcode);
    if (packet.opcode == 0)
    {
      myPacket[1] = static_cast<unsigned char>(packet.bitMask);
    }
    else
    {
      myPacket[5] = static_cast<unsigned char>(packet.slice >> 8);
      myPacket[6] = static_cast<unsigned char>(packet.slice);
      myPacket[11] = static_cast<unsigned char>(packet.frames >> 8);
      myPacket[12] = static_cast<unsigned char>(packet.frames);
    }
  }
  bool CopyControl(unsigned char* destination, std::uint64_t) override
  {
    std::copy(myPacket.begin(), myPacket.end(), destination);
    return true;
  }
  std::uint32_t SequenceNumber() override { return mySequence; }

private:
  std::vector<unsigned char> myPacket;
  std::uint32_t mySequence;
};

// A frame of 16-bit samples of a counting pattern, as the synthetic stream holds them.
class FrameSource : public VoRecon::Acquisition::FrameAdapter
{
public:
  FrameSource(std::uint32_t channels, std::uint32_t samples, std::uint32_t number)
      : myChannels(channels), mySamples(samples), myNumber(number)
  {
  }
  bool CopyChannels(std::vector<unsigned char*> const& buffers, std::uint64_t) override
  {
    for (std::size_t c = 0; c < buffers.size(); ++c)
    {
      for (std::uint32_t s = 0; s < mySamples; ++s)
      {
        int const value = static_cast<int>((myNumber * 7 + 100 * c + s) % 30000);
        Store(buffers[c] + 4 * s, value);
        Store(buffers[c] + 4 * s + 2, -value - 1);
      }
    }
    return true;
  }
  VoRecon::DataSampleType SampleType() override { return VoRecon::DataSampleType::Sample16; }
  std::uint32_t ChannelCount() override { return myChannels; }
  std::uint32_t SampleCount() override { return mySamples; }
  std::uint32_t FrameNumber() override { return myNumber; }
  std::uint8_t RouteIndex() override { return 1; }
  std::uint8_t FilterIndex() override { return 0; }
  std::uint8_t HubIndex() override { return 0; }
  std::uint8_t CenterFrequency() override { return 0; }
  std::uint16_t TransmitAttenIHw() override { return 0; }
  std::uint16_t TransmitAttenQHw() override { return 0; }
  std::uint8_t R1Index() override { return 0; }
  std::uint8_t TnsEvent() override { return 0; }
  std::int16_t AdcMean(std::uint64_t) override { return 0; }
  std::int16_t AdcPeak(std::uint64_t) override { return 0; }
  bool AdcOver(std::uint64_t) override { return false; }
  bool FooterFlag1(std::uint64_t) override { return false; }
  bool FooterFlag2(std::uint64_t) override { return false; }
  bool FooterFlag3(std::uint64_t) override { return false; }
  bool FooterFlag4(std::uint64_t) override { return false; }
  bool R2Over(std::uint64_t) override { return false; }
  bool FooterFlag6(std::uint64_t) override { return false; }

private:
  static void Store(unsigned char* at, int value)
  {
    at[0] = static_cast<unsigned char>(value & 0xFF);
    at[1] = static_cast<unsigned char>((value >> 8) & 0xFF);
  }

  std::uint32_t myChannels, mySamples, myNumber;
};

// A synthetic ScanArchive written with the system's archive writer: the prep data of the
// synthetic scan (download data and both headers) when asked for, the gradient-coil file as a
// saved file, and the synthetic stream through the archive storage's writer, in segments
// small enough to be described.
std::string WrittenSeed(VoTest::ScanArchiveSpec const& spec, bool prepData)
{
  VoTest::SyntheticScanArchive const synthetic(spec);
  fs::path const directory = VoFuzz::WorkDirectory() / "seed";
  fs::remove_all(directory);
  fs::create_directories(directory);
  fs::path const file = directory / "ScanArchive_Synthetic.h5";
  synthetic.WriteCoefficients(directory);
  {
    boost::shared_ptr<ScanArchive> const archive =
        boost::make_shared<ScanArchive>(file, VoSystem::Archive::Mode::Create);
    archive->Enable();
    if (prepData)
    {
      namespace pt = boost::posix_time;
      archive->SavePrepData(VoRecon::PrepData(
          synthetic.DownloadData(), pt::ptime(boost::gregorian::date(2015, 3, 7), pt::hours(14)),
          pt::hours(0), VoRecon::SystemID("Site", "Suite", "Host", "UID", "Label", "Icn")));
    }
    archive->SaveFile(directory / "gw_coils.dat", "ScannerConfig/gw_coils.dat",
                      VoRecon::Path::ScannerConfigKey(), "gw_coils.dat",
                      VoSystem::Archive::Type::Text);
    {
      boost::shared_ptr<ArchiveStorage> const writer =
          ArchiveStorage::CreateWriter(archive, "scan", directory, {512, 2048, 256});
      std::uint32_t sequence = 0;
      std::uint32_t frame = 0;
      for (VoTest::StreamPacket const& packet : VoTest::SyntheticScanArchive::RegularStream(spec))
      {
        PacketSource control(packet, sequence++);
        writer->SaveControl(control);
        int const frames = packet.opcode == 6 || packet.opcode == 14 ? packet.frames : 0;
        for (int f = 0; f < frames; ++f)
        {
          FrameSource source(static_cast<std::uint32_t>(spec.channels),
                             static_cast<std::uint32_t>(spec.imageSize), frame++);
          writer->SaveFrame(source);
        }
      }
      writer->Close();
    }
    archive->Close();
  }
  return VoFuzz::DescribeHdf5(file);
}

}  // namespace

// Synthetic ScanArchives of the ScanArchive road's tests, with and without their prep data.
void VoFuzzSeeds(std::vector<std::string>& seeds)
{
  VoTest::ScanArchiveSpec small;
  small.imageSize = 8;
  small.slices = 2;
  small.repetitions = 2;
  small.channels = 2;
  seeds.push_back(WrittenSeed(small, true));
  seeds.push_back(WrittenSeed(small, false));
  VoTest::ScanArchiveSpec interleaved = small;
  interleaved.slices = 4;
  interleaved.acquisitionsPerRepetition = 2;
  interleaved.repetitions = 1;
  seeds.push_back(WrittenSeed(interleaved, true));
}
