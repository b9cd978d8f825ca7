// The fixed rules that fill the standard DICOM entities and modules of an MR image from the
// records of the legacy raw header: patient, study, series, equipment and frame of reference;
// the general image and MR image modules with their coded texts; and the legacy pixel header
// with its histogram.
#pragma once

#include <string>
#include <vector>

#include <blitz/array.h>
#include <boost/shared_ptr.hpp>

#include "Common/SliceOrientation.h"
#include "Dicom/Entities.h"
#include "Dicom/ImageModuleBase.h"
#include "Dicom/MRImageModule.h"
#include "Legacy/PoolHeader/ExamRecord.h"
#include "Legacy/PoolHeader/HeaderRecord.h"
#include "Legacy/PoolHeader/ImageRecord.h"
#include "Legacy/PoolHeader/PrescanHeader.h"
#include "Legacy/PoolHeader/SeriesRecord.h"
#include "Legacy/TpsPixelHeader.h"

namespace VoRecon
{
namespace Legacy
{

class RvDownloadData;

// Only static members. The records are read, never changed; header texts enter DICOM values
// through VoDicom::Format with the field's full width. No function throws on its own: codes
// outside a table give the empty text, "NONE" or an Unknown value.
class DicomUtils
{
public:
  DicomUtils() = delete;

  // Where the study UID comes from. Any other value behaves as NewUID.
  enum class StudyUIDScheme : int
  {
    HeaderUID = 2334,  // the exam record's UID when it holds one
    NewUID = 9438      // always a new UID
  };

  // --- Patient, study, series, equipment and frame of reference ---

  // The series entity with a new study, patient, equipment and frame of reference.
  static boost::shared_ptr<VoDicom::Series> CreateSeries(_EXAMDATATYPE const& exam,
                                                         _SERIESDATATYPE const& series,
                                                         int seriesNumber, int studyNumber,
                                                         StudyUIDScheme scheme);
  static boost::shared_ptr<VoDicom::Study> CreateStudy(_EXAMDATATYPE const& exam, int studyNumber,
                                                       StudyUIDScheme scheme);
  static boost::shared_ptr<VoDicom::Patient> CreatePatient(_EXAMDATATYPE const& exam);
  static boost::shared_ptr<VoDicom::Equipment> CreateEquipment(_EXAMDATATYPE const& exam);
  static boost::shared_ptr<VoDicom::FrameOfReference> CreateFrameOfReference(
      _SERIESDATATYPE const& series);

  static std::string Gender(short patsex);
  // patage right-aligned in three places filled with '0', then the unit letter of patian.
  static std::string Age(_EXAMDATATYPE const& exam);
  static std::string PatientHistory(_EXAMDATATYPE const& exam);
  // The exam's version characters, the text of the first side file that exists
  // ("./configfiles/getver_formatted_small", then "/usr/tmp/getver_formatted_small") and the
  // product name; read afresh at every call. A value over 64 characters continues in the
  // next value.
  static std::string SoftwareVersionInfo(_EXAMDATATYPE const& exam);
  // The scanner model text of the exam's format code and the product name, joined by a blank
  // ("Quorvanta 3T Quorvanta SDK"), or directly after the colon of codes 0 and 1
  // ("Quorvanta Research:Quorvanta SDK"); code 6 takes the environment variable
  // DRAV_MR_MODEL_NAME when it is set and not empty, its backslashes and control characters as
  // blanks and cut to 64 characters. One value of at most 64 characters.
  static std::string ManufacturerModelName(short code);
  static VoDicom::PatientEntry Entry(int entry);
  static VoDicom::PatientOrientation Orientation(int position);

  // --- General image and MR image modules ---

  static boost::shared_ptr<VoDicom::ImageModuleBase> CreateImageModuleBase(
      int imageNumber, RvDownloadData const& data);
  static boost::shared_ptr<VoDicom::MR::ImageModule> CreateImageModule(
      int imageNumber, _EXAMDATATYPE const& exam, _MRIMAGEDATATYPE const& image,
      _SERIESDATATYPE const& series, _PRESCAN_HEADER const& prescan,
      _RDB_HEADER_REC const& rawHeader);
  static boost::shared_ptr<VoDicom::MR::ImageModule> CreateImageModule(int imageNumber,
                                                                       RvDownloadData const& data);
  // The prescan and raw-header records are the pixel header's copies, the image record the
  // one given; exam and series come from the download data.
  static boost::shared_ptr<VoDicom::MR::ImageModule> CreateImageModule(
      int imageNumber, RvDownloadData const& data, _TPS_PIXHDR const& pixelHeader,
      _MRIMAGEDATATYPE const& image);

  // (se_subtype mod 256) x 256 + (se_typ mod 256).
  static unsigned short SeriesType(_SERIESDATATYPE const& series);

  static VoDicom::MR::AcquisitionType AcquisitionType(_MRIMAGEDATATYPE const& image);
  static VoDicom::SetValueType AngioFlag(_MRIMAGEDATATYPE const& image);
  static VoDicom::SetValueType VariableFlipAngle(_MRIMAGEDATATYPE const& image);
  static VoDicom::MR::PhaseEncodeDirectionType PhaseEncodeDirection(_SERIESDATATYPE const& series,
                                                                    _MRIMAGEDATATYPE const& image);
  static int InStackPositionNumber(_MRIMAGEDATATYPE const& image, int imageNumber);
  static std::vector<unsigned short> AcqMatrix(_MRIMAGEDATATYPE const& image);
  static std::string InversionTime(_MRIMAGEDATATYPE const& image, _SERIESDATATYPE const& series);
  static std::string InversionTimes(_MRIMAGEDATATYPE const& image);
  static std::string NumberOfAverages(_MRIMAGEDATATYPE const& image, _SERIESDATATYPE const& series);
  static std::string SamplingPercent(_MRIMAGEDATATYPE const& image,
                                     _RDB_HEADER_REC const& rawHeader);
  static std::string PhaseFOVPercent(_MRIMAGEDATATYPE const& image);
  static std::string TriggerTime(_MRIMAGEDATATYPE const& image);
  static std::string NominalInterval(_MRIMAGEDATATYPE const& image);
  static std::string TransmitCoil(_MRIMAGEDATATYPE const& image);
  static std::string SAR(_MRIMAGEDATATYPE const& image);
  static std::string TemporalPosIdentifier(_MRIMAGEDATATYPE const& image);
  static std::string TemporalPositions(_MRIMAGEDATATYPE const& image);
  static std::string TemporalResolution(_MRIMAGEDATATYPE const& image);
  static std::string VolumetricProperties(_MRIMAGEDATATYPE const& image);
  static std::string StackID(_MRIMAGEDATATYPE const& image);
  static std::string ContrastAgent(_MRIMAGEDATATYPE const& image);
  static std::string ContrastRoute(_MRIMAGEDATATYPE const& image);

  // --- Sequence and option codes ---

  static std::string ImageType(_SERIESDATATYPE const& series, _MRIMAGEDATATYPE const& image);
  static std::string ScanSequence(_MRIMAGEDATATYPE const& image);
  static std::string ScanSequenceVariant(_MRIMAGEDATATYPE const& image);
  static std::string ScanOptions(_MRIMAGEDATATYPE const& image, _RDB_HEADER_REC const& rawHeader);
  static std::string ImagedNucleus(_MRIMAGEDATATYPE const& image);

  // --- Legacy pixel header ---

  // 1022 16-bit counts (wrapping): bin 0 holds the pixels below 1, bin k the pixels v with
  // k x max <= 1022 v < (k + 1) x max, bin 1021 also the maximum; all zero when the maximum
  // is not positive.
  static blitz::Array<short, 1> CalculateHistogram(blitz::Array<short, 2> const& image);
  // A zero-initialised record filled from the image and the download data. A raw rotate or
  // transpose code outside 16 bits, or pixel data above 2^31 - 1 bytes, throws
  // boost::numeric::positive_overflow or negative_overflow.
  static _TPS_PIXHDR CreatePixHeader(blitz::Array<short, 2> const& image,
                                     VoRecon::SliceOrientation const& orientation, int imageNumber,
                                     RvDownloadData const& data);
  // The record of the first colour component (3 x columns x rows or columns x rows x 3).
  static _TPS_PIXHDR CreatePixHeader(blitz::Array<unsigned char, 3> const& image,
                                     VoRecon::SliceOrientation const& orientation, int imageNumber,
                                     RvDownloadData const& data);
};

}  // namespace Legacy
}  // namespace VoRecon
