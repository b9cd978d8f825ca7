// What the Pfile derives from its header: the header adjustments for this reconstruction, the
// counts and byte sizes of the frame layout, the volume-receive compression, the slice
// numbering, and the slice, pass and average lookups.

#include <algorithm>
#include <cmath>
#include <iterator>

#include <boost/numeric/conversion/cast.hpp>

#include "Common/ReconException.h"
#include "Core/CompressionMatrix.h"
#include "Legacy/HeaderValue.h"
#include "Legacy/Pfile.h"
#include "System/Exceptions/CommonExceptionBaseT.h"
#include "System/Utilities/CodeLocation.h"

namespace VoRecon
{
namespace Legacy
{

namespace
{

typedef VoSystem::CommonExceptionBaseT<ReconExceptionInfo> ReconException;

// The number of rdb_hdr_difnextab entries that DeriveCounts reads at most. A larger
// rdb_hdr_numbvals is refused for diffusion EPI and cut to this count for other scans.
constexpr int DifNexTableEntries = 100;

// The iterator `index` steps from the first element; the first for an index of 0 or below.
template <class Container>
typename Container::const_iterator Nth(Container const& container, int index)
{
  // Clamping keeps a negative index from stepping backwards: Nth(c, -3) and Nth(c, 0) both give
  // begin(), and Nth(c, 2) gives the third element. No upper bound is checked here, so callers
  // test the index against the size first, as PassNumber does.
  return std::next(container.begin(), std::max(index, 0));
}

}  // namespace

// Edits the header in place. Both case flags are computed from the incoming values before any
// field is changed, so the assignments further down cannot change which case is taken.
void Pfile::ModifyHeader(_RDB_HEADER_REC& header)
{
  bool const is3D = (header.rdb_hdr_data_collect_type & 0x40) != 0;
  bool const radial = (header.rdb_hdr_data_collect_type1 & 0x1000000) != 0;
  int const parax = header.rdb_hdr_parax;
  int const vType = header.rdb_hdr_v_type;

  // The zip case needs is3D together with parax 11, either flag bit, or radial. echoBitCase is
  // false whenever any listed condition holds, and also for a 3D header whose rdb_hdr_miro is 1.
  bool const zipCase = is3D && (parax == 11 || (header.rdb_hdr_data_collect_type1 & 0x4000) != 0 ||
                                (header.rdb_hdr_recon_ctrl & 0x4000) != 0 || radial);
  bool const echoBitCase =
      !(parax == 11 || (vType & 0x180000) != 0 || ((vType & 0x1) != 0 && (vType & 0x7000) != 0) ||
        (header.rdb_hdr_echo_pc_ctrl & 0x1) != 0 || (header.rdb_hdr_rcombra & 0x1) != 0 ||
        radial) &&
      !(is3D && header.rdb_hdr_miro == 1);

  if (zipCase)
  {
    header.rdb_hdr_recon_ctrl = static_cast<unsigned short>(header.rdb_hdr_recon_ctrl & ~0x4000);
    // With a zip factor of 2, 64 slices become 32. The division is skipped for radial headers and
    // for a factor of 0 or below, which also avoids dividing by zero.
    if (header.rdb_hdr_zip_factor > 0 && !radial)
    {
      header.rdb_hdr_nslices =
          static_cast<unsigned short>(header.rdb_hdr_nslices / header.rdb_hdr_zip_factor);
    }
    if (header.rdb_hdr_3dscale > 0.0f)
    {
      // ScaleFactor3D multiplies rdb_hdr_user0 by this same rdb_hdr_3dscale.
      header.rdb_hdr_user0 = header.rdb_hdr_user0 / header.rdb_hdr_3dscale;
    }
  }
  else
  {
    header.rdb_hdr_recon_ctrl = static_cast<unsigned short>(header.rdb_hdr_recon_ctrl | 0x4000);
    // rdb_hdr_medal_cfg is adjusted from the zip factor before that factor is reset to 1 below;
    // swapping these steps would leave both branches unreachable. Factors other than 2 and 4 leave
    // it unchanged.
    if (header.rdb_hdr_medal_cfg > 0)
    {
      if (header.rdb_hdr_zip_factor == 2)
      {
        header.rdb_hdr_medal_cfg = static_cast<short>(header.rdb_hdr_medal_cfg + 0x2000);
      }
      else if (header.rdb_hdr_zip_factor == 4)
      {
        header.rdb_hdr_medal_cfg = static_cast<short>(header.rdb_hdr_medal_cfg + 0x4000);
      }
    }
    header.rdb_hdr_zip_factor = 1;
  }
  header.rdb_hdr_exec_ctrl = static_cast<unsigned short>(header.rdb_hdr_exec_ctrl & 0xffdd);
  if (echoBitCase)
  {
    header.rdb_hdr_dacq_ctrl = static_cast<short>(header.rdb_hdr_dacq_ctrl & 0xffe7);
  }
  header.rdb_hdr_quisel_control &= ~((1u << 2) | (1u << 3) | (1u << 17) | (1u << 18));
  header.rdb_hdr_quisel_ImageType = 2;
  if ((header.rdb_hdr_quisel_control & 0x1) != 0)
  {
    header.rdb_hdr_exec_ctrl = static_cast<unsigned short>(header.rdb_hdr_exec_ctrl & 0xffbf);
    header.rdb_hdr_recon_ctrl = static_cast<unsigned short>(header.rdb_hdr_recon_ctrl & 0xfff1);
    // Clamped to 0..20000: -5 becomes 0 and 25000 becomes 20000.
    header.rdb_hdr_quisel_bin_separation =
        std::min(std::max(header.rdb_hdr_quisel_bin_separation, 0), 20000);
  }
}

// Fills the counts and sizes from RawHeader and downloadData. DeriveSliceNumbers, Info and
// NumEpiDiffusionNexes read the members set here, so this runs before them. Header values used as
// divisors are checked first, and a bad layout throws.
void Pfile::DeriveCounts()
{
  _RDB_HEADER_REC const& header = RawHeader();
  RvDownloadData const& scan = *downloadData;

  diffusionDirections = header.rdb_hdr_numdifdirs;
  t2Nex = header.rdb_hdr_difnext2;
  runNumber = header.rdb_hdr_run_int;
  // A run number of 0 with an empty scan date marks a file without a usable header. For such a
  // file the reader's whole data size stands for one pass (below).
  bool const headerless = header.rdb_hdr_run_int == 0 && header.rdb_hdr_scan_date[0] == '\0';

  int bValues = header.rdb_hdr_numbvals;
  if (bValues > DifNexTableEntries)
  {
    if (scan.IsDiffusionEpi())
    {
      throw ReconException(VO_CODE_LOCATION,
                           "Pfile [%s] has bad format (rdb_hdr_numbvals %d is above the %d "
                           "entries of rdb_hdr_difnextab).",
                           file.string(), bValues, DifNexTableEntries, false);
    }
    trace->Buffer().Trace(VoSystem::TraceLevel::Notice, VO_CODE_LOCATION,
                          "Pfile [%s]: rdb_hdr_numbvals %d taken as the %d entries of "
                          "rdb_hdr_difnextab.",
                          file.string(), bValues, DifNexTableEntries);
    bValues = DifNexTableEntries;
  }
  // Copies the first bValues NEX values; with an rdb_hdr_numbvals of 0 or less the list stays
  // empty.
  for (int b = 0; b < bValues; ++b)
  {
    diffusionNexes.push_back(header.rdb_hdr_difnextab[b]);
  }

  multiPhaseType = header.rdb_hdr_multiphase_type;
  // Four cases pick the pass, echo and phase counts. EPI reference scans either divide passes by
  // repetitions (16 passes over 4 reps give 4) or use one of each. Sequential multi-phase outside
  // multi-phase EPI is refused. Every other scan takes the header counts, with the larger of reps
  // and phases.
  if (scan.IsEpiRefScan() && multiPhaseType == 0)
  {
    RequireNonZero(header.rdb_hdr_reps, "rdb_hdr_reps");
    passCount = header.rdb_hdr_npasses / header.rdb_hdr_reps;
    echoCount = 1;
    phaseCount = 1;
  }
  else if (scan.IsEpiRefScan() && multiPhaseType == 1)
  {
    passCount = 1;
    echoCount = 1;
    phaseCount = 1;
  }
  else if (!scan.IsMultiPhaseEpi() && multiPhaseType == 1)
  {
    throw ReconException(VO_CODE_LOCATION,
                         "Sequential Multi-Phase Interleaved scans are not supported at this time",
                         true);
  }
  else
  {
    passCount = header.rdb_hdr_npasses;
    echoCount = header.rdb_hdr_nechoes;
    phaseCount = std::max<int>(header.rdb_hdr_reps, header.rdb_hdr_nphases);
  }

  passSize = header.rdb_hdr_raw_pass_size;
  if (scan.Is3D() && scan.IsZeb())
  {
    flipEvenEchoes = (header.rdb_hdr_dacq_ctrl & 0x10) != 0;
    flipOddEchoes = (header.rdb_hdr_dacq_ctrl & 0x8) != 0 && header.rdb_hdr_nechoes > 1;
  }
  // The headerless override comes after the cases above, so it wins over the counts they set.
  if (headerless)
  {
    passCount = 1;
    phaseCount = 1;
    passSize = reader->DataSize();
  }
  if (passSize == 0)
  {
    throw ReconException(VO_CODE_LOCATION, "Pfile [%s] has bad format (zero pass size).",
                         file.string(), true);
  }

  yRes = header.rdb_hdr_da_yres;
  xRes = header.rdb_hdr_da_xres;
  if (header.rdb_hdr_point_size == 4)
  {
    sampleType = VoRecon::DataSampleType::Sample32;
  }
  else if (header.rdb_hdr_point_size == 2)
  {
    sampleType = VoRecon::DataSampleType::Sample16;
  }
  else
  {
    throw ReconException(VO_CODE_LOCATION, "Pfile point size value %d is not valid.",
                         static_cast<int>(header.rdb_hdr_point_size), true);
  }
  sampleSize = VoRecon::DataSampleSize(sampleType);

  RDB_MULTI_RCV_TYPE const receivers = header.rdb_hdr_dab[0];
  // stop_rcv and start_rcv are inclusive: receivers 0 to 7 give 8 channels.
  // uncompressedChannelCount keeps this value even when DeriveVolumeCompression later sets
  // channelCount to 1.
  uncompressedChannelCount = channelCount =
      static_cast<int>(receivers.stop_rcv) - static_cast<int>(receivers.start_rcv) + 1;
  repetitions = header.rdb_hdr_reps;
  if (channelCount == 0)
  {
    throw ReconException(VO_CODE_LOCATION, "Pfile has bad format (zero channel count) [%s]",
                         file.string(), true);
  }

  // Example: 256 points of 4 bytes give a 1024-byte view; with 4194304 bytes per channel pass,
  // viewsPerChannel is 4096.
  viewSize = xRes * sampleSize;
  RequireNonZero(viewSize, "rdb_hdr_da_xres");
  // The channel count of 16 bits that the volume-receive check below reads.
  channelPassSize = passSize / HeaderChannelCount<std::uint16_t>(scan);
  viewsPerChannel = HeaderValue<std::uint32_t>(
      scan, channelPassSize / viewSize,
      "the views per channel (rdb_hdr_raw_pass_size / channels / rdb_hdr_da_xres / sample size)");

  if (readMode != Raw)
  {
    // A slice acceleration strictly between 0 and 1 scales the views, rounding to nearest: 0.5 of
    // 4096 gives 2048, and 0.25 of 10 gives 3, since 2.5 rounds up.
    float const acceleration = header.rdb_hdr_parax_slice_R;
    if ((header.rdb_hdr_parax == 3 || header.rdb_hdr_parax == 8) && acceleration > 0.0f &&
        acceleration < 1.0f)
    {
      viewsPerChannel = static_cast<std::uint32_t>(
          std::floor(acceleration * static_cast<float>(viewsPerChannel) + 0.5f));
    }
    if (scan.IsZeb() && header.rdb_hdr_zip_factor > 1)
    {
      viewsPerChannel /= static_cast<std::uint32_t>(header.rdb_hdr_zip_factor);
    }
  }

  // The bytes of one slice frame. With yRes 128, one echo and a 1024-byte view it is 131072, so
  // bySize returns 4194304 / 131072 = 32 slices per pass. The lambda checks its divisors only when
  // a branch calls it.
  std::uint32_t const frameBytes =
      static_cast<std::uint32_t>(yRes) * static_cast<std::uint32_t>(echoCount) * viewSize;
  auto bySize = [&]()
  {
    RequireNonZero(yRes, "rdb_hdr_da_yres");
    RequireNonZero(echoCount, "rdb_hdr_nechoes");
    RequireNonZero(frameBytes, "frame size (rdb_hdr_da_yres, rdb_hdr_nechoes, rdb_hdr_da_xres)");
    return HeaderValue<int>(scan, channelPassSize / frameBytes,
                            "the slices per pass (rdb_hdr_raw_pass_size / channels / frame size)");
  };
  // The first matching branch sets slicesPerPass. Only the v_type branch also divides
  // channelPassSize and viewsPerChannel by the pass count before dividing by the frame size.
  if ((header.rdb_hdr_data_collect_type & 0x2) != 0)
  {
    slicesPerPass = 4;
  }
  else if ((header.rdb_hdr_vvsmode & 0x1) != 0)
  {
    slicesPerPass = 1;
  }
  else if ((scan.IsMultiPhaseEpi() || scan.IsEpiRefScan()) && multiPhaseType == 1)
  {
    slicesPerPass = 1;
  }
  else if ((header.rdb_hdr_v_type & 0x400000) != 0)
  {
    RequireNonZero(header.rdb_hdr_npasses, "rdb_hdr_npasses");
    channelPassSize /= HeaderValue<std::uint64_t>(scan, header.rdb_hdr_npasses, "rdb_hdr_npasses");
    viewsPerChannel /= HeaderValue<std::uint32_t>(scan, header.rdb_hdr_npasses, "rdb_hdr_npasses");
    slicesPerPass = bySize();
  }
  else if ((header.rdb_hdr_data_collect_type & 0x400) != 0)
  {
    RequireNonZero(header.rdb_hdr_npasses, "rdb_hdr_npasses");
    slicesPerPass = header.rdb_hdr_nslices / header.rdb_hdr_npasses;
  }
  else
  {
    slicesPerPass = bySize();
  }

  if (scan.IsCalibration() && scan.Is3D())
  {
    // The pass-set count is the leading decimal digit of rdb_hdr_cal_pass_set_vector: 321 becomes
    // 32, then 3.
    int passSets = header.rdb_hdr_cal_pass_set_vector;
    if (passSets < 0)
    {
      throw ReconException(VO_CODE_LOCATION,
                           "Pfile [%s] has bad format (rdb_hdr_cal_pass_set_vector %d).",
                           file.string(), passSets, false);
    }
    while (passSets > 9)
    {
      passSets /= 10;
    }
    calibrationNexes.assign(static_cast<std::size_t>(passSets), 0);
    int nexes = header.rdb_hdr_cal_nex_vector;
    // Two decimal digits per pass set, filled from the last set backwards: with 3 sets, an
    // rdb_hdr_cal_nex_vector of 10203 gives NEX values 1, 2 and 3.
    for (int i = passSets - 1; i >= 0; --i)
    {
      calibrationNexes[static_cast<std::size_t>(i)] = nexes % 100;
      nexes /= 100;
    }
  }

  if (scan.IsFunctionalMri())
  {
    // An fMRI phase count is the number of whole raw passes the data holds. For example, 10485760
    // data bytes over a 1048576-byte pass give 10 phases, and the pass count becomes 10 times the
    // passes per phase.
    std::uint64_t const data = reader->DataSize();
    std::uint64_t const stored = header.rdb_hdr_raw_pass_size;
    RequireNonZero(static_cast<long long>(stored), "rdb_hdr_raw_pass_size");
    if (data % stored != 0)
    {
      throw ReconException(VO_CODE_LOCATION,
                           "Invalid FMRI prescription. Cannot determine number of phases.", true);
    }
    phaseCount = HeaderValue<int>(scan, data / stored,
                                  "the phase count (data bytes / rdb_hdr_raw_pass_size)");
    passesPerPhase = passCount;
    passCount = phaseCount * passCount;
  }
  else if (scan.IsMultiPhaseEpi() && multiPhaseType == 1)
  {
    RequireNonZero(header.rdb_hdr_nphases, "rdb_hdr_nphases");
    passesPerPhase = header.rdb_hdr_nslices / header.rdb_hdr_nphases;
  }
  else
  {
    RequireNonZero(phaseCount, "phase count (rdb_hdr_reps, rdb_hdr_nphases)");
    passesPerPhase = passCount / phaseCount;
  }

  // Sums the slices of the first passesPerPhase passes of sliceTable; a passesPerPhase of 0 or
  // below leaves 0.
  slicesPerPhase = 0;
  for (int p = 0; p < passesPerPhase; ++p)
  {
    slicesPerPhase += static_cast<int>(sliceTable.NumSlicesInPass(static_cast<unsigned int>(p)));
  }

  passesInOneFile =
      (header.rdb_hdr_data_collect_type1 & 0x1000) != 0 && !downloadData->IsEpiRefScan();

  // Needs uncompressedChannelCount and readMode as set above, so it runs last.
  DeriveVolumeCompression();
}

// Turns compression on only for a volume imaging receiver with more than one volume receiver and
// an uncompressed channel count other than 1, outside AllNoExceptionUncompressed and spindrel
// scans. It then reports a single channel and builds the matrix from the table's weights.
void Pfile::DeriveVolumeCompression()
{
  VoRecon::ChannelTranslationTable const table = downloadData->CTT();
  std::uint64_t const volumeReceivers = table.NumVolumeReceivers();
  std::uint16_t const channels = HeaderChannelCount<std::uint16_t>(*downloadData);
  if (table.ImagingReceiverIsVolume(channels) && uncompressedChannelCount != 1 &&
      volumeReceivers > 1 && readMode != AllNoExceptionUncompressed && !downloadData->IsSpindrel())
  {
    volumeCompression = true;
    channelCount = 1;
    std::vector<std::complex<float>> const weights = table.VolumeReceiverWeights();
    blitz::Array<std::complex<float>, 1> array(static_cast<int>(weights.size()));
    std::copy(weights.begin(), weights.end(), array.begin());
    volumeCompressionMatrix.reference(
        VoRecon::CompressionMatrix::ConstructVolumeReceiveCompressionMatrix(array));
  }
}

// Uses passesPerPhase from DeriveCounts, so runs after it. Reader passes at or beyond
// passesPerPhase are skipped; for a radial 3D scan, each kept pass adds every slice of the table.
void Pfile::DeriveSliceNumbers()
{
  unsigned int const passesOfPhase =
      HeaderValue<unsigned int>(*downloadData, passesPerPhase,
                                "the passes per phase (from rdb_hdr_npasses, rdb_hdr_nslices, "
                                "rdb_hdr_nphases, rdb_hdr_reps)");
  for (auto const& entry : readers)
  {
    unsigned int const pass = entry.first;
    if (pass >= passesOfPhase)
    {
      continue;
    }
    if (downloadData->IsRadial3D())
    {
      for (unsigned int s = 0; s < sliceTable.NumSlices(); ++s)
      {
        sliceNumbers.insert(s);
      }
      continue;
    }
    for (unsigned int i = 0; i < sliceTable.NumSlicesInPass(pass); ++i)
    {
      sliceNumbers.insert(sliceTable.Entry(pass, i)->acquiredSlice);
    }
  }
  // The list copy of sliceNumbers lets SliceNumber index it directly.
  mySliceNumberList.assign(sliceNumbers.begin(), sliceNumbers.end());
}

unsigned int Pfile::SliceNumber(int index) const
{
  // A negative index passes this check and reads the first entry (below).
  if (index >= SliceCount() || sliceNumbers.empty())
  {
    throw ReconException(VO_CODE_LOCATION, "Can not access slice[%d]. Max available slice[%d].",
                         index, SliceCount() - 1, true);
  }
  // Every frame read asks for its slice: looked up in the list, not by stepping through the set.
  return mySliceNumberList[static_cast<std::size_t>(std::max(index, 0))];
}

unsigned int Pfile::PassNumber(int index) const
{
  // numeric_cast throws rather than wrapping if readers held more entries than an int can count.
  int const open = boost::numeric_cast<int>(readers.size());
  if (index >= open)
  {
    throw ReconException(VO_CODE_LOCATION, "Can not access pass[%d]. Max available pass[%d].",
                         index, open - 1, true);
  }
  // Returns the key of the index-th reader in the order readers iterates; a negative index gives
  // the first.
  return Nth(readers, index)->first;
}

int Pfile::SlicesPerAcq(int acquisition) const
{
  return static_cast<int>(
      sliceTable.NumSlicesInPass(boost::numeric_cast<unsigned int>(acquisition)));
}

boost::shared_ptr<SliceEntry const> Pfile::Info(int slice) const
{
  return sliceTable.Entry(SliceNumber(slice));
}

boost::shared_ptr<SliceEntry const> Pfile::Info(int acquisition, int sliceInPass) const
{
  unsigned int pass = PassNumber(acquisition);
  // Applies only with several phases and a pass beyond the table: with 4 passes per phase, pass 9
  // maps to table pass 1.
  if (phaseCount > 1 && pass >= sliceTable.NumPasses())
  {
    RequireNonZero(passesPerPhase, "passes per phase");
    pass %= static_cast<unsigned int>(passesPerPhase);
  }
  return sliceTable.Entry(pass, boost::numeric_cast<unsigned int>(sliceInPass));
}

float Pfile::SliceAxisScale(int slice) const
{
  return Info(slice)->sliceAxisScale;
}

float Pfile::SliceAxisScale(int acquisition, int sliceInPass) const
{
  return Info(acquisition, sliceInPass)->sliceAxisScale;
}

float Pfile::PhaseAxisScale(int slice) const
{
  return Info(slice)->phaseAxisScale;
}

float Pfile::PhaseAxisScale(int acquisition, int sliceInPass) const
{
  return Info(acquisition, sliceInPass)->phaseAxisScale;
}

float Pfile::FreqAxisScale(int slice) const
{
  return Info(slice)->freqAxisScale;
}

float Pfile::FreqAxisScale(int acquisition, int sliceInPass) const
{
  return Info(acquisition, sliceInPass)->freqAxisScale;
}

VoRecon::Point3D const& Pfile::Shifts(int slice) const
{
  return *Info(slice)->shifts;
}

VoRecon::Point3D const& Pfile::Shifts(int acquisition, int sliceInPass) const
{
  return *Info(acquisition, sliceInPass)->shifts;
}

VoRecon::SliceCorners const& Pfile::Corners(int slice) const
{
  return *Info(slice)->corners;
}

VoRecon::SliceCorners const& Pfile::Corners(int acquisition, int sliceInPass) const
{
  return *Info(acquisition, sliceInPass)->corners;
}

VoRecon::SliceOrientation const& Pfile::Orientation(int slice) const
{
  return *Info(slice)->orientation;
}

VoRecon::SliceOrientation const& Pfile::Orientation(int acquisition, int sliceInPass) const
{
  return *Info(acquisition, sliceInPass)->orientation;
}

namespace
{

// Shifts the stored corners first, then scales them by the frequency and phase axis scales; the
// slice axis scale is not applied.
VoRecon::SliceCorners AcquiredCornersOf(SliceEntry const& entry)
{
  return entry.corners->ShiftedSliceCorners(*entry.shifts)
      .ScaledSliceCorners(entry.freqAxisScale, entry.phaseAxisScale);
}

}  // namespace

VoRecon::SliceCorners Pfile::AcquiredCorners(int slice) const
{
  return AcquiredCornersOf(*Info(slice));
}

VoRecon::SliceCorners Pfile::AcquiredCorners(int acquisition, int sliceInPass) const
{
  return AcquiredCornersOf(*Info(acquisition, sliceInPass));
}

int Pfile::NumberOfNexs(int index) const
{
  // Every scan other than 3D calibration counts one NEX for any index.
  if (!(downloadData->IsCalibration() && downloadData->Is3D()))
  {
    return 1;
  }
  // Two indexes share a pass set: indexes 4 and 5 both read calibrationNexes[2].
  int const passSet = index / 2;
  if (index < 0 || passSet >= static_cast<int>(calibrationNexes.size()))
  {
    throw ReconException(VO_CODE_LOCATION,
                         "Can not access calibration pass set[%d]. Max available pass set[%d].",
                         passSet, static_cast<int>(calibrationNexes.size()) - 1, false);
  }
  return calibrationNexes[static_cast<std::size_t>(passSet)];
}

int Pfile::NumEpiDiffusionNexes(int repetition) const
{
  if (repetition < 0 || repetition >= repetitions)
  {
    throw ReconException(VO_CODE_LOCATION,
                         "Invalid repetition number while computer number of EPI Diffusion Nexes",
                         true);
  }
  // In refless EPI, repetition 0 counts one NEX whatever the tables hold.
  if (downloadData->IsReflessEPI() && repetition == 0)
  {
    return 1;
  }
  int const bValues = static_cast<int>(diffusionNexes.size());
  // The repetitions before the diffusion ones take the T2 NEX. With 32 repetitions, 2 b-values and
  // 15 directions, leading is 2: repetitions 0 and 1 give t2Nex, 2 to 16 give b-value 0, and 17 to
  // 31 give b-value 1.
  int const leading = repetitions - bValues * diffusionDirections;
  if (repetition < leading)
  {
    return t2Nex;
  }
  RequireNonZero(diffusionDirections, "rdb_hdr_numdifdirs");
  int const b = (repetition - leading) / diffusionDirections;
  if (b >= bValues)
  {
    throw ReconException(VO_CODE_LOCATION, "Attempting to access invalid b-value index", true);
  }
  return diffusionNexes[static_cast<std::size_t>(b)];
}

float Pfile::ScaleFactor3D() const
{
  _RDB_HEADER_REC const& header = RawHeader();
  // A scale of 0 or below returns rdb_hdr_user0 unchanged.
  return header.rdb_hdr_3dscale > 0.0f ? header.rdb_hdr_user0 * header.rdb_hdr_3dscale
                                       : header.rdb_hdr_user0;
}

bool Pfile::EpiReferenceViewsFlipped() const
{
  return downloadData->IsEpi() && reader->FileRevision() >= 26.0f;
}

// Replaces volumeCompressionMatrix as well as returning the weights. Magnitudes and phases are
// each read from their own lbound, while the result starts at index 0.
blitz::Array<std::complex<float>, 1> Pfile::VolumeReceiverWeights(
    blitz::Array<float, 1> const& magnitudes, blitz::Array<float, 1> const& phases)
{
  long const expected = uncompressedChannelCount;
  if (static_cast<long>(magnitudes.numElements()) != expected ||
      static_cast<long>(phases.numElements()) != expected)
  {
    throw ReconException(VO_CODE_LOCATION,
                         "Volume receiver weights do not match the number of uncompressed "
                         "channels!",
                         true);
  }
  blitz::Array<std::complex<float>, 1> weights(uncompressedChannelCount);
  for (int c = 0; c < uncompressedChannelCount; ++c)
  {
    float const magnitude = magnitudes(magnitudes.lbound(0) + c);
    // Phases are in degrees: 90 gives an angle near pi/2 and a weight of magnitude times i.
    float const angle = 3.1415927f * phases(phases.lbound(0) + c) / 180.0f;
    weights(c) = magnitude * std::complex<float>(std::cos(angle), std::sin(angle));
  }
  volumeCompressionMatrix.reference(
      VoRecon::CompressionMatrix::ConstructVolumeReceiveCompressionMatrix(weights));
  return weights;
}

}  // namespace Legacy
}  // namespace VoRecon
