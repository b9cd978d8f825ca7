// The frame reader of a Pfile: a synthetic scan whose layout and frame-describing header
// fields come from the input, followed by frame bytes from the input, opened and read frame
// by frame.
#include <algorithm>
#include <complex>
#include <fstream>
#include <vector>

#include <boost/filesystem.hpp>

#include "Common/AnonymizationPolicy.h"
#include "FuzzSupport.h"
#include "Legacy/Pfile.h"
#include "support/Pfile/SyntheticPfile.h"

namespace
{

namespace fs = boost::filesystem;
using VoRecon::AnonymizationPolicy;
using VoRecon::Legacy::Pfile;

// The header fields that describe the frames, set from the input after the writer set them.
void Override(_RDB_HEADER_REC& record, int field, std::int32_t value)
{
  // The value is cut to the width of each field, so 70000 stored as an unsigned short becomes
  // 4464; any field code of 14 or more sets the frame size.
  switch (field)
  {
    case 0:
      record.rdb_hdr_npasses = static_cast<short>(value);
      break;
    case 1:
      record.rdb_hdr_nslices = static_cast<unsigned short>(value);
      break;
    case 2:
      record.rdb_hdr_nechoes = static_cast<short>(value);
      break;
    case 3:
      record.rdb_hdr_reps = static_cast<short>(value);
      break;
    case 4:
      record.rdb_hdr_nphases = static_cast<short>(value);
      break;
    case 5:
      record.rdb_hdr_point_size = static_cast<short>(value);
      break;
    case 6:
      record.rdb_hdr_da_xres = static_cast<unsigned short>(value);
      break;
    case 7:
      record.rdb_hdr_da_yres = static_cast<short>(value);
      break;
    case 8:
      record.rdb_hdr_nframes = static_cast<short>(value);
      break;
    case 9:
      record.rdb_hdr_raw_pass_size = static_cast<std::uint32_t>(value);
      break;
    case 10:
      record.rdb_hdr_dab[0].start_rcv = static_cast<short>(value);
      break;
    case 11:
      record.rdb_hdr_dab[0].stop_rcv = static_cast<short>(value);
      break;
    case 12:
      record.rdb_hdr_data_collect_type1 = value;
      break;
    case 13:
      record.rdb_hdr_run_int = value;
      break;
    default:
      record.rdb_hdr_frame_size = static_cast<unsigned short>(value);
      break;
  }
}

// Layout bytes, the overrides (count, then field and value each) and the frame bytes.
struct Case
{
  // Built from ranges chosen small enough to make synthetic scans of a few frames.
  VoTest::PfileLayout layout;
  // Indexes the read modes in LLVMFuzzerTestOneInput, from 0 to 2.
  int mode = 0;
  std::vector<std::pair<int, std::int32_t>> overrides;
  // The bytes that replace everything after the pool header of the first written file.
  std::string frames;
};

Case Parse(VoFuzz::Input& input)
{
  Case c;
  c.layout.xRes = static_cast<std::uint32_t>(input.TakeInRange(1, 32));
  c.layout.yRes = static_cast<int>(input.TakeInRange(2, 9));
  c.layout.echoes = static_cast<int>(input.TakeInRange(1, 3));
  c.layout.slicesPerPass = static_cast<int>(input.TakeInRange(1, 4));
  c.layout.channels = static_cast<int>(input.TakeInRange(1, 4));
  c.layout.acquisitions = static_cast<int>(input.TakeInRange(1, 2));
  // An even byte selects 16-bit samples and an odd byte selects 32-bit samples; the seeds write 0
  // and 1 to match.
  c.layout.sampleBits = input.Take<std::uint8_t>() % 2 == 0 ? 16 : 32;
  c.layout.oneFile = input.Take<std::uint8_t>() % 2 == 0;
  c.mode = static_cast<int>(input.TakeInRange(0, 2));
  int const count = static_cast<int>(input.TakeInRange(0, 6));
  for (int i = 0; i < count; ++i)
  {
    // Reduced modulo 15 to Override's field codes 0 to 14.
    int const field = input.Take<std::uint8_t>() % 15;
    c.overrides.emplace_back(field, input.Take<std::int32_t>());
  }
  c.frames = input.Rest();
  return c;
}

void ReadEveryFrame(Pfile const& scan)
{
  // Up to 64 channel reads across all slices and echoes, so large header counts cannot make one
  // input run long.
  int budget = 64;
  for (int s = 0; s < scan.SliceCount() && budget > 0; ++s)
  {
    for (int e = 0; e < scan.EchoCount() && budget > 0; ++e)
    {
      for (int ch = 0; ch < scan.ChannelCount() && budget > 0; ++ch, --budget)
      {
        // Each channel is read both as float and as short samples.
        scan.KSpaceData<float>(s, e, ch, 0);
        scan.KSpaceData<short>(s, e, ch, 0);
      }
      scan.KSpaceData(s, e);
    }
  }
  // Each open acquisition is then read with ViewData, with its first two arguments set to 0.
  for (unsigned int acquisition : scan.OpenAcquisitions())
  {
    scan.ViewData<int>(0, 0, static_cast<int>(acquisition));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
  VoFuzz::Input input(data, size);
  Case const c = Parse(input);
  fs::path const directory = VoFuzz::EmptyDirectory("scan");
  std::vector<fs::path> files;
  VoFuzz::Refusable(
      [&]
      {
        // The header overrides are applied before Write, so the written header carries the fuzzed
        // fields.
        VoTest::SyntheticPfile pfile(c.layout);
        for (auto const& o : c.overrides)
        {
          Override(pfile.Header().rdb_hdr_rec, o.first, o.second);
        }
        files = pfile.Write(directory);
      });
  // Writing failed and threw inside Refusable, so there is no file to read.
  if (files.empty())
  {
    return 0;
  }
  // The first file keeps its header; its frames are the input's.
  {
    // Takes the header that was just written, of size _POOL_HEADER; any other files the layout
    // made stay as written.
    std::string const header = VoFuzz::ReadFile(files[0]).substr(0, sizeof(_POOL_HEADER));
    std::ofstream out(files[0].string(), std::ios::binary | std::ios::trunc);
    out << header << c.frames;
  }
  // Parse keeps mode between 0 and 2, so it indexes this array within its bounds.
  Pfile::PfileReadMode const modes[] = {Pfile::Raw, Pfile::Single, Pfile::AllNoException};
  VoFuzz::Refusable(
      [&]
      {
        boost::shared_ptr<Pfile> const scan = Pfile::Create(
            files[0], modes[c.mode], AnonymizationPolicy(AnonymizationPolicy::None, 0, "", ""));
        ReadEveryFrame(*scan);
      });
  return 0;
}

// Small scans of every kind the frame tests use: 16- and 32-bit samples, one or two
// acquisitions, in one file or one file each, with their written frames.
void VoFuzzSeeds(std::vector<std::string>& seeds)
{
  // Eight seeds: each combination of sample size, acquisition count and one file versus one file
  // each.
  for (int bits : {16, 32})
  {
    for (int acquisitions : {1, 2})
    {
      for (bool oneFile : {false, true})
      {
        VoTest::PfileLayout layout;
        layout.xRes = 5;
        layout.yRes = 4;
        layout.echoes = 2;
        layout.slicesPerPass = 2;
        layout.channels = 2;
        layout.acquisitions = acquisitions;
        layout.sampleBits = bits;
        layout.oneFile = oneFile;
        VoFuzz::Output out;
        // Written in the order and ranges that Parse reads them, with mode 2 (AllNoException) and
        // no overrides.
        out.PutInRange(layout.xRes, 1, 32)
            .PutInRange(layout.yRes, 2, 9)
            .PutInRange(layout.echoes, 1, 3)
            .PutInRange(layout.slicesPerPass, 1, 4)
            .PutInRange(layout.channels, 1, 4)
            .PutInRange(layout.acquisitions, 1, 2)
            .Put(static_cast<std::uint8_t>(bits == 16 ? 0 : 1))
            .Put(static_cast<std::uint8_t>(oneFile ? 0 : 1))
            .PutInRange(2, 0, 2)
            .PutInRange(0, 0, 6);
        fs::path const directory = VoFuzz::WorkDirectory() / "seed";
        // The directory is cleared each time, so files[0] is the file that was just written.
        fs::remove_all(directory);
        fs::create_directories(directory);
        std::vector<fs::path> const files = VoTest::SyntheticPfile(layout).Write(directory);
        // The frames are the written file minus its pool header, matching what
        // LLVMFuzzerTestOneInput puts after the kept header.
        out.PutBytes(VoFuzz::ReadFile(files[0]).substr(sizeof(_POOL_HEADER)));
        seeds.push_back(out.Bytes());
      }
    }
  }
}
