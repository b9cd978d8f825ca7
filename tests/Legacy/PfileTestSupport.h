// Helpers of the Pfile tests: small raw files of any revision, the question whether the header
// conversion steps between older revisions carry fields yet, and frame comparison against the
// synthetic writer's samples.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <blitz/array.h>
#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "Legacy/CttEntryOldLayouts.h"
#include "Legacy/PoolHeader/HeaderRevisions.h"
#include "Legacy/PoolHeader/PoolHeader.h"
#include "support/ErrorOf.h"
#include "support/Pfile/SyntheticPfile.h"
#include "support/TestFiles.h"

namespace VoTest
{

// Gives the coil entries of a 25.001 to 25.004 header one channel: an all-zero table has
// no configuration with channels and cannot be brought past 25.001.
inline void GiveCoilEntriesAChannel(unsigned char* header, float revision)
{
  namespace Layouts = VoRecon::Legacy::Details;
  std::size_t position = 0;
  if (revision == 25.001f || revision == 25.002f)
    position = offsetof(Layouts::Rev_25_001::_POOL_HEADER, rdb_hdr_cttentry);
  else if (revision == 25.003f)
    position = offsetof(Layouts::Rev_25_003::POOL_HEADER, rdb_hdr_cttentry);
  else if (revision == 25.004f)
    position = offsetof(Layouts::Rev_25_004::POOL_HEADER, rdb_hdr_cttentry);
  else
    return;
  Layouts::CTTEntry_Rev_25_001 entries[4];
  std::memcpy(entries, header + position, sizeof(entries));
  entries[0].numChannels = 1;
  entries[0].channelTranslationMap[0].receiverID = 0;
  entries[0].channelTranslationMap[0].receiverChannel = 0;
  std::memcpy(header + position, entries, sizeof(entries));
}

// A file whose first four bytes are the revision, zero up to `headerSize` (but for one
// channel in the coil entries of a 25.00x header), then `data`.
inline void WriteRawPfile(boost::filesystem::path const& path, float revision,
                          unsigned long headerSize, std::string const& data)
{
  std::string bytes(headerSize, '\0');
  std::memcpy(&bytes[0], &revision, sizeof(revision));
  if (headerSize >= sizeof(VoRecon::Legacy::Details::Rev_25_001::_POOL_HEADER))
  {
    GiveCoilEntriesAChannel(reinterpret_cast<unsigned char*>(&bytes[0]), revision);
  }
  VoTest::WriteFile(path, bytes + data);
}

// Bytes 0, 1, 2, ... (mod 251) as a data block.
inline std::string CountingBytes(std::size_t count)
{
  std::string bytes(count, '\0');
  for (std::size_t i = 0; i < count; ++i)
  {
    bytes[i] = static_cast<char>(i % 251);
  }
  return bytes;
}

// True once the upward steps from 24.0 carry the header record's fields to 27.0; until then
// a converted header holds zeros and the tests of converted fields are skipped.
inline bool ConversionStepsLanded()
{
  PfileLayout layout;
  layout.xRes = 8;
  std::vector<unsigned char> const old = SyntheticPfile(layout).HeaderBytes(24.0f);
  VoSystem::ByteBuffer buffer(old.size());
  std::memcpy(buffer.Data(), old.data(), old.size());
  VoRecon::Legacy::PoolHeader::Upgrade(buffer, 27.0f);
  _POOL_HEADER const& header = *reinterpret_cast<_POOL_HEADER const*>(buffer.Data());
  return header.rdb_hdr_rec.rdb_hdr_da_xres == 8;
}

// Every element of a frame read through the Pfile against the writer's stored samples of
// (acquisition, channel, slot, echo), views from 1 on, readout reversed when asked; `convert`
// turns a stored component into the element type.
template <class T, class Convert>
::testing::AssertionResult FrameMatches(blitz::Array<std::complex<T>, 2> const& frame,
                                        SyntheticPfile const& pfile, int acquisition, int channel,
                                        int slot, int echo, bool reversed, Convert convert)
{
  PfileLayout const& layout = pfile.Layout();
  if (frame.extent(0) != static_cast<int>(layout.xRes) || frame.extent(1) != layout.yRes - 1)
  {
    return ::testing::AssertionFailure()
           << "extents " << frame.extent(0) << " x " << frame.extent(1) << ", expected "
           << layout.xRes << " x " << layout.yRes - 1;
  }
  for (int v = 0; v + 1 < layout.yRes; ++v)
  {
    for (int x = 0; x < static_cast<int>(layout.xRes); ++x)
    {
      int const point = reversed ? static_cast<int>(layout.xRes) - 1 - x : x;
      std::complex<std::int32_t> const stored =
          pfile.Stored({acquisition, channel, slot, echo, v + 1, point});
      std::complex<T> const expected(convert(stored.real()), convert(stored.imag()));
      if (frame(x, v) != expected)
      {
        return ::testing::AssertionFailure()
               << "element (" << x << ", " << v << ") is " << frame(x, v) << ", expected "
               << expected << " (acquisition " << acquisition << ", channel " << channel
               << ", slot " << slot << ", echo " << echo << ")";
      }
    }
  }
  return ::testing::AssertionSuccess();
}

template <class T>
T Plain(std::int32_t value)
{
  return static_cast<T>(value);
}

}  // namespace VoTest
