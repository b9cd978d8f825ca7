// The rules that fill the eight maker-private modules of a legacy MR image from the records of
// the raw header, the pixel header and the scanner's side files: identity, study, IMPS, image,
// reliability, acquisition, series and parameter values, the texts built from several fields,
// and the cached side-file readers.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/mutex.hpp>

#include "Common/DiffusionImageType.h"
#include "Dicom/PrivateImageModules.h"
#include "Dicom/PrivateModules.h"
#include "Legacy/PoolHeader/ExamRecord.h"
#include "Legacy/PoolHeader/ImageRecord.h"
#include "Legacy/PoolHeader/SeriesRecord.h"
#include "Legacy/TpsPixelHeader.h"
#include "System/Trace/Trace.h"

namespace VoRecon
{
namespace Legacy
{

class RvDownloadData;

// Only static members. Every Populate stores all values of its module through the module's
// setters (each marks the module dirty) and returns nothing; records are read, never changed.
// No rule throws on its own: codes outside a table give the empty text.
//
// Side files (the system-configuration text, the protocol bytes and the fMRI data block) are
// looked up in the first side-file directory that exists; the list comes from the option
// SideFileDirectoriesKey (or SetSideFileDirectories) and its last directory also holds the
// protocol fallback file. A side file is opened without
// following a symbolic link and read only when it is a regular file owned by the user or by
// root and writable by neither group nor others; a refused file is traced and reads as none.
// Each reader caches its content process-wide under ourMutex and reads again only for another
// series or scan.
class PrivateDicomUtils
{
public:
  PrivateDicomUtils() = delete;

  // One entry of the acceleration-details table.
  struct AccelDetailStruct
  {
    std::string accelerated;
    std::string technique;
  };

  // The longest fMRI data block read; a longer block length in the image record is cut to it.
  static constexpr std::size_t MaxFMRIDataBlockLength = std::size_t(16) << 20;

  // Guards the side-file caches and the directory list.
  static boost::mutex ourMutex;

  static boost::shared_ptr<VoSystem::Trace> const& Trace();

  // --- Side-file directories ---

  // "VoRecon.Legacy.SideFileDirectories": directories separated by colons; read when a side
  // file is first looked for.
  static char const* const SideFileDirectoriesKey;

  // "./configfiles", then "/tmp".
  static std::vector<boost::filesystem::path> DefaultSideFileDirectories();
  // The option's list, or the default list, until SetSideFileDirectories replaces it.
  static std::vector<boost::filesystem::path> SideFileDirectories();
  // Replaces the list and forgets every cached side file and the remembered exam, series and
  // scan numbers, as at the start of the process.
  static void SetSideFileDirectories(std::vector<boost::filesystem::path> const& directories);

  // --- Identity, study, IMPS, image and reliability modules ---

  static void Populate(VoDicom::MR::PrivateIdentityModule& module, RvDownloadData const& data,
                       _MRIMAGEDATATYPE const& image);
  static void Populate(VoDicom::MR::PrivateIdentityModule& module, RvDownloadData const& data);
  static void Populate(VoDicom::MR::PrivateStudyModule& module, RvDownloadData const& data);
  static void Populate(VoDicom::MR::PrivateIMPSModule& module, _MRIMAGEDATATYPE const& image);
  static void Populate(VoDicom::MR::PrivateIMPSModule& module, RvDownloadData const& data);
  // plane and location: the plane letter and slice location of the image's plane module.
  static void Populate(VoDicom::MR::PrivateImageModule& module, _MRIMAGEDATATYPE const& image,
                       unsigned char plane, float location);
  static void Populate(VoDicom::MR::PrivateImageModule& module, RvDownloadData const& data,
                       unsigned char plane, float location);
  static void Populate(VoDicom::MR::PrivateReliabilityModule& module,
                       _MRIMAGEDATATYPE const& image);
  static void Populate(VoDicom::MR::PrivateReliabilityModule& module, RvDownloadData const& data);

  // The image record's pseq (as unsigned 16 bits) with ten codes translated.
  static int PulseSeq(_MRIMAGEDATATYPE const& image);
  // The private code of a diffusion image kind; 43 for every kind outside the table.
  static int TranslateDiffusionImageTypeValue(VoRecon::DiffusionImageType const& type);

  // --- Acquisition and series modules, side files ---

  static void Populate(VoDicom::MR::PrivateAcquisitionModule& module, RvDownloadData const& data,
                       int imageNumber, _MRIMAGEDATATYPE const& image);
  static void Populate(VoDicom::MR::PrivateAcquisitionModule& module, RvDownloadData const& data,
                       int imageNumber);
  // n + rawrunnum (wrapping).
  static int RawDataRunNumber(_MRIMAGEDATATYPE const& image, int n);
  static void Populate(VoDicom::MR::PrivateSeriesModule& module, RvDownloadData const& data);

  // "Ex<exam>Ser<series>Rx.prot", else "Ex<exam>Ser<series>Rx" in the last directory; empty
  // when neither can be read.
  static std::vector<char> ProtocolData(_EXAMDATATYPE const& exam, _SERIESDATATYPE const& series);
  // "sysconf.<exam>-<series>-<scan>.tmp", cleaned; a new exam first removes the earlier exam's
  // files (regular files of the user with exactly that name form).
  static std::string SystemConfigInfo(_EXAMDATATYPE const& exam, _SERIESDATATYPE const& series,
                                      _MRIMAGEDATATYPE const& image);
  // The file named by the last path element of rxmpath, made rxmbloblen bytes long (at most
  // MaxFMRIDataBlockLength; zero bytes appended); empty for a length of 0 or less.
  static std::vector<char> FMRIDataBlock(_MRIMAGEDATATYPE const& image,
                                         _SERIESDATATYPE const& series);
  // The whole file into the buffer; false, with the buffer emptied, when it is missing,
  // refused, empty or unreadable. Never throws.
  static bool ReadFile(std::vector<char>& buffer, boost::filesystem::path const& path);

  // --- Parameter module ---

  static void Populate(VoDicom::MR::PrivateParameterModule& module, RvDownloadData const& data,
                       _TPS_PIXHDR const& pixelHeader, _MRIMAGEDATATYPE const& image);
  static void Populate(VoDicom::MR::PrivateParameterModule& module, RvDownloadData const& data,
                       _TPS_PIXHDR const& pixelHeader);

  // --- Parameter module values ---

  static short PreScanOptions(_MRIMAGEDATATYPE const& image, _TPS_PIXHDR const& pixelHeader);
  static std::string SATBandLocation(_MRIMAGEDATATYPE const& image, _TPS_PIXHDR const& pixelHeader);
  static std::string SpectroParams(_MRIMAGEDATATYPE const& image, _TPS_PIXHDR const& pixelHeader);
  static std::string SpectroRatios(_MRIMAGEDATATYPE const& image, _TPS_PIXHDR const& pixelHeader);
  static std::string EddyCorrection(_MRIMAGEDATATYPE const& image, _TPS_PIXHDR const& pixelHeader);

  static std::vector<char> Histogram(_TPS_PIXHDR const& pixelHeader);
  static std::vector<char> UserData(_TPS_PIXHDR const& pixelHeader);
  static std::string SpectroPrescanValues(_TPS_PIXHDR const& pixelHeader);
  static std::string ParaxRFactors(_TPS_PIXHDR const& pixelHeader);
  static std::string PrescanReuseStrings(_TPS_PIXHDR const& pixelHeader);

  static std::string VoxelLocation(_MRIMAGEDATATYPE const& image);
  static std::string UserFields(_MRIMAGEDATATYPE const& image);
  static std::string SlopInt6To9(_MRIMAGEDATATYPE const& image);
  static std::string SlopInt10To17(_MRIMAGEDATATYPE const& image);
  static std::string SARDefinition(_MRIMAGEDATATYPE const& image);
  static std::string SARValue(_MRIMAGEDATATYPE const& image);
  static std::string GoverningBody(_MRIMAGEDATATYPE const& image);
  static std::string InPlanePhaseEncoding(_MRIMAGEDATATYPE const& image);
  static std::string RecoveryTime(_MRIMAGEDATATYPE const& image);
  static std::string QueltData(_MRIMAGEDATATYPE const& image);

  static std::string ScannerTableEntry(_SERIESDATATYPE const& series);
  static std::string ContentQualification(_SERIESDATATYPE const& series);
  static std::string ASLContrastTechnique(_SERIESDATATYPE const& series);
  static std::string LabellingTechnique(_SERIESDATATYPE const& series);
  static std::string ThreeDCalData(_SERIESDATATYPE const& series);

  static std::string ImageFilterParams(_SERIESDATATYPE const& series,
                                       _TPS_PIXHDR const& pixelHeader);
  static std::string AdditionalParaxData(_SERIESDATATYPE const& series,
                                         _TPS_PIXHDR const& pixelHeader);
  static std::string AdditionalFilteringParams(_MRIMAGEDATATYPE const& image,
                                               _SERIESDATATYPE const& series);

  static std::string SpectroQuantValues(float first, float second, float third, float fourth,
                                        float fifth);

  // With an index from 0 to 13, the entry's flag and technique; any other index leaves both.
  static void AccelDetails(int index, std::string& accelerated, std::string& technique);
};

}  // namespace Legacy
}  // namespace VoRecon
