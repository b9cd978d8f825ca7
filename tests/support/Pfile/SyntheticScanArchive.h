// Synthetic ScanArchives for the tests of the two-pass archive road: the download data of a
// multi-phase EPI scan made from a synthetic raw header, the side files that the archive carries
// (the gradient-coil coefficient file, the ramp-sampling kernel, the Parax calibration of the
// exam), and the acquisition stream of control packets and data frames. The stream and the
// calibration are laid out byte by byte and written with h5py by the script
// synthetic_scan_archive.py beside this file, which also holds the coil maps of the calibration
// and the checks of what the passes write.
#pragma once

#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>
#include <boost/shared_ptr.hpp>
#include <json/json.h>

#include "support/Pfile/SyntheticPfile.h"

namespace VoRecon
{
class SliceInfoTable;
namespace Legacy
{
class RvDownloadData;
}
}  // namespace VoRecon

namespace VoTest
{

struct ScanArchiveSpec
{
  int imageSize = 16;  // acquired, transform and image matrix (square)
  int slices = 3;      // geometric slice locations
  int acquisitionsPerRepetition = 1;
  int repetitions = 2;  // phases
  int channels = 2;
  int acquiredXRes = 0;  // ramp-sampled readouts of this many samples when above 0
  bool halfNex = false;
  int kissoffViews = 0;
  int seriesNumber = 5;
  int exam = 4711;
  int coil = 7;
  int rawRotate = 0;     // orientation codes of every slice in the acquisition table
  int rawTranspose = 0;  //
  int gradwarpType = 3;  // 3: no correction
  float sliceSpacing = 6.0f;
  float fieldOfView = 240.0f;
  // Degrees by which every slice is turned about the x axis and then the y axis (an oblique
  // plane); 0 keeps the axial slices.
  float obliqueDegrees = 0.0f;
  // Header values at the edges of what the DICOM files take: texts that fill their fields
  // (a coil text of 100 characters, a series description of 64), fixed-form numbers of 1e9
  // and more, an fMRI series whose paradigm UID is a name.
  bool edgeHeaderValues = false;
  // Side files kept in the archive.
  bool calibrationInArchive = true;
  bool coefficientsInArchive = true;
  // Calibration: slices and whether its record names this scan's exam.
  int calibrationSlices = 5;
  int calibrationChannels = -1;  // -1: the scan's channels
  int calibrationExam = -1;      // -1: the scan's exam
};

// One control packet of the stream: opcode 0 (scan control, with its bit mask), 6 or 14
// (hyperframe of a slice, followed by `frames` data frames), or any other opcode.
struct StreamPacket
{
  int opcode = 0;
  int slice = 0;
  int frames = 0;
  int bitMask = 0;
};

class SyntheticScanArchive
{
public:
  explicit SyntheticScanArchive(ScanArchiveSpec const& spec);
  ~SyntheticScanArchive();

  ScanArchiveSpec const& Spec() const { return mySpec; }
  // The raw header, to be changed before writing.
  SyntheticPfile& Header() { return myHeader; }
  boost::shared_ptr<VoRecon::Legacy::RvDownloadData> DownloadData() const;

  // The stream: by default, per repetition and acquisition, one hyperframe (opcode 6, two
  // frames) per slice of the acquisition, then one scan control packet.
  std::vector<StreamPacket>& Stream() { return myStream; }
  static std::vector<StreamPacket> RegularStream(ScanArchiveSpec const& spec);

  // The slice table that the header gives, and the geometric slice of a slot of an
  // acquisition in it (the header places slot k of acquisition a at location
  // k x acquisitions + a).
  VoRecon::SliceInfoTable SliceTable() const;
  int GeometricSlice(int acquisition, int slot) const;

  // Writes "ScanArchive_Synthetic.h5" (and nothing else) into the directory; its path. A
  // failure throws std::runtime_error.
  boost::filesystem::path Write(boost::filesystem::path const& directory) const;
  // Writes the side files where the passes look for them when the archive does not carry
  // them: the calibration below <directory>/<exam>/, "gw_coils.dat" and "vrgf.dat".
  void WriteCalibration(boost::filesystem::path const& directory) const;
  void WriteCoefficients(boost::filesystem::path const& directory) const;
  void WriteRampKernel(boost::filesystem::path const& directory) const;

  // The description handed to the script: the scan's geometry and sizes.
  Json::Value Description() const;
  // Runs synthetic_scan_archive.py with the command and arguments; the description is written
  // next to the first argument. Returns the script's output; a failure throws
  // std::runtime_error with it.
  std::string RunScript(std::string const& command, std::vector<std::string> const& arguments,
                        Json::Value const& extra = Json::Value()) const;

  // The name of the calibration file below the exam directory.
  std::string CalibrationName() const;

private:
  ScanArchiveSpec mySpec;
  SyntheticPfile myHeader;
  std::vector<StreamPacket> myStream;
};

}  // namespace VoTest
