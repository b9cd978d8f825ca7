// The segment entries of a scan archive's acquisition stream: the bytes of every stored
// segment of the three blocks (control packets, data frames, acquisition updates) and the
// element count that the storage metadata records for each, read back through the archive
// storage as the ScanArchive road reads them (packets, frame controls with their frames,
// updates). The archive is kept in memory; the storage metadata document lists exactly the
// input's segments.
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/archive/xml_oarchive.hpp>
#include <boost/filesystem.hpp>
#include <boost/make_shared.hpp>
#include <boost/serialization/nvp.hpp>

#include "AcquisitionStream.h"
#include "Acquisition/ArchiveStorage.h"
#include "Acquisition/Core/ArchiveBlock.h"
#include "Acquisition/Core/Storage.h"
#include "Acquisition/Core/StorageBlock.h"
#include "Acquisition/Core/StorageSegment.h"
#include "Acquisition/Core/Trace.h"
#include "Acquisition/SerializedUpdate.h"
#include "Acquisition/StorageAdapters.h"
#include "Common/AcquisitionUpdate.h"
#include "FuzzSupport.h"
#include "System/Utilities/ByteBuffer.h"

namespace
{

namespace fs = boost::filesystem;
using namespace VoRecon::Acquisition;

constexpr long MostSegments = 4;
constexpr std::size_t MostSegmentBytes = 65535;
char const* const StorageName = "scan";

// The archive of the stream, in memory: segment entries by name and the storage that the
// metadata document describes. It takes the saves of the system's writer (for the seeds).
class MemoryArchive : public VoRecon::AcquisitionArchive
{
public:
  bool IsEnabled() const override { return true; }
  void SaveAcquisitionSegment(void const* data, unsigned long size,
                              fs::path const& segment) override
  {
    unsigned char const* const bytes = static_cast<unsigned char const*>(data);
    mySegments[segment.string()].assign(bytes, bytes + size);
  }
  void SaveAcquisitionStorage(boost::shared_ptr<VoRecon::AcquisitionStorage const> const& storage,
                              bool) override
  {
    myDocument = VoRecon::AcquisitionStorage::WriteDocument(
        boost::const_pointer_cast<VoRecon::AcquisitionStorage>(storage));
  }
  boost::shared_ptr<VoRecon::AcquisitionStorage> LoadAcquisitionStorage() override
  {
    if (myStorage)
    {
      return myStorage;
    }
    return VoRecon::AcquisitionStorage::ReadDocument(myDocument);
  }
  // Refuses an entry larger than the storage says, as the archive does.
  void LoadAcquisitionSegment(fs::path const& segment, VoSystem::ByteBuffer& buffer,
                              std::uint64_t maximumBytes) override
  {
    std::map<std::string, std::string>::const_iterator const found =
        mySegments.find(segment.string());
    if (found == mySegments.end())
    {
      throw std::runtime_error("no segment entry " + segment.string());
    }
    if (found->second.size() > maximumBytes)
    {
      throw std::runtime_error("segment entry " + segment.string() + " is larger than its segment");
    }
    buffer.Reset(found->second.size());
    std::copy(found->second.begin(), found->second.end(), buffer.Data());
  }
  void RemoveAcquisitionSegment(fs::path const& segment) override
  {
    mySegments.erase(segment.string());
  }

  std::map<std::string, std::string> mySegments;
  std::string myDocument;
  boost::shared_ptr<VoRecon::AcquisitionStorage> myStorage;
};

// Per block (in handle order): the segment count, then per segment its element count and its
// bytes (two length bytes first).
void PutSegment(VoFuzz::Output& out, std::uint32_t elements, std::string const& bytes)
{
  out.Put(elements).PutText(bytes, MostSegmentBytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
  VoFuzz::Input input(data, size);
  boost::shared_ptr<MemoryArchive> const archive = boost::make_shared<MemoryArchive>();
  boost::shared_ptr<Storage> const storage = boost::make_shared<Storage>(
      StorageName, 1, 1, 1, 1, Storage::EntryPoints(), Trace::Storage());
  for (std::uint32_t handle = 0; handle < Storage::BlockCollectionSize; ++handle)
  {
    long const segments = input.TakeInRange(0, MostSegments);
    std::string const blockName = StorageBlock::BuildName(StorageName, handle);
    boost::shared_ptr<StorageBlock> const block = boost::make_shared<StorageBlock>(
        storage, handle, blockName, MostSegmentBytes, Trace::Storage());
    storage->Block(handle, block);
    for (long s = 0; s < segments; ++s)
    {
      std::uint32_t const elements = input.Take<std::uint32_t>();
      std::string const bytes = input.TakeText(MostSegmentBytes);
      std::string const name = blockName + "_Segment" + std::to_string(s);
      block->AddSegment(boost::make_shared<StorageSegment>(block, static_cast<std::uint32_t>(s),
                                                           name, name, bytes.size(), elements,
                                                           Trace::Storage()));
      archive->mySegments[name] = bytes;
    }
  }
  archive->myStorage = storage;
  VoFuzz::ReadAcquisitionStream(archive);
  return 0;
}

namespace
{

// A packet and a frame of the seeds, handed to the system's writer.
class PacketSource : public ControlAdapter
{
public:
  PacketSource(std::vector<unsigned char> const& packet, std::uint32_t sequence)
      : myPacket(packet), mySequence(sequence)
  {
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

// Sample s of channel c: (base + 100 c + s, -(base + 100 c + s) - 1); footers (c, -c, c % 2).
class FrameSource : public FrameAdapter
{
public:
  FrameSource(VoRecon::DataSampleType type, std::uint32_t channels, std::uint32_t samples,
              std::uint32_t number, std::int32_t base)
      : myType(type), myChannels(channels), mySamples(samples), myNumber(number), myBase(base)
  {
  }
  bool CopyChannels(std::vector<unsigned char*> const& buffers, std::uint64_t) override
  {
    int const part = myType == VoRecon::DataSampleType::Sample16 ? 2 : 4;
    for (std::size_t c = 0; c < buffers.size(); ++c)
    {
      for (std::uint32_t s = 0; s < mySamples; ++s)
      {
        std::int64_t const value = myBase + 100 * static_cast<std::int64_t>(c) + s;
        Store(buffers[c] + 2 * s * part, value, part);
        Store(buffers[c] + (2 * s + 1) * part, -value - 1, part);
      }
    }
    return true;
  }
  VoRecon::DataSampleType SampleType() override { return myType; }
  std::uint32_t ChannelCount() override { return myChannels; }
  std::uint32_t SampleCount() override { return mySamples; }
  std::uint32_t FrameNumber() override { return myNumber; }
  std::uint8_t RouteIndex() override { return 1; }
  std::uint8_t FilterIndex() override { return 2; }
  std::uint8_t HubIndex() override { return 3; }
  std::uint8_t CenterFrequency() override { return 0xC8; }
  std::uint16_t TransmitAttenIHw() override { return 0xBEEF; }
  std::uint16_t TransmitAttenQHw() override { return 7; }
  std::uint8_t R1Index() override { return 9; }
  std::uint8_t TnsEvent() override { return static_cast<std::uint8_t>(myNumber % 2); }
  std::int16_t AdcMean(std::uint64_t channel) override
  {
    return static_cast<std::int16_t>(channel);
  }
  std::int16_t AdcPeak(std::uint64_t channel) override
  {
    return static_cast<std::int16_t>(-static_cast<int>(channel));
  }
  bool AdcOver(std::uint64_t channel) override { return channel % 2 == 1; }
  bool FooterFlag1(std::uint64_t) override { return false; }
  bool FooterFlag2(std::uint64_t) override { return false; }
  bool FooterFlag3(std::uint64_t) override { return false; }
  bool FooterFlag4(std::uint64_t) override { return false; }
  bool R2Over(std::uint64_t channel) override { return channel == 0; }
  bool FooterFlag6(std::uint64_t) override { return false; }

private:
  static void Store(unsigned char* at, std::int64_t value, int bytes)
  {
    std::uint64_t const bits = static_cast<std::uint64_t>(value);
    for (int b = 0; b < bytes; ++b)
    {
      at[b] = static_cast<unsigned char>(bits >> (8 * b));
    }
  }

  VoRecon::DataSampleType myType;
  std::uint32_t myChannels, mySamples, myNumber;
  std::int32_t myBase;
};

std::vector<unsigned char> Packet(int opcode, std::vector<std::pair<int, int>> const& bytes = {})
{
  std::vector<unsigned char> packet(32, 0);
  packet[0] = static_cast<unsigned char>(opcode);
  for (std::pair<int, int> const& byte : bytes)
  {
    packet.at(static_cast<std::size_t>(byte.first)) = static_cast<unsigned char>(byte.second);
  }
  return packet;
}

// One item of a seed stream: a packet, a frame or an update, in write order.
struct Item
{
  std::vector<unsigned char> packet;
  std::uint32_t sequence;
  VoRecon::DataSampleType type;
  std::uint32_t channels, samples, number;
  std::int32_t base;
  std::string update;
};

Item Control(std::vector<unsigned char> const& packet, std::uint32_t sequence)
{
  return Item{packet, sequence, VoRecon::DataSampleType::Sample16, 0, 0, 0, 0, ""};
}

Item FrameItem(VoRecon::DataSampleType type, std::uint32_t channels, std::uint32_t samples,
               std::uint32_t number, std::int32_t base)
{
  return Item{{}, 0, type, channels, samples, number, base, ""};
}

Item Update(std::vector<std::pair<std::string, std::string>> const& entries)
{
  VoRecon::AcquisitionUpdateMap map;
  for (std::pair<std::string, std::string> const& entry : entries)
  {
    map.Entries()[VoSystem::StringHashKey(entry.first)] = entry.second;
  }
  std::ostringstream text;
  {
    boost::archive::xml_oarchive archive(text);
    archive << boost::serialization::make_nvp("Update", map);
  }
  Item item = Control({}, 0);
  item.update = text.str();
  return item;
}

// The stream written by the archive storage's writer into a memory archive, in segments of
// the given sizes; the seed lists the segments that the written metadata document records.
std::string WrittenSeed(std::vector<Item> const& items, std::vector<std::uint64_t> const& sizes)
{
  fs::path const directory = VoFuzz::WorkDirectory() / "segments";
  fs::create_directories(directory);
  boost::shared_ptr<MemoryArchive> const archive = boost::make_shared<MemoryArchive>();
  {
    boost::shared_ptr<ArchiveStorage> const writer =
        ArchiveStorage::CreateWriter(archive, StorageName, directory, sizes);
    for (Item const& item : items)
    {
      if (!item.update.empty())
      {
        ArchiveBlock& block =
            writer->Block(Storage::AcquisitionUpdateBlockHandle)->As<ArchiveBlock>();
        SerializedUpdate const update(
            block.AllocateElement(SerializedUpdate::RequiredSize(item.update)), item.update);
      }
      else if (!item.packet.empty())
      {
        PacketSource source(item.packet, item.sequence);
        writer->SaveControl(source);
      }
      else
      {
        FrameSource source(item.type, item.channels, item.samples, item.number, item.base);
        writer->SaveFrame(source);
      }
    }
    writer->Close();
  }
  boost::shared_ptr<Storage> const written =
      boost::dynamic_pointer_cast<Storage>(archive->LoadAcquisitionStorage());
  VoFuzz::Output out;
  for (boost::shared_ptr<StorageBlock> const& block : written->Blocks())
  {
    std::vector<boost::shared_ptr<StorageSegment>> const segments = block->AllSegments();
    out.PutInRange(static_cast<long>(segments.size()), 0, MostSegments);
    for (boost::shared_ptr<StorageSegment> const& segment : segments)
    {
      PutSegment(out, segment->ElementCount(), archive->mySegments.at(segment->Name()));
    }
  }
  return out.Bytes();
}

}  // namespace

// Streams as the scanner writes them, through the system's writer: the regular stream of a
// multi-slice scan (a hyperframe packet per slice with its two frames, a scan control packet
// per acquisition), a stream of every opcode that carries frames with both sample types, and
// one with acquisition updates.
void VoFuzzSeeds(std::vector<std::string>& seeds)
{
  using VoRecon::DataSampleType;
  std::vector<Item> regular;
  std::uint32_t sequence = 0;
  std::uint32_t frame = 0;
  for (int phase = 0; phase < 2; ++phase)
  {
    for (int slice = 0; slice < 3; ++slice)
    {
      regular.push_back(Control(Packet(6, {{6, slice}, {12, 2}}), sequence++));
      for (int f = 0; f < 2; ++f, ++frame)
      {
        regular.push_back(FrameItem(DataSampleType::Sample16, 2, 8, frame, 7 * frame));
      }
    }
    regular.push_back(Control(Packet(0, {{1, 5}}), sequence++));
  }
  seeds.push_back(WrittenSeed(regular, {256, 1024, 64}));

  std::vector<Item> const opcodes = {
      Control(Packet(0, {{1, 5}}), 10),
      Control(Packet(6, {{5, 0}, {6, 3}, {11, 0}, {12, 2}}), 11),
      FrameItem(DataSampleType::Sample16, 2, 3, 100, 1000),
      FrameItem(DataSampleType::Sample16, 2, 3, 101, 2000),
      Control(Packet(14, {{5, 0}, {6, 1}, {11, 0}, {12, 1}, {31, 0xAB}}), 12),
      FrameItem(DataSampleType::Sample32, 3, 2, 102, 70000),
      Control(Packet(1), 13),
      FrameItem(DataSampleType::Sample16, 1, 4, 103, -500),
      Control(Packet(3, {{5, 1}, {6, 0}, {7, 1}, {8, 0}}), 14),
      FrameItem(DataSampleType::Sample32, 1, 1, 104, -2000000000),
      FrameItem(DataSampleType::Sample32, 1, 1, 105, 5)};
  seeds.push_back(WrittenSeed(opcodes, {100, 200, 64}));

  std::vector<Item> const updates = {
      Control(Packet(6, {{12, 1}}), 0), FrameItem(DataSampleType::Sample16, 1, 2, 0, 0),
      Update({{"Gain", "3.5"}, {"Shim", "x=1"}}), Update({}), Control(Packet(0), 1)};
  seeds.push_back(WrittenSeed(updates, {128, 128, 1024}));
}
