/*
 * Writes and reads three maker-private MR modules through row tables. The image and IMPS modules
 * each have one table, written and read whole. The parameter module always writes its main table,
 * then up to five optional groups, each gated by a flag or by excitationMode. Reading sets those
 * gates from whether each group's counted elements were found, so a module read from a data set
 * writes back the groups it held. Each constructor sets privateCreator, the first row of that
 * module's main table.
 */
#include "Dicom/PrivateImageModules.h"

#include "Dicom/PrivateElements.h"

namespace VoDicom
{
namespace MR
{

namespace
{

// Under DICOM's private block rules, the creator at (0027,0010) reserves the (0027,10xx) elements
// below. Text rows may widen: a 20-character planeCodeText overflows SH's 16 and is written as LO,
// while number rows keep their VR.
PrivateElement<PrivateImageModule> const PrivateImageElements[] = {
    Private<VRType::LO>(0x0027, 0x0010, &PrivateImageModule::privateCreator),
    Private<VRType::SH>(0x0027, 0x1040, &PrivateImageModule::planeCodeText),
    Private<VRType::UL>(0x0027, 0x1033, &PrivateImageModule::imagingOptions),
    Private<VRType::SS>(0x0027, 0x1031, &PrivateImageModule::imagingMode),
    Private<VRType::SS>(0x0027, 0x1032, &PrivateImageModule::pulseSequence),
    Private<VRType::SS>(0x0027, 0x1035, &PrivateImageModule::scanPlane),
    Private<VRType::FL>(0x0027, 0x1041, &PrivateImageModule::sliceLocation),
    Private<VRType::FL>(0x0027, 0x1060, &PrivateImageModule::dimX),
    Private<VRType::FL>(0x0027, 0x1061, &PrivateImageModule::dimY),
    Private<VRType::FL>(0x0027, 0x1062, &PrivateImageModule::nex),
};

// The same layout in group 0x0029, where the creator at (0029,0010) owns the two SL thresholds.
PrivateElement<PrivateIMPSModule> const IMPSElements[] = {
    Private<VRType::LO>(0x0029, 0x0010, &PrivateIMPSModule::privateCreator),
    Private<VRType::SL>(0x0029, 0x1015, &PrivateIMPSModule::thresholdMin1),
    Private<VRType::SL>(0x0029, 0x1016, &PrivateIMPSModule::thresholdMax1),
};

// Always written, each under its policy; (0043,10BD) is not read back.
PrivateElement<PrivateParameterModule> const ParameterElements[] = {
    Private<VRType::LO>(0x0043, 0x0010, &PrivateParameterModule::privateCreator),
    Private<VRType::SS>(0x0043, 0x1001, &PrivateParameterModule::prescanOptions),
    Private<VRType::SS>(0x0043, 0x1002, &PrivateParameterModule::value1002),
    Private<VRType::SS>(0x0043, 0x1003, &PrivateParameterModule::value1003),
    Private<VRType::SS>(0x0043, 0x1004, &PrivateParameterModule::value1004),
    Private<VRType::SS>(0x0043, 0x1006, &PrivateParameterModule::interleaves),
    Private<VRType::SS>(0x0043, 0x1007, &PrivateParameterModule::viewsPerSegment),
    Private<VRType::SS>(0x0043, 0x1008, &PrivateParameterModule::rbpm),
    Private<VRType::SS>(0x0043, 0x1009, &PrivateParameterModule::rtPoint),
    Private<VRType::SS>(0x0043, 0x100A, &PrivateParameterModule::receiverType),
    Private<VRType::DS>(0x0043, 0x100B, &PrivateParameterModule::dbdt),
    Private<VRType::DS>(0x0043, 0x100C, &PrivateParameterModule::dbdtPercent),
    Private<VRType::DS>(0x0043, 0x100D, &PrivateParameterModule::estimatedDbdtPercent),
    Private<VRType::DS>(0x0043, 0x100E, &PrivateParameterModule::estimatedDbdtTs),
    Private<VRType::SS>(0x0043, 0x101C, &PrivateParameterModule::integrity),
    Private<VRType::SS>(0x0043, 0x102C, &PrivateParameterModule::effectiveEchoSpacing),
    Private<VRType::SH>(0x0043, 0x102D, &PrivateParameterModule::filterMode),
    Private<VRType::SH>(0x0043, 0x102E, &PrivateParameterModule::slopString2),
    Private<VRType::SS>(0x0043, 0x102F, &PrivateParameterModule::imageType),
    Private<VRType::SS>(0x0043, 0x1030, &PrivateParameterModule::vasCollapse),
    Private<VRType::SS>(0x0043, 0x1032, &PrivateParameterModule::vasFlags),
    Private<VRType::FL>(0x0043, 0x1033, &PrivateParameterModule::negScanSpacing),
    Private<VRType::IS>(0x0043, 0x1034, &PrivateParameterModule::offsetFrequency),
    Private<VRType::UL>(0x0043, 0x1035, &PrivateParameterModule::value1035),
    Private<VRType::UL>(0x0043, 0x1036, &PrivateParameterModule::userFillMapMsw),
    Private<VRType::UL>(0x0043, 0x1037, &PrivateParameterModule::userFillMapLsw),
    Private<VRType::FL>(0x0043, 0x1038, &PrivateParameterModule::userFields),
    Private<VRType::IS>(0x0043, 0x1039, &PrivateParameterModule::slopInt6To9),
    Private<VRType::IS>(0x0043, 0x1060, &PrivateParameterModule::slopInt10To17),
    Private<VRType::DS>(0x0043, 0x106F, &PrivateParameterModule::scannerTableEntry),
    Private<VRType::US>(0x0043, 0x107D, &PrivateParameterModule::value107D),
    Private<VRType::LO>(0x0043, 0x1080, &PrivateParameterModule::usedCoilData),
    Private<VRType::LO>(0x0043, 0x1081, &PrivateParameterModule::coilName),
    Private<VRType::DS>(0x0043, 0x1083, &PrivateParameterModule::paraxRFactors),
    Private<VRType::LO>(0x0043, 0x1084, &PrivateParameterModule::additionalParaxData),
    Private<VRType::LO>(0x0043, 0x1089, &PrivateParameterModule::governingBody),
    Private<VRType::CS>(0x0043, 0x108A, &PrivateParameterModule::inPlanePhaseEncoding),
    Private<VRType::LO>(0x0043, 0x1090, &PrivateParameterModule::sarDefinition),
    Private<VRType::DS>(0x0043, 0x1091, &PrivateParameterModule::sarValue),
    Private<VRType::LO>(0x0043, 0x1095, &PrivateParameterModule::prescanReuseStrings),
    Private<VRType::CS>(0x0043, 0x1096, &PrivateParameterModule::contentQualification),
    Private<VRType::LO>(0x0043, 0x1097, &PrivateParameterModule::imageFilterParams),
    Private<VRType::IS>(0x0043, 0x109A, &PrivateParameterModule::numberOfSliceGroups),
    Private<VRType::OB>(0x0043, 0x1029, &PrivateParameterModule::histogram,
                        InsertPolicy::SkipEmpty),
    Private<VRType::OB>(0x0043, 0x102A, &PrivateParameterModule::userData, InsertPolicy::SkipEmpty),
    Private<VRType::DS>(0x0043, 0x108D, &PrivateParameterModule::satBandLocation,
                        InsertPolicy::SkipEmpty),
    Private<VRType::UI>(0x0043, 0x1098, &PrivateParameterModule::paraxCalibrationSeriesUid,
                        InsertPolicy::SkipEmpty),
    Private<VRType::UI>(0x0043, 0x1088, &PrivateParameterModule::miroCalibrationSeriesUid,
                        InsertPolicy::SkipEmpty),
    Private<VRType::LO>(0x0043, 0x1082, &PrivateParameterModule::systemConfigInfo,
                        InsertPolicy::SkipEmpty),
    Private<VRType::DS>(0x0043, 0x109B, &PrivateParameterModule::osf, InsertPolicy::SkipEmpty),
    Private<VRType::LO>(0x0043, 0x10A2, &PrivateParameterModule::driverFrequencyAndDirection,
                        InsertPolicy::SkipEmpty),
    Private<VRType::CS>(0x0043, 0x10A3, &PrivateParameterModule::aslContrastTechnique,
                        InsertPolicy::SkipEmpty),
    Private<VRType::LO>(0x0043, 0x10A4, &PrivateParameterModule::labellingTechnique,
                        InsertPolicy::SkipEmpty),
    Private<VRType::IS>(0x0043, 0x10A5, &PrivateParameterModule::labelDuration,
                        InsertPolicy::SkipEmpty),
    Private<VRType::DS>(0x0043, 0x10A6, &PrivateParameterModule::ihbsOffsetFrequency,
                        InsertPolicy::SkipEmpty),
    Private<VRType::DS>(0x0043, 0x10A7, &PrivateParameterModule::menc, InsertPolicy::SkipEmpty),
    Private<VRType::DS>(0x0043, 0x10A8, &PrivateParameterModule::value10A8,
                        InsertPolicy::SkipEmpty),
    Private<VRType::LO>(0x0043, 0x10A9, &PrivateParameterModule::threeDCalData,
                        InsertPolicy::SkipEmpty),
    Private<VRType::LO>(0x0043, 0x10AA, &PrivateParameterModule::additionalFilteringParams,
                        InsertPolicy::SkipEmpty),
    Private<VRType::DS>(0x0043, 0x10AB, &PrivateParameterModule::queltData,
                        InsertPolicy::SkipEmpty),
    Private<VRType::DS>(0x0043, 0x10AD, &PrivateParameterModule::recoveryTime,
                        InsertPolicy::SkipEmpty),
    Private<VRType::DS>(0x0043, 0x10B3, &PrivateParameterModule::eddyCorrection,
                        InsertPolicy::SkipEmpty),
    Private<VRType::LO>(0x0043, 0x10BD, &PrivateParameterModule::heartbeatPattern,
                        InsertPolicy::SkipEmpty, ReadRule::Skipped),
};

// Written when fmriDataPresent; read back, all 14 must be found to set it.
PrivateElement<PrivateParameterModule> const FmriElements[] = {
    Private<VRType::LO>(0x0043, 0x1070, &PrivateParameterModule::paradigmName),
    Private<VRType::ST>(0x0043, 0x1071, &PrivateParameterModule::paradigmDescription),
    Private<VRType::UI>(0x0043, 0x1072, &PrivateParameterModule::paradigmUid),
    Private<VRType::US>(0x0043, 0x1073, &PrivateParameterModule::expType),
    Private<VRType::US>(0x0043, 0x1074, &PrivateParameterModule::trRest),
    Private<VRType::US>(0x0043, 0x1075, &PrivateParameterModule::trActive),
    Private<VRType::US>(0x0043, 0x1076, &PrivateParameterModule::dumAcq),
    Private<VRType::SH>(0x0043, 0x1077, &PrivateParameterModule::applicationName),
    Private<VRType::SH>(0x0043, 0x1078, &PrivateParameterModule::applicationVersion),
    Private<VRType::US>(0x0043, 0x1079, &PrivateParameterModule::sliceQuantity),
    Private<VRType::US>(0x0043, 0x107A, &PrivateParameterModule::fPhase),
    Private<VRType::FL>(0x0043, 0x107B, &PrivateParameterModule::regressorValues),
    Private<VRType::FL>(0x0043, 0x107C, &PrivateParameterModule::delAcq),
    Private<VRType::OB>(0x0043, 0x108B, &PrivateParameterModule::fmriDataBlock,
                        InsertPolicy::SkipEmpty),
};

// Written when spectroDataPresent; (0043,108E) does not count when read back.
PrivateElement<PrivateParameterModule> const SpectroElements[] = {
    Private<VRType::DS>(0x0043, 0x108C, &PrivateParameterModule::voxelLocation),
    Private<VRType::DS>(0x0043, 0x108E, &PrivateParameterModule::spectroPrescanValues,
                        InsertPolicy::Always, ReadRule::NotCounted),
    Private<VRType::DS>(0x0043, 0x108F, &PrivateParameterModule::spectroParams),
};

// Written when spectroQuantDataPresent.
PrivateElement<PrivateParameterModule> const SpectroQuantElements[] = {
    Private<VRType::DS>(0x0043, 0x1093, &PrivateParameterModule::spectroQuantValues),
    Private<VRType::DS>(0x0043, 0x1094, &PrivateParameterModule::spectroRatios),
};

// Written when rescanTimePresent.
PrivateElement<PrivateParameterModule> const RescanElements[] = {
    Private<VRType::FL>(0x0043, 0x10B0, &PrivateParameterModule::rescanTime),
};

// Written when excitationMode is not 0.
PrivateElement<PrivateParameterModule> const ExcitationElements[] = {
    Private<VRType::SS>(0x0043, 0x10B1, &PrivateParameterModule::excitationMode),
};

}  // namespace

// The creator text is written first, at (0027,0010), and read back like any other row, so Read may
// replace it with the data set's.
PrivateImageModule::PrivateImageModule() : privateCreator("DRAV_IMAG_01") {}

boost::shared_ptr<Module> PrivateImageModule::Clone() const
{
  return boost::shared_ptr<Module>(new PrivateImageModule(*this));
}

void PrivateImageModule::Write(DataSet const& dataSet) const
{
  WritePrivateElements(dataSet, *this, PrivateImageElements);
}

void PrivateImageModule::Read(DataSet const& dataSet)
{
  // The outcome is dropped; fields whose elements are missing keep their earlier values.
  ReadPrivateElements(dataSet, *this, PrivateImageElements);
}

PrivateIMPSModule::PrivateIMPSModule() : privateCreator("DRAV_IMPS_01") {}

boost::shared_ptr<Module> PrivateIMPSModule::Clone() const
{
  return boost::shared_ptr<Module>(new PrivateIMPSModule(*this));
}

void PrivateIMPSModule::Write(DataSet const& dataSet) const
{
  WritePrivateElements(dataSet, *this, IMPSElements);
}

void PrivateIMPSModule::Read(DataSet const& dataSet)
{
  ReadPrivateElements(dataSet, *this, IMPSElements);
}

// This creator at (0043,0010) also covers the rows of the optional groups, which carry no creator
// row of their own.
PrivateParameterModule::PrivateParameterModule() : privateCreator("DRAV_PARM_01") {}

boost::shared_ptr<Module> PrivateParameterModule::Clone() const
{
  return boost::shared_ptr<Module>(new PrivateParameterModule(*this));
}

void PrivateParameterModule::Write(DataSet const& dataSet) const
{
  // The main table goes first and holds the (0043,0010) creator for the (0043,10xx) block that
  // every group below uses. A UI row whose text is not a valid UID is written as LO when each
  // value fits 64 characters, and otherwise as LT or UT.
  WritePrivateElements(dataSet, *this, ParameterElements);
  // The fMRI group has 14 rows, all counted on read. Its ST paradigm description never widens to
  // LO: at 2000 characters it is written as LT, and beyond 10240 as UT.
  if (fmriDataPresent)
  {
    WritePrivateElements(dataSet, *this, FmriElements);
  }
  // Three DS rows, which keep DS because HoldingVR widens only the text VRs.
  if (spectroDataPresent)
  {
    WritePrivateElements(dataSet, *this, SpectroElements);
  }
  // Two DS rows, both counted on read.
  if (spectroQuantDataPresent)
  {
    WritePrivateElements(dataSet, *this, SpectroQuantElements);
  }
  if (rescanTimePresent)
  {
    WritePrivateElements(dataSet, *this, RescanElements);
  }
  // Gated by the value itself, so an excitation mode of 0 is never written.
  if (excitationMode != 0)
  {
    WritePrivateElements(dataSet, *this, ExcitationElements);
  }
}

void PrivateParameterModule::Read(DataSet const& dataSet)
{
  // The main table's outcome is dropped: missing main elements leave their fields as they were,
  // and (0043,10BD) is never read, so heartbeatPattern keeps what the module held.
  ReadPrivateElements(dataSet, *this, ParameterElements);
  // Each flag records whether its group was found, so that the module writes back what the
  // data set held.
  fmriDataPresent = ReadPrivateElements(dataSet, *this, FmriElements);
  // A failed group still fills the fields it found: with 13 of the 14 fMRI rows present, those 13
  // fields take the data set's values while the flag turns false and none are written back. Here a
  // missing (0043,108E) is not counted, so (0043,108C) and (0043,108F) alone set
  // spectroDataPresent.
  spectroDataPresent = ReadPrivateElements(dataSet, *this, SpectroElements);
  // Either element missing turns the flag false, though the other field still takes its value.
  spectroQuantDataPresent = ReadPrivateElements(dataSet, *this, SpectroQuantElements);
  // The flag follows the single FL row.
  rescanTimePresent = ReadPrivateElements(dataSet, *this, RescanElements);
  // A failed get leaves a number as it was, so without this reset a non-zero excitationMode from
  // before would be written back for a data set that held none; a found value is kept.
  if (!ReadPrivateElements(dataSet, *this, ExcitationElements))
  {
    excitationMode = 0;
  }
}

}  // namespace MR
}  // namespace VoDicom
