// Acquisition streams for the tests: a description of blocks, segments and elements (explicit
// packet bytes, samples and header values) that a Python script lays out byte by byte and writes
// with h5py as a scan archive's acquisition entries, and the archive through which the storage
// reads such a file back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>
#include <json/json.h>

#include "Common/AcquisitionStorage.h"
#include "System/Archive/H5Archive.h"
#include "support/ErrorOf.h"

namespace VoTest
{

// The acquisition entries of an archive file, read through the system's HDF5 archive in Load
// mode: the part of a scan archive that the acquisition storage reads. It takes no saves.
class H5AcquisitionArchive : public VoRecon::AcquisitionArchive
{
public:
  explicit H5AcquisitionArchive(boost::filesystem::path const& path);
  ~H5AcquisitionArchive() override;

  bool IsEnabled() const override { return false; }
  // Refused: the file is read-only.
  void SaveAcquisitionSegment(void const* data, unsigned long size,
                              boost::filesystem::path const& segment) override;
  void SaveAcquisitionStorage(boost::shared_ptr<VoRecon::AcquisitionStorage const> const& storage,
                              bool replace) override;

  boost::shared_ptr<VoRecon::AcquisitionStorage> LoadAcquisitionStorage() override;
  // Loads the entry whatever maximumBytes says: the file is the test's own.
  void LoadAcquisitionSegment(boost::filesystem::path const& segment, VoSystem::ByteBuffer& buffer,
                              std::uint64_t maximumBytes) override;
  void RemoveAcquisitionSegment(boost::filesystem::path const& segment) override;

  // How many segment entries were loaded.
  int SegmentLoads() const { return mySegmentLoads; }

private:
  VoSystem::H5Archive myArchive;
  int mySegmentLoads;
};

// One frame of the description.
struct FrameSpec
{
  int type = 1;  // 1: 16-bit parts, 2: 32-bit parts
  int channels = 1;
  int samples = 1;
  std::uint32_t number = 0;
  // Per channel: re, im, re, im, ...
  std::vector<std::vector<std::int64_t>> data;
  // Per channel: mean, peak, flags.
  std::vector<std::vector<int>> footers;
  Json::Value header = Json::Value(Json::objectValue);  // route, filter, ..., field overrides

  // A frame whose sample s of channel c is (base + 100 c + s, -(base + 100 c + s) - 1), with
  // footers (c, -c, 1 for odd channels).
  static FrameSpec Counting(int type, int channels, int samples, std::uint32_t number,
                            std::int64_t base);
};

// 32 packet bytes: the opcode, then the given bytes at their positions.
std::vector<int> Packet(int opcode, std::vector<std::pair<int, int>> const& bytes = {});

class StreamSpec
{
public:
  StreamSpec();

  // Starts a new segment in the block of the handle (made on first use, segment size 65536).
  StreamSpec& NewSegment(int handle);
  // Elements appended to the last segment of the block.
  StreamSpec& Control(std::vector<int> const& packet, std::uint32_t sequence, int handle = 0);
  StreamSpec& Frame(FrameSpec const& frame, int handle = 1);
  StreamSpec& Update(std::string const& text, int capacity, int handle = 2);
  StreamSpec& Raw(std::string const& hex, int handle);
  // Changes to the last element or segment of a block.
  StreamSpec& SizeField(int handle, std::int64_t size);
  StreamSpec& SegmentValue(int handle, std::string const& key, Json::Value const& value);

  // The whole description, for changes not covered above.
  Json::Value& Root() { return myRoot; }
  Json::Value& Block(int handle);

  // Writes the archive file with the script; the test fails on a script error.
  void Write(boost::filesystem::path const& file) const;

private:
  Json::Value& LastSegment(int handle);

  Json::Value myRoot;
};

}  // namespace VoTest
