// The scanner's side files of the image series: the system-configuration text, the protocol
// bytes (and their fallback name) and the fMRI data block named by the image header, each
// written into the side-file directory under the name the header gives and read as the
// private modules read them.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>

#include "FuzzSupport.h"
#include "Legacy/PoolHeader/CurrentLayout.h"
#include "Legacy/PrivateDicomUtils.h"

namespace
{

namespace fs = boost::filesystem;
using VoRecon::Legacy::PrivateDicomUtils;

// One fuzz run decoded: kind chooses which side file is written (0 the system-configuration text,
// 1 the protocol under its ".prot" name, 2 the protocol under the fallback name, 3 the fMRI block
// named by blobPath), and the other fields fill the image header.
struct Case
{
  int kind;
  std::int32_t exam;
  std::int16_t series;
  std::int16_t scan;
  std::int32_t blobLength;
  std::string blobPath;
  std::string content;
};

// Parse must read the fields in the order and ranges Put writes them, so that the seeds decode
// back into the same cases.
Case Parse(VoFuzz::Input& input)
{
  Case c;
  c.kind = static_cast<int>(input.TakeInRange(0, 3));
  c.exam = static_cast<std::int32_t>(input.TakeInRange(0, 65535));
  c.series = input.Take<std::int16_t>();
  c.scan = input.Take<std::int16_t>();
  c.blobLength = input.Take<std::int32_t>();
  // The text may be eight bytes longer than rxmpath: the header gets only the first
  // sizeof(rxmpath) bytes, while the kind 3 file name is built from the full text.
  c.blobPath = input.TakeText(sizeof(_MRIMAGEDATATYPE::rxmpath) + 8);
  // Everything left in the input becomes the side file's bytes.
  c.content = input.Rest();
  return c;
}

void Put(VoFuzz::Output& out, Case const& c)
{
  // This mirrors Parse field for field; changing one without the other breaks the seeds.
  out.PutInRange(c.kind, 0, 3)
      .PutInRange(c.exam, 0, 65535)
      .Put(c.series)
      .Put(c.scan)
      .Put(c.blobLength)
      .PutText(c.blobPath, sizeof(_MRIMAGEDATATYPE::rxmpath) + 8)
      .PutBytes(c.content);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
  VoFuzz::Input input(data, size);
  Case const c = Parse(input);
  // Each run gets an emptied "side" directory that is registered as the place the readers look, so
  // no file from an earlier run is seen.
  fs::path const directory = VoFuzz::EmptyDirectory("side");
  PrivateDicomUtils::SetSideFileDirectories({directory});

  // The header lives in a zero-filled byte buffer, so every field not set below stays zero.
  std::vector<unsigned char> bytes(sizeof(_POOL_HEADER), 0);
  _POOL_HEADER& header = *reinterpret_cast<_POOL_HEADER*>(bytes.data());
  header.rdb_hdr_exam.ex_no = static_cast<std::uint16_t>(c.exam);
  header.rdb_hdr_series.se_no = c.series;
  header.rdb_hdr_series.se_numimages = 10;
  std::strncpy(header.rdb_hdr_series.series_uid, "1.2.3", sizeof(header.rdb_hdr_series.series_uid));
  header.rdb_hdr_image.scanactno = c.scan;
  header.rdb_hdr_image.rxmbloblen = c.blobLength;
  std::memcpy(header.rdb_hdr_image.rxmpath, c.blobPath.data(),
              std::min(c.blobPath.size(), sizeof(header.rdb_hdr_image.rxmpath)));

  // The exam is cast to the same 16-bit type as ex_no, so the name matches the header, e.g. 4711
  // gives "4711".
  std::string const exam = std::to_string(static_cast<std::uint16_t>(c.exam));
  // The series is signed, so a negative one appears in the name, e.g. -3 gives "Ex4711Ser-3Rx".
  std::string const series = std::to_string(c.series);
  std::string name;
  switch (c.kind)
  {
    case 0:
      // For the first seed this gives "sysconf.4711-3-1.tmp".
      name = "sysconf." + exam + "-" + series + "-" + std::to_string(c.scan) + ".tmp";
      break;
    case 1:
      name = "Ex" + exam + "Ser" + series + "Rx.prot";
      break;
    case 2:
      name = "Ex" + exam + "Ser" + series + "Rx";
      break;
    default:
    {
      // c_str() stops at the first NUL, and only the last path part is kept, e.g.
      // "/usr/g/mrraw/fmri_block.dat" gives "fmri_block.dat".
      std::string const path(c.blobPath.c_str());
      std::size_t const slash = path.find_last_of('/');
      name = slash == std::string::npos ? path : path.substr(slash + 1);
      break;
    }
  }
  // An empty name, "." or "..", or one holding a slash is not written, so the write stays inside
  // the side directory; the readers still run and then find no file.
  if (!name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos)
  {
    VoFuzz::WriteFile("side/" + name, c.content);
  }
  VoFuzz::Refusable(
      [&]
      {
        // All three readers run whatever the kind, so each also meets a missing or misnamed file.
        PrivateDicomUtils::SystemConfigInfo(header.rdb_hdr_exam, header.rdb_hdr_series,
                                            header.rdb_hdr_image);
        PrivateDicomUtils::ProtocolData(header.rdb_hdr_exam, header.rdb_hdr_series);
        PrivateDicomUtils::FMRIDataBlock(header.rdb_hdr_image, header.rdb_hdr_series);
      });
  return 0;
}

// A system-configuration text, protocol bytes under both names and an fMRI block, as the
// series tests write them.
void VoFuzzSeeds(std::vector<std::string>& seeds)
{
  // The text mixes tab-indented lines, a CRLF ending and a last line without a newline.
  std::string const sysconf =
      "[System]\nfield_strength=15000\nmodel=SIGNA\nsoftware=27\n"
      "coil=8HRBRAIN\n\ttabbed value\r\nlast line without newline";
  std::string protocol(300, '\0');
  for (std::size_t i = 0; i < protocol.size(); ++i)
  {
    // Byte i holds i*7 truncated to a char, so the values wrap after every 256/7 or so steps.
    protocol[i] = static_cast<char>(i * 7);
  }
  // One seed per kind with the same exam, series and scan; only kind 3 has a blob length and a
  // path, whose last part names the file.
  std::vector<Case> const cases = {
      {0, 4711, 3, 1, 0, "", sysconf},
      {1, 4711, 3, 1, 0, "", protocol},
      {2, 4711, 3, 1, 0, "", protocol},
      {3, 4711, 3, 1, 64, "/usr/g/mrraw/fmri_block.dat", protocol.substr(0, 100)},
  };
  for (Case const& c : cases)
  {
    VoFuzz::Output out;
    Put(out, c);
    seeds.push_back(out.Bytes());
  }
}
