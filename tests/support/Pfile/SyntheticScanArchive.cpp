// The synthetic ScanArchive: the raw header of a multi-phase EPI scan, the archive written with
// the system's own archive classes (download data and side files), and the acquisition stream
// and calibration written by the script beside this file.

#include "support/Pfile/SyntheticScanArchive.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/filesystem.hpp>
#include <boost/make_shared.hpp>

#include "Common/Path.h"
#include "Common/PrepData.h"
#include "Common/ScanArchive.h"
#include "Common/SystemID.h"
#include "Common/SliceCorners.h"
#include "Common/SliceInfoTable.h"
#include "Control/ProcessingControl.h"
#include "Legacy/RvControlSource.h"
#include "Legacy/RvDownloadData.h"
#include "support/ChildProcess.h"
#include "support/SourceTree.h"
#include "support/TestFiles.h"

namespace VoTest
{

namespace
{

namespace fs = boost::filesystem;

// Derives the frame layout from the spec; e.g. 64 slices in 4 acquisitions give 16 slices per
// pass, and 48 slices in 5 acquisitions throw.
PfileLayout LayoutOf(ScanArchiveSpec const& spec)
{
  if (spec.acquisitionsPerRepetition < 1 || spec.slices % spec.acquisitionsPerRepetition != 0)
  {
    throw std::runtime_error("Synthetic ScanArchive: the slices must fill the acquisitions.");
  }
  PfileLayout layout;
  // The acquired width when it is set, for the ramp-sampled case; otherwise the image size.
  layout.xRes =
      static_cast<std::uint32_t>(spec.acquiredXRes > 0 ? spec.acquiredXRes : spec.imageSize);
  // One extra view for the baseline.
  layout.yRes = spec.imageSize + 1;
  layout.slicesPerPass = spec.slices / spec.acquisitionsPerRepetition;
  layout.channels = spec.channels;
  // Every repetition repeats all acquisitions: 3 repetitions × 4 acquisitions give 12 pass blocks.
  layout.acquisitions = spec.repetitions * spec.acquisitionsPerRepetition;
  // Always one file, so SyntheticPfile writes every pass after a single header.
  layout.oneFile = true;
  return layout;
}

// Two lowercase hex digits per value, high nibble first, from the low eight bits only: 300 gives
// "2c".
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

Json::Value Block(int handle, char const* name)
{
  Json::Value block(Json::objectValue);
  block["handle"] = handle;
  block["name"] = name;
  // 1 << 20 is 1048576 bytes per segment.
  block["segmentSize"] = 1 << 20;
  block["segments"] = Json::Value(Json::arrayValue);
  return block;
}

Json::Value Segment(std::string const& name)
{
  Json::Value segment(Json::objectValue);
  segment["name"] = name;
  segment["elements"] = Json::Value(Json::arrayValue);
  return segment;
}

// The storage description of the write_acquisition layout for the packets: control packets in
// block 0, their frames (16-bit samples of a counting pattern) in block 1, no updates.
Json::Value StreamDescription(std::vector<StreamPacket> const& packets, int channels, int samples)
{
  Json::Value root(Json::objectValue);
  root["name"] = "scan";
  root["documentVersion"] = 2;
  root["entryPoints"] = Json::Value(Json::arrayValue);
  root["entryPoints"].append("scan");
  root["blocks"] = Json::Value(Json::arrayValue);
  Json::Value controls = Block(0, "scan_Block0");
  Json::Value frames = Block(1, "scan_Block1");
  Json::Value controlSegment = Segment("scan_Block0_Segment0");
  Json::Value frameSegment = Segment("scan_Block1_Segment0");
  // sequence counts every control packet and frameNumber only the frames, both from 0 across the
  // whole stream.
  std::uint32_t sequence = 0;
  std::uint32_t frameNumber = 0;
  for (StreamPacket const& packet : packets)
  {
    // 32 bytes per packet, zero except the bytes set below.
    std::vector<int> bytes(32, 0);
    bytes[0] = packet.opcode;
    if (packet.opcode == 0)
    {
      bytes[1] = packet.bitMask;
    }
    else
    {
      // Slice and frame count go in big-endian: slice 300 puts 0x01 in byte 5 and 0x2C in byte 6.
      bytes[5] = (packet.slice >> 8) & 0xFF;
      bytes[6] = packet.slice & 0xFF;
      bytes[11] = (packet.frames >> 8) & 0xFF;
      bytes[12] = packet.frames & 0xFF;
    }
    Json::Value element(Json::objectValue);
    element["control"]["packet"] = Hex(bytes);
    element["control"]["sequence"] = sequence++;
    controlSegment["elements"].append(element);
    // Only opcodes 6 and 14 carry frames; every other packet adds a control element only.
    int const count = packet.opcode == 6 || packet.opcode == 14 ? packet.frames : 0;
    for (int f = 0; f < count; ++f)
    {
      Json::Value frame(Json::objectValue);
      Json::Value& spec = frame["frame"];
      spec["type"] = 1;
      spec["channels"] = channels;
      spec["samples"] = samples;
      spec["number"] = frameNumber;
      spec["data"] = Json::Value(Json::arrayValue);
      spec["footers"] = Json::Value(Json::arrayValue);
      for (int c = 0; c < channels; ++c)
      {
        Json::Value values(Json::arrayValue);
        for (int s = 0; s < samples; ++s)
        {
          // Frame 2, channel 1, sample 3 gives (14 + 100 + 3) mod 30000 = 117, stored as the pair
          // 117, -118.
          int const value = static_cast<int>((frameNumber * 7 + 100 * c + s) % 30000);
          values.append(value);
          values.append(-value - 1);
        }
        spec["data"].append(values);
        // Three zero footer values per channel.
        Json::Value footer(Json::arrayValue);
        footer.append(0);
        footer.append(0);
        footer.append(0);
        spec["footers"].append(footer);
      }
      frameSegment["elements"].append(frame);
      ++frameNumber;
    }
  }
  controls["segments"].append(controlSegment);
  // The frame block is always appended but gets a segment only when some packet carried frames.
  if (frameNumber > 0)
  {
    frames["segments"].append(frameSegment);
  }
  root["blocks"].append(controls);
  root["blocks"].append(frames);
  // Block 2 is always present and has no segments.
  root["blocks"].append(Block(2, "scan_Block2"));
  return root;
}

// Turns the three corners of a slice about the x axis, then about the y axis.
void Tilt(float (&corners)[3][3], float degrees)
{
  double const angle = static_cast<double>(degrees) * 3.14159265358979323846 / 180.0;
  double const c = std::cos(angle);
  double const s = std::sin(angle);
  for (float(&point)[3] : corners)
  {
    double const x = point[0];
    // Rotation about x by the angle; the next three lines rotate that result about y by the same
    // angle. At 90 degrees, (0, 1, 0) becomes (1, 0, 0) up to float rounding.
    double const y = c * point[1] - s * point[2];
    double const z = s * point[1] + c * point[2];
    point[0] = static_cast<float>(c * x + s * z);
    point[1] = static_cast<float>(y);
    point[2] = static_cast<float>(-s * x + c * z);
  }
}

// The text repeated to fill the whole field, without a terminating NUL.
template <std::size_t N>
void Fill(char (&field)[N], std::string const& text)
{
  for (std::size_t i = 0; i < N; ++i)
  {
    // Repeats the text cyclically: N = 5 and "ab" give "ababa"; no NUL is left in the field.
    field[i] = text[i % text.size()];
  }
}

template <std::size_t N>
void Put(char (&field)[N], std::string const& text)
{
  std::memset(field, 0, N);
  // Zero-fills first, so a shorter text ends in NULs; a text of N or more characters is cut to N
  // with no NUL.
  std::memcpy(field, text.data(), std::min(N, text.size()));
}

void SetEdgeValues(SyntheticPfile& header)
{
  _POOL_HEADER& pool = header.Header();
  // Both fields are filled to their full length with repeated text and no terminating NUL.
  Fill(pool.rdb_hdr_image.usedCoilData, "Quorvanta 32-channel head array, elements 1-32; ");
  Fill(pool.rdb_hdr_image.Vocname, "HeadNeck32 ");
  // Values that the private modules write with six decimals.
  header.Set("rdb_hdr_image.dbdt", 1.5e9)
      .Set("rdb_hdr_image.dbdtper", -2.25e9)
      .Set("rdb_hdr_image.estdbdtper", 1234567890.0)
      .Set("rdb_hdr_image.estdbdtts", 3.0e12)
      .Set("rdb_hdr_image.sarpeak", 4.0e9)
      .Set("rdb_hdr_image.reptime", 1.0e10)
      .Set("rdb_hdr_image.fps", 1.0e9)
      .Set("rdb_hdr_image.x_axis_rot", -1.0e9);
  // A series description of 64 characters, which the not-diagnostic mark makes longer.
  Put(pool.rdb_hdr_series.se_desc,
      "EPI BOLD 64 slices, 2.5 mm isotropic, TR 2000 ms, multiband 4 AP");
  // An fMRI series: its paradigm values, the UID field holding a name.
  header.Set("rdb_hdr_series.BWRT", 1);
  // Put leaves NUL padding here, while the description below uses Fill and fills its field to the
  // end.
  Put(pool.rdb_hdr_series.PdgmStr, "Finger tapping, left and right alternating");
  Fill(pool.rdb_hdr_series.PdgmDesc, "Blocks of 30 s rest and 30 s tapping. ");
  Put(pool.rdb_hdr_series.PdgmUID, "PARADIGM-0001/finger-tapping");
}

}  // namespace

SyntheticScanArchive::SyntheticScanArchive(ScanArchiveSpec const& spec)
    : mySpec(spec), myHeader(LayoutOf(spec)), myStream(RegularStream(spec))
{
  _POOL_HEADER& header = myHeader.Header();
  _RDB_HEADER_REC& record = header.rdb_hdr_rec;
  // Cleared first so that no characters of the date the SyntheticPfile constructor wrote remain
  // past the nine copied here.
  std::memset(record.rdb_hdr_scan_date, 0, sizeof(record.rdb_hdr_scan_date));
  std::memcpy(record.rdb_hdr_scan_date, "03/07/115", 9);
  std::memcpy(record.rdb_hdr_scan_time, "14:05", 5);
  // Adds the 0x800 bit and keeps the other bits of the data format.
  record.rdb_hdr_data_format = static_cast<short>(record.rdb_hdr_data_format | 0x800);
  record.rdb_hdr_reps = static_cast<short>(spec.repetitions);
  record.rdb_hdr_nphases = 1;
  int const size = spec.imageSize;
  // The frame size follows the acquired width, while the image size stays the reconstructed
  // matrix.
  myHeader.Set("rdb_hdr_rec.rdb_hdr_frame_size", LayoutOf(spec).xRes);
  myHeader.Set("rdb_hdr_rec.rdb_hdr_im_size", size);
  record.rdb_hdr_rc_xres = static_cast<short>(size);
  record.rdb_hdr_rc_yres = static_cast<short>(size);
  // Set exactly when acquiredXRes is set, the same case in which Write stores the ramp kernel.
  record.rdb_hdr_vrgf = spec.acquiredXRes > 0 ? 1 : 0;
  record.rdb_hdr_vrgfxres = size;
  record.rdb_hdr_kissoff_views = static_cast<short>(spec.kissoffViews);
  if (spec.halfNex)
  {
    // Half the lines and no overscan: the transform matrix stays the image matrix.
    record.rdb_hdr_data_collect_type |= 0x10;
    // Half the image size in views: 64 gives 32.
    record.rdb_hdr_nframes = static_cast<short>(size / 2);
    record.rdb_hdr_hnover = 0;
  }
  // Parax in its non-standard mode at acceleration 1: the working grid is the acquired one.
  record.rdb_hdr_parax = 1;
  record.rdb_hdr_parax_torso = 1;
  record.rdb_hdr_parax_R = 1.0f;
  // Description reports these values (12.5, 33.25, position 1, entry 1) to the script, so the two
  // places must change together.
  record.rdb_hdr_scancent = 12.5f;
  record.rdb_hdr_lmhor = 33.25f;
  record.rdb_hdr_position = 1;
  record.rdb_hdr_entry = 1;
  // The coil number also names the calibration file in CalibrationName.
  record.rdb_hdr_coilConfigUID = static_cast<unsigned int>(spec.coil);
  // The image record that the DICOM files describe.
  myHeader.Set("rdb_hdr_series.entry", 1)
      .Set("rdb_hdr_series.position", 1)
      .Set("rdb_hdr_image.nex", 1)
      .Set("rdb_hdr_image.slthick", spec.sliceSpacing)
      .Set("rdb_hdr_image.imatrix_X", size)
      .Set("rdb_hdr_image.imatrix_Y", size)
      .Set("rdb_hdr_image.dim_X", size)
      .Set("rdb_hdr_image.dim_Y", size)
      .Set("rdb_hdr_image.dfov", spec.fieldOfView)
      .Set("rdb_hdr_image.vbw", 62.5)
      .Set("rdb_hdr_image.pixsize_X", spec.fieldOfView / static_cast<float>(size))
      .Set("rdb_hdr_image.pixsize_Y", spec.fieldOfView / static_cast<float>(size))
      .Set("rdb_hdr_image.freq_dir", 1)
      .Set("rdb_hdr_image.iopt", 1 << 26);
  // Each Set above reads its value back and throws if the field cannot hold it, so a bad spec
  // value fails here.
  header.rdb_hdr_exam.ex_no = static_cast<unsigned short>(spec.exam);
  header.rdb_hdr_series.se_no = static_cast<short>(spec.seriesNumber);
  if (spec.edgeHeaderValues)
  {
    SetEdgeValues(myHeader);
  }

  // Every repetition acquires the same locations: slot k of acquisition a is location
  // k x acquisitions + a.
  int const acquisitions = spec.acquisitionsPerRepetition;
  int const slots = spec.slices / acquisitions;
  for (int pass = 0; pass < spec.repetitions * acquisitions; ++pass)
  {
    for (int k = 0; k < slots; ++k)
    {
      // Entries are numbered pass-major, with slots entries per pass, across every repetition.
      _RDB_SLICE_INFO_ENTRY& entry = header.rdb_hdr_data_acq_tab[pass * slots + k];
      // Location of slot k: with 4 acquisitions, pass 5 (acquisition 1 of repetition 1) and slot 2
      // give 2 × 4 + 1 = 9.
      int const g = k * acquisitions + pass % acquisitions;
      float const z = spec.sliceSpacing * static_cast<float>(g) - 4.0f;
      float const half = spec.fieldOfView / 2.0f;
      // The square of side fieldOfView is shifted by +7 in x and -4 in y; z steps by sliceSpacing
      // from -4.
      float corners[3][3] = {{-half + 7.0f, half - 4.0f, z},
                             {half + 7.0f, half - 4.0f, z},
                             {-half + 7.0f, -half - 4.0f, z}};
      // Only oblique specs are rotated; zero degrees keeps the axial corners exactly.
      if (spec.obliqueDegrees != 0.0f)
      {
        Tilt(corners, spec.obliqueDegrees);
      }
      std::memcpy(entry.gw_point1, corners[0], sizeof(entry.gw_point1));
      std::memcpy(entry.gw_point2, corners[1], sizeof(entry.gw_point2));
      std::memcpy(entry.gw_point3, corners[2], sizeof(entry.gw_point3));
      // Every entry carries the same raw transpose and rotate.
      entry.transpose = static_cast<short>(spec.rawTranspose);
      entry.rotate = static_cast<short>(spec.rawRotate);
    }
  }
}

SyntheticScanArchive::~SyntheticScanArchive() {}

boost::shared_ptr<VoRecon::Legacy::RvDownloadData> SyntheticScanArchive::DownloadData() const
{
  // A new object on each call, initialized from the header as it stands now, so later header
  // changes show up.
  auto const data = boost::make_shared<VoRecon::Legacy::RvDownloadData>();
  data->Initialize(myHeader.Header());
  return data;
}

std::vector<StreamPacket> SyntheticScanArchive::RegularStream(ScanArchiveSpec const& spec)
{
  std::vector<StreamPacket> stream;
  // At least one acquisition, so the division below never uses zero.
  int const acquisitions = std::max(1, spec.acquisitionsPerRepetition);
  for (int p = 0; p < spec.repetitions; ++p)
  {
    for (int a = 0; a < acquisitions; ++a)
    {
      for (int k = 0; k < spec.slices / acquisitions; ++k)
      {
        StreamPacket packet;
        // Each slice gets one opcode 6 packet with 2 frames; 2 slices in 1 acquisition and 1
        // repetition give 4 frames.
        packet.opcode = 6;
        packet.slice = k;
        packet.frames = 2;
        stream.push_back(packet);
      }
      StreamPacket scan;
      // After the slices of each acquisition, a packet with bit mask 5 and the StreamPacket
      // default opcode.
      scan.bitMask = 5;
      stream.push_back(scan);
    }
  }
  return stream;
}

VoRecon::SliceInfoTable SyntheticScanArchive::SliceTable() const
{
  VoRecon::Legacy::RvControlSource const source(DownloadData());
  // Built from a fresh download data on each call through the processing control; ValueStrict
  // reads the "SliceTable" value.
  return source.CreateQuorvantaProcessingControl()->ValueStrict<VoRecon::SliceInfoTable>(
      "SliceTable");
}

int SyntheticScanArchive::GeometricSlice(int acquisition, int slot) const
{
  // Maps an acquisition and slot to the geometric slice number of the slice table.
  return static_cast<int>(SliceTable().GeometricSliceNumber(static_cast<unsigned int>(acquisition),
                                                            static_cast<unsigned int>(slot)));
}

std::string SyntheticScanArchive::CalibrationName() const
{
  // Uses exam and coil, e.g. exam 12 and coil 3 give "12/Parax-Coil3-Repetition0001.h5"; the
  // subdirectory comes from the exam number.
  return std::to_string(mySpec.exam) + "/Parax-Coil" + std::to_string(mySpec.coil) +
         "-Repetition0001.h5";
}

Json::Value SyntheticScanArchive::Description() const
{
  Json::Value root(Json::objectValue);
  ScanArchiveSpec const& s = mySpec;
  root["imageSize"] = s.imageSize;
  root["slices"] = s.slices;
  root["repetitions"] = s.repetitions;
  root["channels"] = s.channels;
  root["acquiredXRes"] = s.acquiredXRes;
  // A negative calibration exam or calibration channel count falls back to the scan's own value.
  root["exam"] = s.calibrationExam < 0 ? s.exam : s.calibrationExam;
  root["coil"] = s.coil;
  root["calibrationSlices"] = s.calibrationSlices;
  root["calibrationChannels"] = s.calibrationChannels < 0 ? s.channels : s.calibrationChannels;
  root["scanCenter"] = 12.5;
  root["landmark"] = 33.25;
  root["position"] = 1;
  root["entry"] = 1;
  root["halfNex"] = s.halfNex;
  root["kissoffViews"] = s.kissoffViews;
  // The prescribed corners of every geometric slice, as the slice table numbers them.
  Json::Value corners(Json::arrayValue);
  // Geometric slices 0 to slices - 1 in the slice table's numbering, which may differ from the
  // acquisition order.
  VoRecon::SliceInfoTable const table = SliceTable();
  for (int g = 0; g < s.slices; ++g)
  {
    VoRecon::SliceCorners const& plane = table.SliceCorners(static_cast<unsigned int>(g));
    Json::Value slice(Json::arrayValue);
    for (VoRecon::Point3D const* point : {&plane.UL, &plane.UR, &plane.LL})
    {
      slice.append(point->x);
      slice.append(point->y);
      slice.append(point->z);
    }
    corners.append(slice);
  }
  root["corners"] = corners;
  return root;
}

std::string SyntheticScanArchive::RunScript(std::string const& command,
                                            std::vector<std::string> const& arguments,
                                            Json::Value const& extra) const
{
  Json::Value description = Description();
  if (extra.isObject())
  {
    // Members of extra replace description members of the same name.
    for (std::string const& name : extra.getMemberNames())
    {
      description[name] = extra[name];
    }
  }
  fs::path const first = arguments.empty() ? fs::temp_directory_path() : fs::path(arguments[0]);
  // The JSON lies beside the first argument, e.g. "/x/cal.h5.calibration.json"; with no arguments
  // the temporary directory's path is used as the stem.
  fs::path const json = first.string() + "." + command + ".json";
  Json::StreamWriterBuilder builder;
  WriteFile(json, Json::writeString(builder, description));
  std::vector<std::string> all{command, json.string()};
  all.insert(all.end(), arguments.begin(), arguments.end());
  // runpy runs the script as __main__ with argv[0] set to its source path, so the script sees the
  // command, the JSON path and the arguments.
  std::string const script = "import runpy, sys\nsys.argv[0] = " + std::string("'") +
                             SourcePath("tests/support/Pfile/synthetic_scan_archive.py") +
                             "'\nrunpy.run_path(sys.argv[0], run_name='__main__')\n";
  ProcessResult const result = RunPython(script, all);
  // The JSON is removed once the script has returned, whether or not it succeeded.
  fs::remove(json);
  if (result.exitCode != 0)
  {
    throw std::runtime_error("synthetic_scan_archive.py " + command + " failed: " + result.output);
  }
  return result.output;
}

void SyntheticScanArchive::WriteCalibration(fs::path const& directory) const
{
  fs::path const file = directory / CalibrationName();
  // The calibration name holds an exam subdirectory, which must exist before the script writes the
  // file.
  fs::create_directories(file.parent_path());
  RunScript("calibration", {file.string()});
}

void SyntheticScanArchive::WriteCoefficients(fs::path const& directory) const
{
  // All thirty scale terms (X, Y and Z, orders 1 to 10) and DELTA are zero.
  std::string text = "GRADWARPTYPE " + std::to_string(mySpec.gradwarpType) + "\n";
  for (char const* axis : {"X", "Y", "Z"})
  {
    for (int order = 1; order <= 10; ++order)
    {
      text += std::string("SCALE") + axis + std::to_string(order) + " 0\n";
    }
  }
  text += "DELTA 0\n";
  WriteFile(directory / "gw_coils.dat", text);
}

void SyntheticScanArchive::WriteRampKernel(fs::path const& directory) const
{
  RunScript("kernel", {(directory / "vrgf.dat").string()});
}

fs::path SyntheticScanArchive::Write(fs::path const& directory) const
{
  fs::path const path = directory / "ScanArchive_Synthetic.h5";
  fs::path const staging = directory / ".synthetic-side-files";
  // Side files are written to a staging directory first and then stored in the archive under their
  // archive names.
  fs::create_directories(staging);
  WriteCalibration(staging);
  WriteCoefficients(staging);
  if (mySpec.acquiredXRes > 0)
  {
    WriteRampKernel(staging);
  }
  {
    // The archive lives in its own scope, so it is destroyed before the staging directory is
    // removed and before the stream script opens the file.
    VoRecon::ScanArchive archive(path, VoSystem::Archive::Mode::Create);
    archive.Enable();
    namespace pt = boost::posix_time;
    archive.SavePrepData(VoRecon::PrepData(
        DownloadData(), pt::ptime(boost::gregorian::date(2015, 3, 7), pt::hours(14)), pt::hours(0),
        VoRecon::SystemID("Site", "Suite", "Host", "UID", "Label", "Icn")));
    // The calibration file is always written to staging, but it is stored in the archive only when
    // the spec asks for it.
    if (mySpec.calibrationInArchive)
    {
      archive.SaveFile(staging / CalibrationName(), "ExamData/" + CalibrationName(),
                       VoRecon::Path::InputExamDataKey(), CalibrationName(),
                       VoSystem::Archive::Type::Binary);
    }
    if (mySpec.coefficientsInArchive)
    {
      archive.SaveFile(staging / "gw_coils.dat", "ScannerConfig/gw_coils.dat",
                       VoRecon::Path::ScannerConfigKey(), "gw_coils.dat",
                       VoSystem::Archive::Type::Text);
    }
    if (mySpec.acquiredXRes > 0)
    {
      archive.SaveFile(staging / "vrgf.dat", "AppData/vrgf.dat", VoRecon::Path::InputAppDataKey(),
                       "vrgf.dat", VoSystem::Archive::Type::Binary);
    }
    // Checked after all saves and before Close; a disabled archive throws, leaving the staging
    // directory in place.
    if (!archive.IsEnabled())
    {
      throw std::runtime_error("Synthetic ScanArchive: cannot write " + path.string());
    }
    archive.Close();
  }
  fs::remove_all(staging);
  // Samples per frame follow the acquired width when it is set, matching the header's frame size.
  int const samples = mySpec.acquiredXRes > 0 ? mySpec.acquiredXRes : mySpec.imageSize;
  Json::Value const stream = StreamDescription(myStream, mySpec.channels, samples);
  fs::path const json = path.string() + ".packets.json";
  Json::StreamWriterBuilder builder;
  WriteFile(json, Json::writeString(builder, stream));
  // The stream script adds the acquisition stream to the archive already written at path, using
  // the packet description and the write_acquisition fixture.
  RunScript("stream", {path.string(), json.string(),
                       SourcePath("tests/Acquisition/fixtures/write_acquisition.py")});
  fs::remove(json);
  return path;
}

}  // namespace VoTest
