// The opened raw data of one scan: the caller's Pfile and the Pfiles of the scan's other
// acquisitions, with the scan's header as download data, its pass and slice table, the frame
// geometry and counts derived from the header, and the reading of k-space frames and views.
#pragma once

#include <complex>
#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include <blitz/array.h>

#include <boost/filesystem/path.hpp>
#include <boost/make_shared.hpp>
#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>

#include "Common/AnonymizationPolicy.h"
#include "Common/DownloadData.h"
#include "Common/ProgramOptions.h"
#include "Control/ProcessingControl.h"
#include "Legacy/PfileReader.h"
#include "Legacy/RvControlSource.h"
#include "Legacy/RvDownloadData.h"
#include "Legacy/RvSliceTable.h"
#include "System/Trace/Trace.h"

namespace VoRecon
{
namespace Legacy
{

class Pfile : private boost::noncopyable
{
public:
  // How the files of a scan are opened.
  enum PfileReadMode : std::int32_t
  {
    // Only the caller's file, and the view count as the header states it.
    Raw = 7632,
    // Only the caller's file.
    Single = 8763,
    // Every acquisition file; one that cannot be opened is an error.
    All = 2345,
    // Every acquisition file; one that cannot be opened is traced and stays unreadable.
    AllNoException = 9873,
    // As AllNoException, and volume-receive channels are never compressed.
    AllNoExceptionUncompressed = 4832
  };

  static boost::shared_ptr<Pfile> Create(boost::filesystem::path const& file, PfileReadMode mode,
                                         ::VoRecon::AnonymizationPolicy const& policy);
  static boost::shared_ptr<Pfile> Create(boost::filesystem::path const& file,
                                         boost::shared_ptr<RvControlSource> const& source,
                                         PfileReadMode mode,
                                         ::VoRecon::AnonymizationPolicy const& policy);

  Pfile(boost::filesystem::path const& file, PfileReadMode mode,
        ::VoRecon::AnonymizationPolicy const& policy);
  Pfile(boost::filesystem::path const& file, boost::shared_ptr<RvControlSource> const& source,
        PfileReadMode mode, ::VoRecon::AnonymizationPolicy const& policy);
  virtual ~Pfile();

  boost::filesystem::path const& File() const { return file; }
  boost::shared_ptr<RvDownloadData> DownloadData() const { return downloadData; }
  _RDB_HEADER_REC const& RawHeader() const;
  int SliceCount() const;
  int PhaseCount() const { return phaseCount; }
  int ChannelCount() const { return channelCount; }
  bool IsEpi() const;
  bool IsDiffusionEpi() const;
  bool IsMultiPhaseEpi() const;
  bool IsFunctionalMri() const;
  bool IsEpiRefScan() const;

  // The frame layout derived from the header (read only).
  PfileReadMode ReadMode() const { return readMode; }
  int PassCount() const { return passCount; }
  int EchoCount() const { return echoCount; }
  int SlicesPerPass() const { return slicesPerPass; }
  int UncompressedChannelCount() const { return uncompressedChannelCount; }
  std::uint32_t XRes() const { return xRes; }
  int YRes() const { return yRes; }
  VoRecon::DataSampleType SampleType() const { return sampleType; }
  std::uint32_t SampleSize() const { return sampleSize; }
  std::uint64_t PassSize() const { return passSize; }
  std::uint64_t ChannelPassSize() const { return channelPassSize; }
  std::uint32_t ViewSize() const { return viewSize; }
  std::uint32_t ViewsPerChannel() const { return viewsPerChannel; }
  int Repetitions() const { return repetitions; }
  int MultiPhaseType() const { return multiPhaseType; }
  int PassesPerPhase() const { return passesPerPhase; }
  int SlicesPerPhase() const { return slicesPerPhase; }
  bool PassesInOneFile() const { return passesInOneFile; }
  bool FlipEvenEchoes() const { return flipEvenEchoes; }
  bool FlipOddEchoes() const { return flipOddEchoes; }
  bool VolumeCompression() const { return volumeCompression; }
  blitz::Array<std::complex<float>, 2> const& VolumeCompressionMatrix() const
  {
    return volumeCompressionMatrix;
  }
  // The acquisitions whose data can be read, in ascending order.
  std::vector<unsigned int> OpenAcquisitions() const;

  // What the control source makes of the header.
  boost::shared_ptr<VoRecon::Control::ProcessingControl> CreateQuorvantaProcessingControl() const;
  // The same from a new default-made control source of class Source, which replaces this
  // Pfile's own.
  template <class Source>
  boost::shared_ptr<VoRecon::Control::ProcessingControl> CreateQuorvantaProcessingControl()
  {
    controlSource = boost::make_shared<Source>();
    controlSource->Initialize(boost::shared_ptr<::VoRecon::DownloadData const>(downloadData));
    return controlSource->CreateQuorvantaProcessingControl();
  }

  // The file "P<number, at least five digits>.7" in a directory, or in the raw-data input
  // directory.
  static boost::filesystem::path BuildPath(boost::filesystem::path const& directory,
                                           std::uint32_t number);
  static boost::filesystem::path BuildPath(std::uint32_t number);
  // The file of an acquisition under the three naming rules.
  boost::filesystem::path BuildStandardPfilePath(int acquisition,
                                                 boost::filesystem::path const& directory) const;
  boost::filesystem::path BuildDiffusionEpiPfilePath(
      int acquisition, boost::filesystem::path const& directory) const;
  boost::filesystem::path BuildQuiselPfilePath(int acquisition,
                                               boost::filesystem::path const& directory) const;
  // Opens the files of acquisitions 1 to passCount - 1 by the read mode.
  void OpenMultiAcq();
  // `bytes` bytes at `offset` of one acquisition's frame data. A failed read names the file and
  // the reason: the system's error, or where the request ends against the file's size.
  void ReadData(std::uint64_t offset, std::uint64_t bytes, void* buffer,
                std::uint32_t acquisition) const;

  // The process-wide trace "Pfile".
  static boost::shared_ptr<VoSystem::Trace> const& Trace();
  // Declares "VoRecon.Legacy.PfileAcqReadMode" and "VoRecon.Legacy.PfileCacheData".
  static void InitializeProgramOptions();
  static VoRecon::ProgramOptions::OnceFlag& OnceInitFlag();

  // Adjusts a freshly read header record for this reconstruction.
  void ModifyHeader(_RDB_HEADER_REC& header);

  // Slices and passes. The slice index counts the acquired slice numbers of the open
  // acquisitions of the first phase in ascending order; the pass index counts the open
  // acquisitions.
  unsigned int SliceNumber(int index) const;
  unsigned int PassNumber(int index) const;
  int SlicesPerAcq(int acquisition) const;
  boost::shared_ptr<SliceEntry const> Info(int slice) const;
  boost::shared_ptr<SliceEntry const> Info(int acquisition, int sliceInPass) const;
  float SliceAxisScale(int slice) const;
  float SliceAxisScale(int acquisition, int sliceInPass) const;
  float PhaseAxisScale(int slice) const;
  float PhaseAxisScale(int acquisition, int sliceInPass) const;
  float FreqAxisScale(int slice) const;
  float FreqAxisScale(int acquisition, int sliceInPass) const;
  VoRecon::Point3D const& Shifts(int slice) const;
  VoRecon::Point3D const& Shifts(int acquisition, int sliceInPass) const;
  VoRecon::SliceCorners const& Corners(int slice) const;
  VoRecon::SliceCorners const& Corners(int acquisition, int sliceInPass) const;
  VoRecon::SliceOrientation const& Orientation(int slice) const;
  VoRecon::SliceOrientation const& Orientation(int acquisition, int sliceInPass) const;
  // The prescribed corners shifted and scaled as acquired.
  VoRecon::SliceCorners AcquiredCorners(int slice) const;
  VoRecon::SliceCorners AcquiredCorners(int acquisition, int sliceInPass) const;

  // Averages of a 3-D calibration pass (1 for other scans), and of a diffusion repetition.
  int NumberOfNexs(int index) const;
  int NumEpiDiffusionNexes(int repetition) const;
  float ScaleFactor3D() const;
  bool EpiReferenceViewsFlipped() const;
  // Complex weights from magnitudes and phases in degrees; they replace the compression
  // matrix of the volume-receive channels.
  blitz::Array<std::complex<float>, 1> VolumeReceiverWeights(
      blitz::Array<float, 1> const& magnitudes, blitz::Array<float, 1> const& phases);

  // One stored frame (pass, slice in pass, echo, acquired channel): the baseline view
  // removed, the readout reversed where the scan asks; extents (xRes, yRes - 1), column-major.
  // T is short, int, float or double.
  template <class T>
  blitz::Array<std::complex<T>, 2> ReadKSpace(std::uint32_t pass, int slice, int echo,
                                              int channel) const;
  // The frame of a slice, echo, channel and phase.
  template <class T>
  blitz::Array<std::complex<T>, 2> KSpaceData(int slice, int echo, int channel, int phase) const;
  // The same frame written into `frame`, which keeps its storage when it has the frame's
  // extents (any bases and strides; a plane of a larger array is filled where it lies) and is
  // otherwise made a new column-major array of them. A caller that reads many frames into one
  // array allocates nothing per frame.
  template <class T>
  void KSpaceData(int slice, int echo, int channel, int phase,
                  blitz::Array<std::complex<T>, 2>& frame) const;
  // The frame of (open acquisition, slice in pass), echo and channel.
  template <class T>
  blitz::Array<std::complex<T>, 2> KSpaceData(std::pair<int, int> const& passSlice, int echo,
                                              int channel) const;
  // Every delivered channel of a slice and echo of phase 0: (xRes, yRes - 1, channels).
  blitz::Array<std::complex<float>, 3> KSpaceData(int slice, int echo) const;
  // One stored view of a channel and acquisition, baseline views included, as stored.
  template <class T>
  blitz::Array<std::complex<T>, 1> ViewData(int view, int channel, int acquisition) const;

private:
  void Initialize();
  void ReadHeader();
  void DeriveCounts();
  void DeriveSliceNumbers();
  void DeriveVolumeCompression();
  // A divisor of the header that must not be zero.
  void RequireNonZero(long long value, char const* field) const;
  std::uint32_t AcquisitionFileNumber(long long number) const;
  // `ReadKSpace` into a caller's array (as the filling `KSpaceData`).
  template <class T>
  void ReadKSpace(std::uint32_t pass, int slice, int echo, int channel,
                  blitz::Array<std::complex<T>, 2>& frame) const;
  // The frame of the pass and slice arguments, compressed when the volume-receive channels are.
  template <class T>
  void ReadFrame(std::uint32_t pass, int slice, int echo, int channel,
                 blitz::Array<std::complex<T>, 2>& frame) const;
  // The reader of an acquisition; an acquisition whose file was not opened is an error.
  PfileReader& AcquisitionReader(std::uint32_t acquisition) const;
  // `ReadData` naming what it reads (`piece`: "frame", "view") when the file ends before it.
  void ReadPiece(std::uint64_t offset, std::uint64_t bytes, void* buffer, std::uint32_t acquisition,
                 char const* piece) const;
  void CheckFrameExtents() const;
  // The bytes of one stored frame, and where the frame of (pass, slice, echo, channel) starts
  // in its acquisition's frame data, checked to lie inside that data before anything is
  // allocated for it: the header's sizes are the file's word only.
  std::uint64_t FrameBytes() const;
  std::uint64_t CheckedFrameOffset(std::uint32_t pass, int slice, int echo, int channel) const;
  // Refuses a header whose one frame is larger than all of the file's frame data: no frame of
  // it could be read, and the readers would size their arrays by it first.
  void CheckFrameFitsTheData() const;

  RvSliceTable sliceTable;
  blitz::Array<std::complex<float>, 2> volumeCompressionMatrix;
  std::map<unsigned int, boost::shared_ptr<PfileReader>> readers;
  std::set<unsigned int> sliceNumbers;
  // The elements of `sliceNumbers` in ascending order.
  std::vector<unsigned int> mySliceNumberList;
  std::vector<int> diffusionNexes;
  std::vector<int> calibrationNexes;
  boost::filesystem::path file;
  boost::shared_ptr<VoSystem::Trace> trace;
  boost::shared_ptr<RvDownloadData> downloadData;
  boost::shared_ptr<RvControlSource> controlSource;
  boost::shared_ptr<PfileReader> reader;
  VoRecon::DataSampleType sampleType;
  PfileReadMode readMode;
  ::VoRecon::AnonymizationPolicy anonymizationPolicy;
  std::uint64_t passSize;
  std::uint64_t channelPassSize;
  std::uint32_t sampleSize;
  std::uint32_t viewSize;
  std::uint32_t viewsPerChannel;
  std::int32_t runNumber;
  std::int32_t passCount;
  std::int32_t slicesPerPass;
  std::int32_t echoCount;
  std::int32_t channelCount;
  std::int32_t uncompressedChannelCount;
  std::int32_t yRes;
  std::uint32_t xRes;
  std::int32_t phaseCount;
  std::int32_t repetitions;
  std::int32_t diffusionDirections;
  std::int32_t t2Nex;
  std::int32_t multiPhaseType;
  std::int32_t passesPerPhase;
  std::int32_t slicesPerPhase;
  bool passesInOneFile;
  bool flipEvenEchoes;
  bool flipOddEchoes;
  bool cacheData;
  bool volumeCompression;
};

}  // namespace Legacy
}  // namespace VoRecon
