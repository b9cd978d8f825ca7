#include "source11/Epi/EpiDiffusionRecon.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <complex>
#include <cstdint>
#include <cstring>
#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <blitz/array.h>
#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>
#include <boost/make_shared.hpp>

#include "Cartesian2D/RampSamplingKernel.h"
#include "Cartesian2D/RampSamplingPlugin.h"
#include "Common/ReconException.h"
#include "Common/SliceInfoTable.h"
#include "Control/ProcessingControl.h"
#include "Epi/NearestNeighborStaticPhaseCorrectionPlugin.h"
#include "Epi/PhaseCorrectionReferenceFile.h"
#include "Legacy/Pfile.h"
#include "System/Utilities/CodeLocation.h"
#include "source11/Epi/CflFile.h"
#include "source11/Epi/EpiProcessingControl.h"
#include "source11/Epi/EpiReferenceScanRecon.h"
#include "source11/Epi/ExportPool.h"
#include "source11/Epi/ExportRecord.h"
#include "source11/Epi/Interruption.h"
#include "source11/Epi/MemoryLimit.h"
#include "source11/Epi/RunDirectory.h"

namespace VoRecon
{
namespace Epi
{

namespace
{

namespace fs = boost::filesystem;
using ComplexFrame = blitz::Array<std::complex<float>, 2>;
using ComplexVolume = blitz::Array<std::complex<float>, 3>;

// The parameters of the pipeline, read once.
struct DiffusionLayout
{
  int channels;
  int yRes;
  int transformXRes;
  int transformYRes;
  bool paraxPhaseCorrectionOptimization;
  int directions;
  int t2Phases;
  int t2Nexes;
  std::vector<int> nexTable;
  bool integratedReferenceScan;
  VoRecon::SliceInfoTable sliceTable;
};

DiffusionLayout ReadLayout(VoRecon::Control::ProcessingControl const& control)
{
  DiffusionLayout layout;
  layout.channels = control.Value<int>("NumChannels");
  layout.yRes = control.Value<int>("AcquiredYRes");
  layout.transformXRes = control.Value<int>("TransformXRes");
  layout.transformYRes = control.Value<int>("TransformYRes");
  layout.paraxPhaseCorrectionOptimization =
      control.Value<bool>("ParaxPhaseCorrectionOptimizationEnabled");
  layout.directions = control.Value<int>("NumDiffusionDirections");
  layout.t2Phases = control.Value<int>("NumT2ImagesPerLocation");
  layout.t2Nexes = control.Value<int>("DiffusionT2NumberOfNexes");
  layout.nexTable = control.Value<std::vector<int>>("DiffusionNexTable");
  layout.integratedReferenceScan = control.Value<bool>("IntegratedReferenceScan");
  layout.sliceTable = control.ValueStrict<VoRecon::SliceInfoTable>("SliceTable");
  return layout;
}

// The averages of every phase from the first exported one on: the T2 phases first, then
// "NumDiffusionDirections" phases per b-value index.
std::vector<int> AveragesPerPhase(DiffusionLayout const& layout, int firstPhase, int phases,
                                  std::string const& file)
{
  std::vector<int> averages;
  for (int p = firstPhase; p < phases; ++p)
  {
    int const diffusionPhase = p - firstPhase - layout.t2Phases;
    if (diffusionPhase < 0)
    {
      averages.push_back(layout.t2Nexes);
      continue;
    }
    if (layout.directions < 1)
    {
      throw ReconException(VO_CODE_LOCATION,
                           "Diffusion export of Pfile [%s]: phase %d is a diffusion phase, but "
                           "NumDiffusionDirections is %d.",
                           file, p, layout.directions, false);
    }
    int const bValue = diffusionPhase / layout.directions;
    if (bValue >= static_cast<int>(layout.nexTable.size()))
    {
      throw ReconException(VO_CODE_LOCATION,
                           "Diffusion export of Pfile [%s]: phase %d has b-value index %d, but "
                           "DiffusionNexTable has %d entries.",
                           file, p, bValue, static_cast<int>(layout.nexTable.size()), false);
    }
    averages.push_back(layout.nexTable[static_cast<std::size_t>(bValue)]);
  }
  return averages;
}

// The coefficients that correct one slice and channel.
struct Correction
{
  blitz::Array<float, 1> linear;
  blitz::Array<float, 1> constant;
};

// What one worker thread owns: the correction and regridding objects rewrite buffers of
// their own with every frame.
struct Worker
{
  std::unique_ptr<NearestNeighborStaticPhaseCorrectionPlugin> phaseCorrection;
  std::unique_ptr<VoRecon::RampSamplingPlugin> rampSampling;
  ComplexVolume volume;  // the average being exported, made once
  ComplexFrame frame;    // the frame being read, filled in place
};

// A Pfile export writes its averages beside those of the exam's other Pfiles, but never into a
// ScanArchive's folder: its record would replace the archive's and its files mix with the maps.
void CheckExportFolderTakesPfile(fs::path const& cfls, fs::path const& directory,
                                 fs::path const& pfile)
{
  ExportRecord const record = RecordedExportInput(cfls);
  if (record.present && record.IsArchive())
  {
    throw ReconException(VO_CODE_LOCATION,
                         "The export folder [%s] belongs to the ScanArchive [%s]: a ScanArchive "
                         "needs a folder of its own for its two passes, and this export would mix "
                         "the averages of the Pfile [%s] with its maps. Run the Pfile in another "
                         "folder.",
                         cfls.string(), (directory / EscapedRecordValue(record.fileName)).string(),
                         pfile.string(), false);
  }
}

// The export folder while a run that made it may still fail: made at once when the run is the
// one to make it, and removed again when the run fails before anything but the record is in it.
class ExportFolderOfRun
{
public:
  ExportFolderOfRun(fs::path const& folder, bool make)
      : myFolder(make ? folder : fs::path()), myExceptions(std::uncaught_exceptions())
  {
    if (make && ::mkdir(folder.c_str(), 0777) != 0)
    {
      int const reason = errno;
      throw ReconException(VO_CODE_LOCATION, "Cannot create the export directory [%s]: %s.",
                           folder.string(), std::string(std::strerror(reason)), false);
    }
  }

  ~ExportFolderOfRun()
  {
    if (myFolder.empty() || std::uncaught_exceptions() == myExceptions)
    {
      return;
    }
    boost::system::error_code error;
    for (fs::directory_iterator entry(myFolder, error), end; !error && entry != end;
         entry.increment(error))
    {
      if (entry->path().filename() != ExportRecordName)
      {
        return;
      }
    }
    if (!error)
    {
      ::unlink((myFolder / ExportRecordName).c_str());
      ::rmdir(myFolder.c_str());
    }
  }

  ExportFolderOfRun(ExportFolderOfRun const&) = delete;
  ExportFolderOfRun& operator=(ExportFolderOfRun const&) = delete;

private:
  fs::path myFolder;
  int myExceptions;
};

std::string AverageName(int phase, int slice, int average)
{
  return "P" + std::to_string(phase) + "_S" + std::to_string(slice) + "_Nex" +
         std::to_string(average);
}

}  // namespace

void EpiDiffusionRecon(boost::shared_ptr<VoRecon::Legacy::Pfile> const& pfile)
{
  boost::shared_ptr<VoRecon::Control::ProcessingControl> const control =
      MakeEpiProcessingControl(*pfile);
  EpiDiffusionRecon(pfile, *control);
}

void EpiDiffusionRecon(boost::shared_ptr<VoRecon::Legacy::Pfile> const& pfile,
                       VoRecon::Control::ProcessingControl const& control,
                       DiffusionExportSettings const& settings)
{
  std::string const file = pfile->File().string();
  fs::path const directory = InputDirectory(pfile->File());
  fs::path const cfls = directory / ExportFolderName;
  // Before anything is read: the folder must be one that Pfiles may share.
  bool const hadExportFolder = HasExportFolder(directory);
  // The folder as the headers of its pairs name it, the same for every spelling of the input.
  fs::path const listedCfls = ResolvedInputDirectory(directory) / ExportFolderName;
  if (hadExportFolder)
  {
    CheckExportFolderTakesPfile(cfls, directory, pfile->File());
  }
  boost::system::error_code error;

  DiffusionLayout const layout = ReadLayout(control);
  int const phases = pfile->PhaseCount();
  int const slices = pfile->SliceCount();
  _RDB_HEADER_REC const header = pfile->DownloadData()->RawHeader();

  // Each thread holds an average of all channels, the frames it works on and its own
  // regridding matrix.
  std::uint64_t const width = static_cast<std::uint64_t>(
      std::max({0, static_cast<int>(pfile->XRes()), layout.transformXRes}));
  std::uint64_t const views = static_cast<std::uint64_t>(std::max(0, layout.yRes));
  std::uint64_t const jobBytes =
      sizeof(std::complex<float>) *
      (width * views * (static_cast<std::uint64_t>(std::max(0, layout.channels)) + 4) +
       width * width);
  unsigned int const threads = ThreadsWithinMemoryLimit(
      settings.threads > 0 ? settings.threads : ProcessorCount(), jobBytes);
  boost::shared_ptr<VoRecon::RampSamplingKernel> kernel;
  if (fs::exists(directory / "vrgf.dat", error))
  {
    kernel = boost::make_shared<VoRecon::RampSamplingKernel>(control);
  }
  std::vector<Worker> workers(threads);
  for (Worker& worker : workers)
  {
    if (kernel)
    {
      worker.rampSampling.reset(new VoRecon::RampSamplingPlugin(kernel, control));
    }
    worker.phaseCorrection.reset(new NearestNeighborStaticPhaseCorrectionPlugin(control));
  }
  VoRecon::SliceInfoTable const sliceTable = layout.sliceTable;

  int firstPhase = 0;
  if (layout.integratedReferenceScan)
  {
    EpiReferenceScanRecon(pfile, control, threads);
    firstPhase = 1;
  }
  PhaseCorrectionReferenceFile const reference(
      control, PhaseCorrectionReferenceFile::RefFileAccessMode::Read);

  int const xRes =
      kernel ? workers.front().rampSampling->InterpolatedXRes() : static_cast<int>(pfile->XRes());
  int const channels = layout.channels;
  int const yRes = layout.yRes;
  std::vector<int> const averages = AveragesPerPhase(layout, firstPhase, phases, file);
  if (slices > static_cast<int>(reference.NumberOfSlices()) ||
      channels > static_cast<int>(reference.NumberOfChannels()))
  {
    throw ReconException(VO_CODE_LOCATION,
                         "Diffusion export of Pfile [%s]: %d slices and %d channels (NumChannels) "
                         "do not fit the reference file of %u slices and %u channels.",
                         file, slices, channels, reference.NumberOfSlices(),
                         reference.NumberOfChannels(), false);
  }
  bool const anyAverage =
      slices > 0 && channels > 0 &&
      std::any_of(averages.begin(), averages.end(), [](int n) { return n > 0; });
  if (anyAverage && (xRes < 1 || yRes < 1))
  {
    throw ReconException(VO_CODE_LOCATION,
                         "Diffusion export of Pfile [%s]: frames of %d samples by %d views "
                         "(AcquiredYRes) cannot be exported.",
                         file, xRes, yRes, false);
  }

  // The coefficients of every slice and channel, taken from the reference file once, so
  // that the workers only read arrays of their own.
  std::vector<Correction> corrections;
  for (int s = 0; s < slices; ++s)
  {
    for (int c = 0; c < channels; ++c)
    {
      unsigned int const source = static_cast<unsigned int>(
          layout.paraxPhaseCorrectionOptimization ? reference.MaximumSnrChannel(s) : c);
      Correction correction;
      correction.linear.resize(
          reference.LinearCoefficients(static_cast<unsigned int>(s), source).extent(0));
      correction.linear = reference.LinearCoefficients(static_cast<unsigned int>(s), source);
      correction.constant.resize(
          reference.ConstantCoefficients(static_cast<unsigned int>(s), source).extent(0));
      correction.constant = reference.ConstantCoefficients(static_cast<unsigned int>(s), source);
      corrections.push_back(correction);
    }
  }

  auto const exportAverage = [&](unsigned int w, int p, int s, int n)
  {
    Worker& worker = workers[w];
    ComplexVolume& volume = worker.volume;
    if (volume.extent(0) != xRes || volume.extent(1) != yRes || volume.extent(2) != channels)
    {
      volume.reference(ComplexVolume(xRes, yRes, channels, blitz::ColumnMajorArray<3>()));
    }
    for (int c = 0; c < channels; ++c)
    {
      ThrowIfInterrupted();
      ComplexFrame& frame = worker.frame;
      pfile->KSpaceData<float>(s, n, c, p, frame);
      Correction const& correction = corrections[static_cast<std::size_t>(s * channels + c)];
      worker.phaseCorrection->ApplyPhaseCorrection(frame, correction.linear, correction.constant);
      // Regridded straight into the channel's plane of the average.
      ComplexFrame plane = volume(blitz::Range::all(), blitz::Range::all(), c);
      if (worker.rampSampling)
      {
        worker.rampSampling->ApplyRampSampling(frame, plane);
        continue;
      }
      if (frame.extent(0) != xRes || frame.extent(1) != yRes)
      {
        std::string const position = "phase " + std::to_string(p) + ", slice " + std::to_string(s) +
                                     ", average " + std::to_string(n) + ", channel " +
                                     std::to_string(c);
        throw ReconException(VO_CODE_LOCATION,
                             "Diffusion export of Pfile [%s]: the frame of %s has %d samples by "
                             "%d views, not %d by %d.",
                             file, position, frame.extent(0), frame.extent(1), xRes, yRes, false);
      }
      plane = frame;
    }
    std::string const name = AverageName(p, s, n);
    WriteCfl((cfls / name).string(), {xRes, yRes, channels}, volume.data(),
             (listedCfls / name).string());
  };

  // The folder is made only now that every check has passed, and a run that fails before it
  // writes an average into it removes it again.
  ExportFolderOfRun const made(cfls, !hadExportFolder);
  // The folder's files are this Pfile's from now on (written before the first change to them):
  // a ScanArchive's image pass must not take them for its own.
  RecordExportInput(cfls, pfile->File(), IdentityOfScan(*pfile->DownloadData(), false));
  std::string const headerName = cfls.string() + "/headerIn";
  RemoveCfl(headerName);
  {
    ExportPool pool(threads);
    for (int p = firstPhase; p < phases; ++p)
    {
      int const phaseAverages = averages[static_cast<std::size_t>(p - firstPhase)];
      for (int s = 0; s < slices; ++s)
      {
        try
        {
          sliceTable.AcquiredSliceCorners(static_cast<unsigned int>(s));
        }
        catch (...)
        {
          // The averages already started stay written, as in a run on one thread.
          pool.Finish();
          throw;
        }
        // A signal stops the run here; the pool drops the waiting averages and lets the
        // running ones end at their next frame.
        ThrowIfInterrupted();
        // One write per line: the trace printer's thread writes to standard output as well.
        std::cout << ("Current Slice: " + std::to_string(s) + '\n') << std::flush;
        for (int n = 0; n < phaseAverages; ++n)
        {
          if (!pool.Submit([&exportAverage, p, s, n](unsigned int w)
                           { exportAverage(w, p, s, n); }))
          {
            pool.Finish();
          }
        }
      }
    }
    pool.Finish();
  }

  std::complex<float> const values[10] = {static_cast<float>(xRes),
                                          static_cast<float>(yRes),
                                          static_cast<float>(layout.transformXRes),
                                          static_cast<float>(layout.transformYRes),
                                          static_cast<float>(channels),
                                          static_cast<float>(slices),
                                          static_cast<float>(phases),
                                          static_cast<float>(header.rdb_hdr_hnover),
                                          static_cast<float>(header.rdb_hdr_ileaves),
                                          static_cast<float>(header.rdb_hdr_parax)};
  WriteCfl(headerName, {10, 1, 1}, values, (listedCfls / "headerIn").string());
}

}  // namespace Epi
}  // namespace VoRecon
