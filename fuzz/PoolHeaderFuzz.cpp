// The raw header of a Pfile: the revision word, the header of that revision and the revision
// chain that brings it to the current layout (or down to an older target), read from a file.
#include <cstring>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "Common/AnonymizationPolicy.h"
#include "FuzzSupport.h"
#include "Legacy/PfileReader.h"
#include "Legacy/PoolHeader/PoolHeader.h"
#include "support/Pfile/SyntheticPfile.h"

namespace
{

using VoRecon::AnonymizationPolicy;
using VoRecon::Legacy::PfileReader;
using VoRecon::Legacy::PoolHeader;

}  // namespace

// The first byte picks the target revision (the current one, or one of the catalogue), the
// rest is the file.
extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
  if (size < 1)
  {
    return 0;
  }
  std::vector<float> const& revisions = PoolHeader::SupportedRevisions();
  float const target =
      data[0] < revisions.size() ? revisions[data[0]] : PoolHeader::CurrentRevision();
  boost::filesystem::path const path = VoFuzz::WriteFile("P00001.7", data + 1, size - 1);
  VoFuzz::Refusable(
      [&]
      {
        PfileReader reader(path, false, AnonymizationPolicy(AnonymizationPolicy::None, 0, "", ""),
                           target);
        std::vector<unsigned char> bytes(sizeof(_POOL_HEADER));
        reader.ReadHeader(*reinterpret_cast<_POOL_HEADER*>(bytes.data()));
        std::vector<unsigned char> frame(64);
        reader.ReadData(0, frame.data(), frame.size());
      });
  VoFuzz::Refusable(
      [&]
      {
        boost::shared_ptr<PoolHeader> const header = PoolHeader::Create(path, false);
        PoolHeader::Upgrade(header, PoolHeader::CurrentRevision());
        PoolHeader::Downgrade(header, revisions.front());
      });
  return 0;
}

// The headers the synthetic scan writer makes in every revision it writes, and the empty
// header of every catalogue revision.
void VoFuzzSeeds(std::vector<std::string>& seeds)
{
  VoTest::PfileLayout layout;
  VoTest::SyntheticPfile const pfile(layout);
  for (float revision : {27.0f, 26.002f, 25.004f, 25.003f, 25.002f, 24.0f})
  {
    std::vector<unsigned char> const bytes = pfile.HeaderBytes(revision);
    seeds.push_back(std::string(1, '\xff') + std::string(bytes.begin(), bytes.end()));
  }
  std::vector<float> const& revisions = PoolHeader::SupportedRevisions();
  for (std::size_t r = 0; r < revisions.size(); ++r)
  {
    boost::shared_ptr<PoolHeader> const header = VoRecon::Legacy::CreateHeader(revisions[r], false);
    std::memcpy(header->Data(), &revisions[r], sizeof(float));
    std::string const bytes(reinterpret_cast<char const*>(header->Data()), header->Size());
    seeds.push_back(std::string(1, static_cast<char>(r)) + bytes);
  }
}
