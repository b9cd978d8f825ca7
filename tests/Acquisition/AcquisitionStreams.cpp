/*
 * Builds the tests' acquisition streams as one JSON document, has a Python fixture turn it into an
 * HDF5 archive, and reads such archives back through a read-only acquisition archive. StreamSpec
 * holds three blocks with handles 0 to 2. Each element method appends to the last segment of its
 * block, creating that block's first segment when none exists. SizeField and SegmentValue then
 * change whatever was appended last. Write saves the JSON beside the target file and runs the
 * script on both paths. H5AcquisitionArchive counts segment loads so that tests can see when
 * entries are read, and it throws std::logic_error on any save.
 */
#include "Acquisition/AcquisitionStreams.h"

#include <gtest/gtest.h>

#include "support/ChildProcess.h"
#include "support/SourceTree.h"
#include "support/TestFiles.h"
#include "System/Utilities/ByteBuffer.h"

namespace VoTest
{

// The load counter starts at zero, so SegmentLoads reports only the loads made through this
// object.
H5AcquisitionArchive::H5AcquisitionArchive(boost::filesystem::path const& path)
    : myArchive(path, VoSystem::Archive::Mode::Load, 0, true), mySegmentLoads(0)
{
}

H5AcquisitionArchive::~H5AcquisitionArchive() {}

boost::shared_ptr<VoRecon::AcquisitionStorage> H5AcquisitionArchive::LoadAcquisitionStorage()
{
  VoSystem::ByteBuffer bytes;
  // The storage always comes from this fixed entry; the text is built from the buffer's size, so
  // the bytes need no terminator.
  myArchive.Load("Acquisition/StorageMetaData.xml", bytes);
  std::string const text(reinterpret_cast<char const*>(bytes.Data()), bytes.Size());
  return VoRecon::AcquisitionStorage::ReadDocument(text);
}

void H5AcquisitionArchive::LoadAcquisitionSegment(boost::filesystem::path const& segment,
                                                  VoSystem::ByteBuffer& buffer, std::uint64_t)
{
  // The count goes up before the load, so a load that throws is counted too.
  ++mySegmentLoads;
  // Segment names are relative to the "Acquisition" group: "scan_Block0_Segment1" loads
  // "Acquisition/scan_Block0_Segment1".
  myArchive.Load(boost::filesystem::path("Acquisition") / segment, buffer);
}

void H5AcquisitionArchive::RemoveAcquisitionSegment(boost::filesystem::path const& segment)
{
  myArchive.Remove(boost::filesystem::path("Acquisition") / segment);
}

void H5AcquisitionArchive::SaveAcquisitionSegment(void const*, unsigned long,
                                                  boost::filesystem::path const& segment)
{
  // The archive was opened for loading only, so any save is a misuse of the test helper and is
  // reported with the segment's name.
  throw std::logic_error("A read-only test archive cannot save segment " + segment.string());
}

void H5AcquisitionArchive::SaveAcquisitionStorage(
    boost::shared_ptr<VoRecon::AcquisitionStorage const> const&, bool)
{
  throw std::logic_error("A read-only test archive cannot save a storage.");
}

FrameSpec FrameSpec::Counting(int type, int channels, int samples, std::uint32_t number,
                              std::int64_t base)
{
  FrameSpec frame;
  frame.type = type;
  frame.channels = channels;
  frame.samples = samples;
  frame.number = number;
  // Each channel's vector holds 2 * samples values, interleaved as real then imaginary. For base
  // 1000, channel 1 and sample 2, the value is 1102, stored as 1102, -1103, and that channel's
  // footer is {1, -1, 1}.
  for (int c = 0; c < channels; ++c)
  {
    std::vector<std::int64_t> channel;
    for (int s = 0; s < samples; ++s)
    {
      std::int64_t const value = base + 100 * c + s;
      channel.push_back(value);
      channel.push_back(-value - 1);
    }
    frame.data.push_back(channel);
    frame.footers.push_back({c, -c, c % 2});
  }
  return frame;
}

std::vector<int> Packet(int opcode, std::vector<std::pair<int, int>> const& bytes)
{
  // The vector starts as 32 zero bytes with the opcode at byte 0. at() throws std::out_of_range
  // for a position outside 0 to 31, and a pair at position 0 replaces the opcode.
  std::vector<int> packet(32, 0);
  packet[0] = opcode;
  for (std::pair<int, int> const& byte : bytes)
  {
    packet.at(byte.first) = byte.second;
  }
  return packet;
}

namespace
{

// Writes two lowercase digits per value, high nibble first, from the value's low 8 bits only: 0xAB
// gives "ab" and 300 gives "2c".
std::string Hex(std::vector<int> const& bytes)
{
  static char const digits[] = "0123456789abcdef";
  std::string text;
  for (int byte : bytes)
  {
    text += digits[(byte >> 4) & 0xF];
    text += digits[byte & 0xF];
  }
  return text;
}

// Indexed by block handle; the constructor takes each block's name from here.
char const* const BlockNames[] = {"scan_Block0", "scan_Block1", "scan_Block2"};

}  // namespace

// A new description holds the storage name "scan", its single entry point and three blocks with no
// segments. Elements can be appended at once because LastSegment creates the first segment of a
// block.
StreamSpec::StreamSpec() : myRoot(Json::objectValue)
{
  myRoot["name"] = "scan";
  myRoot["documentVersion"] = 2;
  myRoot["entryPoints"] = Json::Value(Json::arrayValue);
  myRoot["entryPoints"].append("scan");
  myRoot["blocks"] = Json::Value(Json::arrayValue);
  for (int handle = 0; handle < 3; ++handle)
  {
    Json::Value block(Json::objectValue);
    block["handle"] = handle;
    block["name"] = BlockNames[handle];
    block["segmentSize"] = 65536;
    block["segments"] = Json::Value(Json::arrayValue);
    myRoot["blocks"].append(block);
  }
}

Json::Value& StreamSpec::Block(int handle)
{
  // Returns a reference into the root, so changes such as a new "handle" value go into the written
  // description.
  return myRoot["blocks"][handle];
}

StreamSpec& StreamSpec::NewSegment(int handle)
{
  Json::Value& segments = Block(handle)["segments"];
  Json::Value segment(Json::objectValue);
  // n is the number of segments before this one is appended, so the second segment of block 0 is
  // "scan_Block0_Segment1", the name the storage's error messages use.
  segment["name"] = Block(handle)["name"].asString() + "_Segment" + std::to_string(segments.size());
  segment["elements"] = Json::Value(Json::arrayValue);
  segments.append(segment);
  return *this;
}

Json::Value& StreamSpec::LastSegment(int handle)
{
  Json::Value& segments = Block(handle)["segments"];
  if (segments.empty())
  {
    // The first element appended to an empty block lands in "<block>_Segment0".
    NewSegment(handle);
  }
  return segments[segments.size() - 1];
}

StreamSpec& StreamSpec::Control(std::vector<int> const& packet, std::uint32_t sequence, int handle)
{
  Json::Value element(Json::objectValue);
  // The packet travels to the script as hex text, with its sequence number beside it.
  element["control"]["packet"] = Hex(packet);
  element["control"]["sequence"] = sequence;
  LastSegment(handle)["elements"].append(element);
  return *this;
}

StreamSpec& StreamSpec::Frame(FrameSpec const& frame, int handle)
{
  Json::Value element(Json::objectValue);
  Json::Value& spec = element["frame"];
  // The header is copied first, so the type, channels, samples and number written after it
  // override keys of the same name. Any other keys, such as "route" or "channelsField", pass
  // through to the script.
  spec = frame.header;
  spec["type"] = frame.type;
  spec["channels"] = frame.channels;
  spec["samples"] = frame.samples;
  spec["number"] = frame.number;
  spec["data"] = Json::Value(Json::arrayValue);
  for (std::vector<std::int64_t> const& channel : frame.data)
  {
    Json::Value values(Json::arrayValue);
    for (std::int64_t value : channel)
    {
      // Json::Int64 keeps 64-bit values such as the counting base -2000000000 exact.
      values.append(Json::Int64(value));
    }
    spec["data"].append(values);
  }
  spec["footers"] = Json::Value(Json::arrayValue);
  for (std::vector<int> const& footer : frame.footers)
  {
    Json::Value values(Json::arrayValue);
    for (int value : footer)
    {
      values.append(value);
    }
    spec["footers"].append(values);
  }
  LastSegment(handle)["elements"].append(element);
  return *this;
}

StreamSpec& StreamSpec::Update(std::string const& text, int capacity, int handle)
{
  Json::Value element(Json::objectValue);
  element["update"]["text"] = text;
  // The capacity may exceed the text's length; a test passes the length plus 17.
  element["update"]["capacity"] = capacity;
  LastSegment(handle)["elements"].append(element);
  return *this;
}

StreamSpec& StreamSpec::Raw(std::string const& hex, int handle)
{
  Json::Value element(Json::objectValue);
  // The hex bytes go to the script as they are, so a test can lay out an element that the other
  // methods could not produce.
  element["raw"] = hex;
  LastSegment(handle)["elements"].append(element);
  return *this;
}

StreamSpec& StreamSpec::SizeField(int handle, std::int64_t size)
{
  Json::Value& elements = LastSegment(handle)["elements"];
  // Marks the element appended last. After MainStream, SizeField(0, 4) marks the opcode-3 control,
  // element 2 of scan_Block0_Segment1.
  elements[elements.size() - 1]["sizeField"] = Json::Int64(size);
  return *this;
}

StreamSpec& StreamSpec::SegmentValue(int handle, std::string const& key, Json::Value const& value)
{
  // Any key can be set on the last segment; the tests use "truncate", "elementCount" and "entry".
  LastSegment(handle)[key] = value;
  return *this;
}

void StreamSpec::Write(boost::filesystem::path const& file) const
{
  boost::filesystem::path const specFile = file.string() + ".json";
  Json::StreamWriterBuilder builder;
  WriteFile(specFile, Json::writeString(builder, myRoot));
  // The script is read from the source tree and run with the archive path first and the
  // description path second.
  ProcessResult const result =
      RunPython(ReadFile(SourcePath("tests/Acquisition/fixtures/write_acquisition.py")),
                {file.string(), specFile.string()});
  // ASSERT_EQ in a void helper returns only from Write, so the calling test keeps running; the
  // script's output is shown when it fails.
  ASSERT_EQ(0, result.exitCode) << result.output;
}

}  // namespace VoTest
