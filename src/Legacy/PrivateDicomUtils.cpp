// The identity, study, IMPS, image and reliability modules, straight from the header records,
// and the pulse-sequence and diffusion image-type codes.

#include "Legacy/PrivateDicomUtils.h"
#include "Legacy/DicomValueText.h"

#include <atomic>
#include <cstdint>

#include "Dicom/ValueFormat.h"
#include "Legacy/CodeTable.h"
#include "Legacy/DicomUtilHelper.h"
#include "Legacy/RvDownloadData.h"
#include "System/Threading/Singleton.h"
#include "System/Threading/StaticMutex.h"

namespace VoRecon
{
namespace Legacy
{

namespace
{

using DicomValueText::Fixed;
using DicomValueText::Low16;

using VoDicom::Format;
using VoDicom::FormatMode;

// Pulse-sequence codes of the image record that the private image module carries translated.
CodeRow<int> const PulseSequences[] = {
    {86, 56}, {87, 20}, {88, 22}, {89, 59}, {90, 22},
    {91, 57}, {92, 13}, {93, 16}, {97, 19}, {103, 59},
};

// Rows pair a diffusion image kind, as its integer value, with its private code. A value with no
// row, such as 6007 between 6006 and 6008, takes OtherDiffusionImageType instead.
CodeRow<int> const DiffusionImageTypes[] = {
    {6001, 3},  {6002, 4},  {6003, 5},  {6004, 14}, {6005, 15},
    {6006, 16}, {6008, 44}, {6009, 45}, {6010, 46},
};
// The fallback that TranslateDiffusionImageTypeValue passes to Lookup for every kind without a
// row.
constexpr int OtherDiffusionImageType = 43;

}  // namespace

// Both statics live for the whole process. CreateSingletonOnce receives them with a factory that
// builds the Trace named PrivateDicomUtils, and every caller gets a reference to the same static
// handle.
boost::shared_ptr<VoSystem::Trace> const& PrivateDicomUtils::Trace()
{
  static boost::shared_ptr<VoSystem::Trace> handle;
  static std::atomic<bool> hint(VoSystem::StaticMutex::AtomicInitValue());
  return VoSystem::CreateSingletonOnce(
      handle, hint,
      [] { return boost::shared_ptr<VoSystem::Trace>(new VoSystem::Trace("PrivateDicomUtils")); });
}

// Takes the image record separately so a caller can fill the module from a record other than the
// download's own image header. The exam and series values always come from data.
void PrivateDicomUtils::Populate(VoDicom::MR::PrivateIdentityModule& module,
                                 RvDownloadData const& data, _MRIMAGEDATATYPE const& image)
{
  _EXAMDATATYPE const& exam = data.ExamData();
  _SERIESDATATYPE const& series = data.SeriesData();
  module.SetSuiteId(Format(exam.ex_suid, sizeof(exam.ex_suid), FormatMode::AsciiNoSlash));
  // The product name is a constant, whatever the records hold.
  module.SetProductName("KESTA");
  module.SetImageActualDateTime(image.im_actual_dt);
  module.SetServiceId(Format(exam.service_id, sizeof(exam.service_id), FormatMode::AsciiNoSlash));
  module.SetMobileLocation(
      Format(exam.mobile_loc, sizeof(exam.mobile_loc), FormatMode::AsciiNoSlash));
  // A zero first byte means no equipment UID: the empty string is stored and CreateUID is not
  // called on the field.
  module.SetEquipmentUid(series.equipmnt_uid[0] != 0
                             ? DicomUtilHelper::CreateUID(series.equipmnt_uid)
                             : std::string());
  module.SetSeriesActualDateTime(series.se_actual_dt);
}

void PrivateDicomUtils::Populate(VoDicom::MR::PrivateIdentityModule& module,
                                 RvDownloadData const& data)
{
  Populate(module, data, data.ImageHeaderData());
}

void PrivateDicomUtils::Populate(VoDicom::MR::PrivateStudyModule& module,
                                 RvDownloadData const& data)
{
  _EXAMDATATYPE const& exam = data.ExamData();
  // Copied out first: the packed record's double is not 8-byte aligned.
  double const firstAxTime = exam.firstaxtime;
  module.SetFirstAxTime(firstAxTime);
  module.SetExamDeltaCount(exam.ex_delta_cnt);
  module.SetStudyStatus(exam.study_status);
}

void PrivateDicomUtils::Populate(VoDicom::MR::PrivateIMPSModule& module,
                                 _MRIMAGEDATATYPE const& image)
{
  module.SetThresholdMin1(image.thresh_min1);
  module.SetThresholdMax1(image.thresh_max1);
}

void PrivateDicomUtils::Populate(VoDicom::MR::PrivateIMPSModule& module, RvDownloadData const& data)
{
  Populate(module, data.ImageHeaderData());
}

// The plane letter and slice location come from the caller, not from the record. The scan plane
// stored just before them is the record's own plane value.
void PrivateDicomUtils::Populate(VoDicom::MR::PrivateImageModule& module,
                                 _MRIMAGEDATATYPE const& image, unsigned char plane, float location)
{
  module.SetImagingMode(image.imode);
  // Translated before storing: a pseq of 86 is stored as 56, and a pseq without a row, such as 40,
  // is stored unchanged.
  module.SetPulseSequence(Low16(PulseSeq(image)));
  module.SetImagingOptions(static_cast<unsigned int>(image.iopt));
  module.SetScanPlane(image.plane);
  module.SetPlaneCodeText(VoDicom::ToString<unsigned char>(plane));
  module.SetSliceLocation(location);
  module.SetDimX(image.dim_X);
  module.SetDimY(image.dim_Y);
  module.SetNex(image.nex);
}

void PrivateDicomUtils::Populate(VoDicom::MR::PrivateImageModule& module,
                                 RvDownloadData const& data, unsigned char plane, float location)
{
  Populate(module, data.ImageHeaderData(), plane, location);
}

// Every value comes from the image record alone; the rotations, tag values, timer and fps go
// through Fixed before their setters.
void PrivateDicomUtils::Populate(VoDicom::MR::PrivateReliabilityModule& module,
                                 _MRIMAGEDATATYPE const& image)
{
  module.SetSeriesRx(image.serrx);
  module.SetImageRx(Low16(image.imgrx));
  module.SetScreenFormat(image.screenformat);
  module.SetSliceQuantity(image.slquant);
  module.SetGpre(image.gpre);
  module.SetXAxisRotation(Fixed(image.x_axis_rot));
  module.SetYAxisRotation(Fixed(image.y_axis_rot));
  module.SetZAxisRotation(Fixed(image.z_axis_rot));
  module.SetNumberOfSlabs(image.numslabs);
  module.SetLocationsPerSlab(image.locsperslab);
  module.SetOverlaps(image.overlaps);
  module.SetSlopInt4(image.slop_int_4);
  module.SetDfax(image.dfax);
  module.SetIhTagFa(Fixed(image.ihtagfa));
  module.SetIhTagOr(Fixed(image.ihtagor));
  module.SetIhBspti(Fixed(image.ihbspti));
  module.SetRtiaTimer(Fixed(image.rtia_timer));
  module.SetFps(Fixed(image.fps));
}

void PrivateDicomUtils::Populate(VoDicom::MR::PrivateReliabilityModule& module,
                                 RvDownloadData const& data)
{
  Populate(module, data.ImageHeaderData());
}

// pseq is read as unsigned 16 bits, so a stored -1 becomes 65535 before the lookup. The code is
// also the fallback, so only the ten listed codes change; 92, for example, gives 13.
int PrivateDicomUtils::PulseSeq(_MRIMAGEDATATYPE const& image)
{
  int const code = static_cast<std::uint16_t>(image.pseq);
  return Lookup(PulseSequences, code, code);
}

// The enum is converted to its integer value and looked up; kinds outside DiffusionImageTypes all
// give 43.
int PrivateDicomUtils::TranslateDiffusionImageTypeValue(VoRecon::DiffusionImageType const& type)
{
  return Lookup(DiffusionImageTypes, static_cast<int>(type), OtherDiffusionImageType);
}

}  // namespace Legacy
}  // namespace VoRecon
