#include "source11/Epi/EpiScanArchiveRecon.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <boost/filesystem/operations.hpp>
#include <boost/make_shared.hpp>

#include "Acquisition/ArchiveStorage.h"
#include "Acquisition/ControlPacket.h"
#include "Acquisition/FrameControl.h"
#include "Cartesian2DControl/RvControlSource.h"
#include "Cartesian2D/RampSamplingKernel.h"
#include "Cartesian2D/RampSamplingPlugin.h"
#include "Common/ExamStorageDirectory.h"
#include "Common/ImageCorners.h"
#include "Common/Path.h"
#include "Common/ReconException.h"
#include "Common/ScanArchive.h"
#include "Common/SliceInfoTable.h"
#include "Control/ProcessingControl.h"
#include "Core/Clipper.h"
#include "Core/RotateTranspose.h"
#include "Epi/RvControlSource.h"
#include "Gradwarp/GradwarpFileSource.h"
#include "Gradwarp/GradwarpPlugin.h"
#include "Hdf5/Snap.h"
#include "Legacy/DicomSeries.h"
#include "Legacy/RvDownloadData.h"
#include "Parax/CalibrationFile.h"
#include "Parax/Info.h"
#include "Parax/Utils.h"
#include "System/Trace/Trace.h"
#include "System/Trace/TraceBuffer.h"
#include "System/Trace/TraceLevel.h"
#include "System/Utilities/CodeLocation.h"
#include "System/Utilities/FileDigest.h"
#include "System/Utilities/LiveTemporaryPaths.h"
#include "System/Utilities/PathRegistry.h"
#include "source11/Epi/CflFile.h"
#include "source11/Epi/CflInput.h"
#include "source11/Epi/ExportRecord.h"
#include "source11/Epi/Interruption.h"
#include "source11/Epi/ProcessTrace.h"
#include "source11/Epi/RunDirectory.h"

namespace VoRecon
{
namespace Epi
{

namespace
{

namespace fs = boost::filesystem;
typedef std::complex<float> Complex;

ProcessTrace SensitivityTrace("Cartesian2DRehearsal");
ProcessTrace ImageTrace("EpiScanArchiveRehearsal");

// The archive's download data as this scanner generation's; any other kind is refused.
boost::shared_ptr<VoRecon::Legacy::RvDownloadData> LoadRvDownloadData(ScanArchive& archive)
{
  boost::shared_ptr<VoRecon::Legacy::RvDownloadData> const data =
      boost::dynamic_pointer_cast<VoRecon::Legacy::RvDownloadData>(archive.LoadDownloadData());
  if (!data)
  {
    throw ReconException(VO_CODE_LOCATION,
                         "The download data of ScanArchive [%s] are not those of this scanner "
                         "generation.",
                         archive.Path().string(), false);
  }
  // A header value out of range names the archive it came from.
  data->SourceFile(archive.Path());
  return data;
}

// The archive's directory as the input application-data, exam-data and scanner-configuration
// directory, then the files the archive carries restored below their directories. The
// directory may hold another scan's side files (a Pfile's "vrgf.dat") or the user's: a file
// of other content is never replaced, and one that the archive already holds is left as it is
// (the second pass, or a first pass run again, restores the same files).
void UseArchiveDirectory(ScanArchive& archive, fs::path const& directory)
{
  VoRecon::Path::InputAppData(directory, VoSystem::SetPathOption::NoCheck);
  VoRecon::Path::InputExamData(directory, VoSystem::SetPathOption::NoCheck);
  VoRecon::Path::ScannerConfig(directory, VoSystem::SetPathOption::NoCheck);
  archive.LoadSavedFiles(VoSystem::DiskArchive::ExistingTargets::KeepIdentical);
}

// "phase_PPP/slice_GGG".
std::string GroupName(int phase, int slice)
{
  char text[64];
  std::snprintf(text, sizeof(text), "phase_%03d/slice_%03d", phase, slice);
  return text;
}

[[noreturn]] void StreamEnded(ScanArchive const& archive, std::uint64_t read, std::uint64_t count)
{
  throw ReconException(VO_CODE_LOCATION,
                       "The acquisition stream of ScanArchive [%s] ends after %lu of its %lu "
                       "control packets.",
                       archive.Path().string(), static_cast<unsigned long>(read),
                       static_cast<unsigned long>(count), false);
}

// The walk over the control packets: scan control packets count the acquisitions of a
// repetition (phase), hyperframe packets name a slice of the current acquisition. Next tells
// whether the packet is the first frame-carrying one of its (phase, geometric slice) pair.
class PacketWalk
{
public:
  PacketWalk(VoRecon::SliceInfoTable const& table, int acquisitionsPerRepetition,
             VoSystem::TraceBuffer* trace)
      : myTable(table),
        myAcquisitionsPerRepetition(acquisitionsPerRepetition),
        myTrace(trace),
        myAcquisition(0),
        myPhase(0),
        mySlice(0)
  {
  }

  bool Next(VoRecon::Acquisition::ControlPacket const& controlPacket)
  {
    VoRecon::Acquisition::BaseControlPacket const packet = controlPacket.Packet();
    int slice = 0;
    bool carries = false;
    switch (controlPacket.Opcode())
    {
      case 0:
        if (++myAcquisition == myAcquisitionsPerRepetition)
        {
          myAcquisition = 0;
          ++myPhase;
        }
        if (myTrace != nullptr)
        {
          myTrace->Trace(VoSystem::TraceLevel::Notice, VO_CODE_LOCATION,
                         "Received scan control packet, scanControlBitMask: %d, "
                         "acquisitionCounter is now: %d",
                         static_cast<unsigned int>(packet.Byte(1)), myAcquisition);
        }
        break;
      case 6:
      case 14:
        slice = VoRecon::Acquisition::GetPacketValue(packet.Byte(5), packet.Byte(6));
        carries = true;
        break;
      default:
        break;
    }
    // Looked up for every packet, also for those that carry no frames.
    mySlice = static_cast<int>(myTable.GeometricSliceNumber(
        static_cast<unsigned int>(myAcquisition), static_cast<unsigned int>(slice)));
    return carries && myDone.insert(std::make_pair(myPhase, mySlice)).second;
  }

  int Phase() const { return myPhase; }
  int Slice() const { return mySlice; }

private:
  VoRecon::SliceInfoTable const& myTable;
  int myAcquisitionsPerRepetition;
  VoSystem::TraceBuffer* myTrace;
  int myAcquisition;
  int myPhase;
  int mySlice;
  std::set<std::pair<int, int>> myDone;
};

// What to do about an export folder that this archive's image pass does not take: start again.
std::string StartAgain(fs::path const& cfls)
{
  return "Remove [" + cfls.string() + "] and run this archive's first pass again in this folder.";
}

// What to do about another input's export folder.
std::string FolderOfItsOwn(fs::path const& cfls)
{
  return "Give each ScanArchive a folder of its own, or remove [" + cfls.string() +
         "] to start this archive's first pass.";
}

// Takes the export folder's results only for the archive whose first pass wrote them: the
// record's digest is that of the file that this run has open (read again unless the file has
// the recorded stamp on a file system whose change time the kernel keeps), so that copies,
// links and renames of one file match and two files that differ in any byte never do, whatever
// their headers' numbers. Everything else is refused before anything is written: a folder
// without a record, a record of an earlier form (the file name alone, or the numbers of the
// scan without the digest), and a Pfile's export. The record's values are printed as it holds
// them, control characters escaped.
void CheckExportFolderIsFor(fs::path const& cfls, ArchiveInput const& input,
                            VoSystem::TraceBuffer& trace)
{
  fs::path const& archive = input.archive->Path();
  ScanIdentity const& scan = input.scan;
  fs::path const recordFile = cfls / ExportRecordName;
  ExportRecord const record = RecordedExportInput(cfls);
  if (!record.present)
  {
    throw ReconException(VO_CODE_LOCATION,
                         "The export folder [%s] holds no record of the input whose first pass "
                         "made it ([%s] does not exist), so its results may be another scan's; "
                         "this input [%s] is scan %s. %s",
                         cfls.string(), recordFile.string(), archive.string(), scan.Text(),
                         StartAgain(cfls), false);
  }
  fs::path const owner = input.directory / EscapedRecordValue(record.fileName);
  if (record.fileNameOnly)
  {
    throw ReconException(VO_CODE_LOCATION,
                         "The export folder's record [%s] is of an earlier form that names only "
                         "the file [%s], not its scan: it cannot tell whether the folder's results "
                         "are those of this input [%s] (scan %s). %s",
                         recordFile.string(), owner.string(), archive.string(), scan.Text(),
                         StartAgain(cfls), false);
  }
  if (!record.IsArchive())
  {
    throw ReconException(VO_CODE_LOCATION,
                         "The export folder [%s] holds the export of the Pfile [%s] (its record "
                         "[%s]: Pfile scan %s), not the results of a ScanArchive's first pass; "
                         "this input [%s] is ScanArchive scan %s",
                         cfls.string(), owner.string(), recordFile.string(), record.scan.Text(),
                         archive.string(), scan.Text() + ". " + FolderOfItsOwn(cfls), false);
  }
  if (!record.content)
  {
    throw ReconException(VO_CODE_LOCATION,
                         "The export folder's record [%s] is of an earlier form, which knows "
                         "its input [%s] only by the numbers of its scan (ScanArchive scan %s), "
                         "not by the bytes of its file: it cannot tell whether the folder's "
                         "results are those of this input [%s] (scan %s). %s",
                         recordFile.string(), owner.string(), record.scan.Text(), archive.string(),
                         scan.Text(), StartAgain(cfls), false);
  }
  int const opened = input.archive->Descriptor();
  if (!record.content->IsUnchanged(opened))
  {
    VoSystem::FileDigest const content = VoSystem::FileDigest::OfDescriptor(opened, archive);
    if (content.Hex() != record.content->Hex())
    {
      std::string const differs =
          record.scan.SameScan(scan)
              ? ", and this input is scan " + scan.Text() +
                    " too, but its file differs from the one that the first pass read "
                    "(XXH3-128 digest " +
                    content.Hex() + ", not " + record.content->Hex() + ")."
              : "; this input is scan " + scan.Text() + ".";
      throw ReconException(VO_CODE_LOCATION,
                           "The export folder [%s] was made for [%s], not for this input [%s]: "
                           "its results are not this scan's. It holds the results of "
                           "ScanArchive scan %s%s %s",
                           cfls.string(), owner.string(), archive.string(), record.scan.Text(),
                           differs, FolderOfItsOwn(cfls), false);
    }
  }
  if (record.fileName != archive.filename().string())
  {
    trace.Trace(VoSystem::TraceLevel::Notice, VO_CODE_LOCATION,
                "The export folder [%s] was made for [%s], which holds this scan (%s): this run "
                "takes its results as this input's [%s].",
                cfls.string(), owner.string(), scan.Text(), archive.string());
  }
}

// The image pass runs because the export folder exists; without the external tool's result in
// it, the message says so rather than only that a file is missing.
void CheckResultExists(fs::path const& cfls)
{
  for (char const* name : {"res.hdr", "res.cfl"})
  {
    fs::path const file = cfls / name;
    struct stat status;
    if (::stat(file.c_str(), &status) != 0 && errno == ENOENT)
    {
      throw ReconException(VO_CODE_LOCATION,
                           "The export folder [%s] exists, so this run takes the image pass, "
                           "which reads the external tool's result [%s]; [%s] does not exist. "
                           "Write the result with BART first, or remove [%s] to take the first "
                           "pass again.",
                           cfls.string(), (cfls / "res").string(), file.string(), cfls.string(),
                           false);
    }
  }
}

// The removal of a temporary export folder when the process is ended at once.
void RemoveExportFolderOfEndedRun(std::string const& folder)
{
  try
  {
    RemoveExportFolder(folder);
  }
  catch (...)
  {
    // The next run removes it.
  }
}

// The export folder of the first pass, made under a temporary name beside its final one and
// renamed to it only once the maps in it are complete; a pass that ends otherwise removes it.
class PendingExportFolder
{
public:
  explicit PendingExportFolder(fs::path const& directory)
      : myFinal(directory / ExportFolderName), myPath(), myRecord(0)
  {
    for (int attempt = 0;; ++attempt)
    {
      fs::path const path = TemporaryExportFolderName(directory);
      myRecord =
          VoSystem::LiveTemporaryPaths::Make(path.string(), &RemoveExportFolderOfEndedRun,
                                             [&path] { return ::mkdir(path.c_str(), 0777) == 0; });
      if (myRecord != 0)
      {
        myPath = path;
        return;
      }
      if (errno != EEXIST || attempt == 100)
      {
        int const reason = errno;
        throw ReconException(VO_CODE_LOCATION, "Cannot create the export folder [%s]: %s.",
                             path.string(), std::string(std::strerror(reason)), false);
      }
    }
  }

  ~PendingExportFolder()
  {
    if (myPath.empty())
    {
      return;
    }
    try
    {
      RemoveExportFolder(myPath);
    }
    catch (std::exception const& error)
    {
      // The next run removes it.
      SensitivityTrace.Buffer().Trace(VoSystem::TraceLevel::Notice, VO_CODE_LOCATION, "%s",
                                      error.what());
    }
    VoSystem::LiveTemporaryPaths::Forget(myRecord);
  }

  PendingExportFolder(PendingExportFolder const&) = delete;
  PendingExportFolder& operator=(PendingExportFolder const&) = delete;

  fs::path const& Path() const { return myPath; }

  // Renames the folder to its final name, which must not exist.
  void Commit()
  {
    ThrowIfInterrupted();
    int result = ::renameat2(AT_FDCWD, myPath.c_str(), AT_FDCWD, myFinal.c_str(), RENAME_NOREPLACE);
    if (result != 0 && (errno == EINVAL || errno == ENOSYS || errno == EPERM))
    {
      // A file system without the exclusive rename (EINVAL), a kernel without the call
      // (ENOSYS) or a container profile that filters it (EPERM): the directory's lock keeps
      // other runs out, and the name is checked first.
      boost::system::error_code error;
      if (fs::exists(myFinal, error))
      {
        errno = EEXIST;
      }
      else
      {
        result = ::rename(myPath.c_str(), myFinal.c_str());
      }
    }
    if (result != 0)
    {
      int const reason = errno;
      throw ReconException(VO_CODE_LOCATION, "Cannot rename the export folder [%s] to [%s]: %s.",
                           myPath.string(), myFinal.string(), std::string(std::strerror(reason)),
                           false);
    }
    myPath.clear();
    VoSystem::LiveTemporaryPaths::Forget(myRecord);
    myRecord = 0;
  }

private:
  fs::path myFinal;
  fs::path myPath;
  VoSystem::LiveTemporaryPaths::Key myRecord;  // among the process's live temporary paths
};

}  // namespace

// Every byte that a pass takes from its archive comes from the file that the run opened, and
// the record names that file: where the file has been written since, or its path names another
// file by now (a sync tool renames each new file over the old one), the run stops naming the
// file, before it writes anything more.
void RequireArchiveUnchanged(VoRecon::ScanArchive const& archive)
{
  std::string const change = archive.ChangeSinceOpened();
  if (!change.empty())
  {
    throw ReconException(VO_CODE_LOCATION,
                         "ScanArchive [%s] changed while this run read it: %s. Run it again once "
                         "the file stays as it is.",
                         archive.Path().string(), change, false);
  }
}

void EpiScanArchiveRecon(boost::shared_ptr<VoRecon::ScanArchive> const& archive,
                         fs::path const& directory)
{
  ArchiveInput input;
  input.archive = archive;
  input.directory = directory;
  input.data = LoadRvDownloadData(*archive);
  input.scan = IdentityOfScan(*input.data, true);
  if (HasExportFolder(directory))
  {
    EpiScanArchiveRecon2(input);
    return;
  }
  RequireArchiveUnchanged(*archive);
  // The record knows the archive by every byte of the file that this pass has open and reads.
  VoSystem::FileDigest const content =
      VoSystem::FileDigest::OfDescriptor(archive->Descriptor(), archive->Path());
  // The next run takes the image pass as soon as the folder exists: it appears under its name
  // only with the complete maps in it.
  PendingExportFolder folder(directory);
  Readsmap(input, folder.Path());
  // The maps and the digest are of the file that the path names still.
  RequireArchiveUnchanged(*archive);
  RecordExportInput(folder.Path(), archive->Path(), input.scan, content);
  folder.Commit();
}

void Readsmap(ArchiveInput const& input, fs::path const& folder)
{
  VoSystem::TraceBuffer& trace = SensitivityTrace.Buffer();
  ScanArchive& archive = *input.archive;
  VoRecon::Cartesian2D::RvControlSource const source(input.data);
  boost::shared_ptr<VoRecon::Control::ProcessingControl> const control =
      source.CreateQuorvantaProcessingControl();
  UseArchiveDirectory(archive, input.directory);

  VoRecon::SliceInfoTable const table = control->ValueStrict<VoRecon::SliceInfoTable>("SliceTable");
  int const xRes = control->Value<int>("AcquiredXRes");
  int const yRes = control->Value<int>("AcquiredYRes");
  int const slices = control->Value<int>("NumSlices");
  int const phases = control->Value<int>("NumPhases");
  int const channels = control->Value<int>("NumChannels");
  std::cout << "Reading sensitivity maps...\n" << std::flush;

  boost::shared_ptr<VoRecon::Parax::CalibrationFile> const calibration =
      boost::make_shared<VoRecon::Parax::CalibrationFile>(*control);
  fs::path const examData = VoRecon::Path::InputExamData();
  calibration->TopDirectory(examData);
  VoRecon::ExamStorageDirectory storage;
  std::vector<fs::path> const candidates =
      storage.FindPotentialFiles(calibration->StorageInfo(), std::vector<std::string>());
  if (candidates.empty())
  {
    trace.Trace(VoSystem::TraceLevel::Notice, VO_CODE_LOCATION,
                "Could not find ParaxCalibration file!");
    throw ReconException(VO_CODE_LOCATION,
                         "Could not find ParaxCalibration file! No %s calibration of exam %u was "
                         "found below [%s].",
                         calibration->StorageInfo().Identifier(),
                         static_cast<unsigned int>(calibration->StorageInfo().Exam()),
                         examData.string(), false);
  }
  calibration->Load(candidates.front(), VoRecon::ExamData::LoadMode::ThrowOnMismatch);

  if (phases < 1)
  {
    throw ReconException(VO_CODE_LOCATION,
                         "NumPhases is %d: the slice locations of NumSlices %d cannot be counted.",
                         phases, slices, false);
  }
  if (xRes < 1 || yRes < 1 || channels < 1)
  {
    throw ReconException(VO_CODE_LOCATION,
                         "Sensitivity maps of %d channels on %d x %d pixels cannot be made.",
                         channels, xRes, yRes, false);
  }
  int const locations = slices / phases;
  blitz::Array<Complex, 4> sensitivities(xRes, yRes, channels, locations,
                                         blitz::ColumnMajorArray<4>());
  blitz::Range const all = blitz::Range::all();
  for (int s = 0; s < locations; ++s)
  {
    ThrowIfInterrupted();
    VoRecon::SliceCorners const corners = table.SliceCorners(static_cast<unsigned int>(s));
    VoRecon::Parax::Info const info = VoRecon::Parax::Utils::BuildInfo(*control);
    blitz::Array<Complex, 4> ratios{blitz::ColumnMajorArray<4>()};
    blitz::Array<float, 3> coils{blitz::ColumnMajorArray<3>()};
    VoRecon::SliceCorners working, highRes;
    int workingX = 0, workingY = 0, span = 0;
    VoRecon::Parax::Utils::ComputeWorkingResData(ratios, coils, working, highRes, workingX,
                                                 workingY, span, 1, 0, xRes, yRes, corners,
                                                 calibration, info);
    // The calibration may hold more channels than the scan: the scan's are its first ones.
    if (ratios.extent(0) < channels || ratios.extent(1) != 1 || ratios.extent(2) != xRes ||
        ratios.extent(3) != yRes)
    {
      std::string const found =
          std::to_string(ratios.extent(0)) + " x " + std::to_string(ratios.extent(1)) + " x " +
          std::to_string(ratios.extent(2)) + " x " + std::to_string(ratios.extent(3));
      throw ReconException(VO_CODE_LOCATION,
                           "The sensitivity maps that the Parax calibration [%s] gives for "
                           "slice location %d have extents %s, where at least %d x 1 x %d x %d "
                           "(channels, slice, x, y) are needed.",
                           candidates.front().string(), s, found, channels, xRes, yRes, false);
    }
    for (int c = 0; c < channels; ++c)
    {
      sensitivities(all, all, c, s) = ratios(ratios.lbound(0) + c, ratios.lbound(1), all, all);
    }
  }

  int x = xRes;
  blitz::Array<Complex, 4> output = sensitivities;
  if (control->Value<bool>("RampSamplingEnabled"))
  {
    boost::shared_ptr<VoRecon::RampSamplingKernel> const kernel =
        boost::make_shared<VoRecon::RampSamplingKernel>(*control);
    boost::shared_ptr<VoRecon::RampSamplingPlugin> const plugin =
        boost::make_shared<VoRecon::RampSamplingPlugin>(kernel, *control);
    x = plugin->InterpolatedXRes();
    output.reference(
        blitz::Array<Complex, 4>(x, yRes, channels, locations, blitz::ColumnMajorArray<4>()));
    for (int s = 0; s < locations; ++s)
    {
      for (int c = 0; c < channels; ++c)
      {
        blitz::Array<Complex, 2> const map = sensitivities(all, all, c, s);
        output(all, all, c, s) = plugin->ApplyRampSampling(map);
      }
    }
  }
  else
  {
    trace.Trace(VoSystem::TraceLevel::Notice, VO_CODE_LOCATION,
                "Ramp sampling interpolation is disabled for this recon");
  }
  WriteCfl((folder / "sens").string(), {x, yRes, channels, locations}, output.data(),
           (ResolvedInputDirectory(input.directory) / ExportFolderName / "sens").string());
}

void EpiScanArchiveRecon2(ArchiveInput const& input)
{
  VoSystem::TraceBuffer& trace = ImageTrace.Buffer();
  boost::shared_ptr<VoRecon::ScanArchive> const& archive = input.archive;
  boost::shared_ptr<VoRecon::Legacy::RvDownloadData> const& data = input.data;
  fs::path const& directory = input.directory;
  fs::path const images = directory / ImageFolderName;
  fs::path const cfls = directory / ExportFolderName;
  HasExportFolder(directory);
  // Before "res" is mapped or anything is written: the folder's results must be this archive's,
  // the file that this run has open and its path names.
  RequireArchiveUnchanged(*archive);
  CheckExportFolderIsFor(cfls, input, trace);
  CheckResultExists(cfls);
  MappedCfl const result((cfls / "res").string(), 4);

  VoRecon::Epi::RvControlSource const source(data);
  boost::shared_ptr<VoRecon::Control::ProcessingControl> const control =
      source.CreateQuorvantaProcessingControl();
  VoRecon::SliceInfoTable const table = control->ValueStrict<VoRecon::SliceInfoTable>("SliceTable");
  int const acquisitionsPerRepetition = control->Value<int>("NumAcquisitionsPerRepetition");
  bool const halfNex = control->ValueStrict<bool>("HalfNex");
  int const xRes = control->Value<int>("TransformXRes");
  int const yRes = control->Value<int>("TransformYRes");
  int const kissoff =
      control->Value<int>("TransformKissoffViews") + control->Value<int>("FinalImageKissoffViews");
  int const seriesNumber = control->Value<int>("SeriesNumber");
  VoRecon::Legacy::DicomSeries const series(
      seriesNumber * 100 + 2, data, VoRecon::Legacy::DicomSeries::StudyNumberingScheme::ExamNumber,
      VoRecon::Legacy::DicomSeries::ImageNumberingScheme::OneBased);
  UseArchiveDirectory(*archive, directory);

  std::vector<long> const& extents = result.Extents();
  if (xRes < 1 || yRes < 1 || extents[0] < xRes || extents[1] < yRes)
  {
    throw ReconException(VO_CODE_LOCATION,
                         "The result array [%s] of %ld x %ld images does not hold images of the "
                         "transform matrix %d x %d.",
                         result.BaseName(), extents[0], extents[1], xRes, yRes, false);
  }
  int const imageX = control->Value<int>("ImageXRes");
  int const imageY = control->Value<int>("ImageYRes");
  if (imageX != xRes || imageY != yRes)
  {
    throw ReconException(VO_CODE_LOCATION,
                         "The transform matrix %d x %d differs from the image matrix %d x %d that "
                         "gradient-warp correction works on.",
                         xRes, yRes, imageX, imageY, false);
  }
  if (acquisitionsPerRepetition < 1)
  {
    throw ReconException(VO_CODE_LOCATION,
                         "NumAcquisitionsPerRepetition is %d: the phases cannot be counted.",
                         acquisitionsPerRepetition, false);
  }
  blitz::Array<Complex, 2> image(xRes, yRes, blitz::ColumnMajorArray<2>());
  float const scale = halfNex ? 256.0f / static_cast<float>(xRes * xRes) : 1.0f;

  boost::shared_ptr<VoRecon::GradwarpFileSource> const coefficients =
      boost::make_shared<VoRecon::GradwarpFileSource>();
  VoRecon::GradwarpPlugin gradwarp(*control, VoRecon::GradwarpMode::TwoD, coefficients);

  // Every pair that the stream reaches must lie in the result before any image is written.
  {
    boost::shared_ptr<VoRecon::Acquisition::ArchiveStorage> const packets =
        VoRecon::Acquisition::ArchiveStorage::Create(archive);
    PacketWalk walk(table, acquisitionsPerRepetition, nullptr);
    std::uint64_t const count = packets->AvailableControlCount();
    for (std::uint64_t n = 0; n < count; ++n)
    {
      boost::shared_ptr<VoRecon::Acquisition::ControlPacket> const packet = packets->NextControl();
      if (!packet)
      {
        StreamEnded(*archive, n, count);
      }
      if (walk.Next(*packet) && (walk.Slice() >= extents[2] || walk.Phase() >= extents[3]))
      {
        throw ReconException(VO_CODE_LOCATION,
                             "The result array [%s] holds %ld slices of %ld phases; the "
                             "acquisition stream reaches slice %d of phase %d.",
                             result.BaseName(), extents[2], extents[3], walk.Slice(), walk.Phase(),
                             false);
      }
    }
  }

  // The run writes nothing before every check above has passed.
  boost::system::error_code error;
  if (!fs::exists(images, error))
  {
    fs::create_directory(images);
  }
  boost::shared_ptr<VoRecon::Acquisition::ArchiveStorage> const storage =
      VoRecon::Acquisition::ArchiveStorage::Create(archive);
  std::uint64_t const count = storage->AvailableControlCount();
  VoHdf5::Snap const snap("EpiScanArchiveRehearsal.h5", "EpiScanArchiveReherasalDebug");
  PacketWalk walk(table, acquisitionsPerRepetition, &trace);
  for (std::uint64_t n = 0; n < count; ++n)
  {
    ThrowIfInterrupted();
    boost::shared_ptr<VoRecon::Acquisition::FrameControl> const frameControl =
        storage->NextFrameControl();
    if (!frameControl)
    {
      StreamEnded(*archive, n, count);
    }
    if (!walk.Next(frameControl->Control()))
    {
      continue;
    }
    int const phase = walk.Phase();
    int const geometric = walk.Slice();
    trace.Trace(VoSystem::TraceLevel::Notice, VO_CODE_LOCATION,
                "Loading geometric slice %d of phase %d", geometric, phase);
    std::string const group = GroupName(phase, geometric);
    if (snap.Enabled())
    {
      snap.Write(frameControl->Data(), group + "/allRawData");
    }
    result.CopyBlock({0, 0, geometric, phase}, {xRes, yRes, 1, 1}, image.data());
    snap.Write(image, group + "/accumulatedChannels");
    FinalizeImage(image, kissoff, table, gradwarp, series, scale, phase, geometric, images);
  }
  // The images are those of the file that the record names only where it stayed as it was.
  RequireArchiveUnchanged(*archive);
}

void FinalizeImage(blitz::Array<std::complex<float>, 2> const& image, int kissoffViews,
                   VoRecon::SliceInfoTable const& sliceTable, VoRecon::GradwarpPlugin& gradwarp,
                   VoRecon::Legacy::DicomSeries const& series, float scale, int phase,
                   int geometricSlice, boost::filesystem::path const& directory)
{
  int const nx = image.extent(0);
  int const ny = image.extent(1);
  if (kissoffViews > ny)
  {
    throw ReconException(VO_CODE_LOCATION,
                         "%d kissoff views cannot be zeroed at both ends of an image of %d views.",
                         kissoffViews, ny, false);
  }
  if (nx != ny)
  {
    throw ReconException(VO_CODE_LOCATION,
                         "An image of %d x %d pixels cannot be turned into its display "
                         "orientation: it is not square.",
                         nx, ny, false);
  }
  blitz::Array<float, 2> magnitude(nx, ny, blitz::ColumnMajorArray<2>());
  int const i0 = image.lbound(0);
  int const j0 = image.lbound(1);
  for (int j = 0; j < ny; ++j)
  {
    for (int i = 0; i < nx; ++i)
    {
      magnitude(i, j) = std::abs(image(i0 + i, j0 + j));
    }
  }
  for (int k = 0; k < kissoffViews; ++k)
  {
    for (int i = 0; i < nx; ++i)
    {
      magnitude(i, k) = 0.0f;
      magnitude(i, ny - 1 - k) = 0.0f;
    }
  }
  unsigned int const slice = static_cast<unsigned int>(geometricSlice);
  VoRecon::SliceCorners const corners = sliceTable.AcquiredSliceCorners(slice);
  gradwarp.Run(magnitude, corners, slice);
  magnitude *= scale;
  VoRecon::SliceOrientation const& orientation = sliceTable.SliceOrientation(slice);
  blitz::Array<float, 2> oriented = VoRecon::RotateTranspose::Apply<float, float>(
      magnitude, orientation.RotationType(), orientation.TransposeType());
  VoRecon::Clipper::Apply(oriented, VoRecon::ImageType::Magnitude);
  blitz::Array<short, 2> pixels(oriented.extent(0), oriented.extent(1),
                                blitz::ColumnMajorArray<2>());
  for (int j = 0; j < oriented.extent(1); ++j)
  {
    for (int i = 0; i < oriented.extent(0); ++i)
    {
      float const value = oriented(oriented.lbound(0) + i, oriented.lbound(1) + j);
      // A value that is not a number has no place in the 16-bit range: it becomes 0.
      pixels(i, j) = std::isnan(value) ? static_cast<short>(0) : static_cast<short>(value);
    }
  }
  int const index = phase * static_cast<int>(sliceTable.GeometricSliceLocations()) + geometricSlice;
  char name[32];
  std::snprintf(name, sizeof(name), "/Image_%05d.dcm", index);
  boost::filesystem::path const file(directory.string() + name);
  VoRecon::ImageCorners const imageCorners(corners, orientation);
  series.SaveImage<short, 2>(file, pixels, index, imageCorners);
}

}  // namespace Epi
}  // namespace VoRecon
