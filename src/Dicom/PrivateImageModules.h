// The maker-private modules of the image, IMPS and parameter values (groups 0027, 0029 and
// 0043): each writes its private creator at (gggg,0010) and its values into private block 10
// of its group, as its element tables give them.
#pragma once

#include <string>
#include <vector>

#include "Dicom/Module.h"

namespace VoDicom
{
namespace MR
{

// The image group (0027, creator "DRAV_IMAG_01"): the plane code, slice location, display
// dimensions, NEX and the imaging options, mode, pulse sequence and plane.
class PrivateImageModule : public Module
{
public:
  // privateCreator "DRAV_IMAG_01", every other field empty, 0 or false.
  PrivateImageModule();

  boost::shared_ptr<Module> Clone() const override;
  void Write(DataSet const& dataSet) const override;
  void Read(DataSet const& dataSet) override;

  VO_DICOM_FIELD(std::string, privateCreator, PrivateCreator)
  VO_DICOM_FIELD(std::string, planeCodeText, PlaneCodeText)
  VO_DICOM_FIELD(float, sliceLocation, SliceLocation)
  VO_DICOM_FIELD(float, dimX, DimX)
  VO_DICOM_FIELD(float, dimY, DimY)
  VO_DICOM_FIELD(float, nex, Nex)
  VO_DICOM_FIELD(unsigned int, imagingOptions, ImagingOptions)
  VO_DICOM_FIELD(short, imagingMode, ImagingMode)
  VO_DICOM_FIELD(short, pulseSequence, PulseSequence)
  VO_DICOM_FIELD(short, scanPlane, ScanPlane)
};

// The IMPS group (0029, creator "DRAV_IMPS_01"): the two threshold values.
class PrivateIMPSModule : public Module
{
public:
  // privateCreator "DRAV_IMPS_01", every other field empty, 0 or false.
  PrivateIMPSModule();

  boost::shared_ptr<Module> Clone() const override;
  void Write(DataSet const& dataSet) const override;
  void Read(DataSet const& dataSet) override;

  VO_DICOM_FIELD(std::string, privateCreator, PrivateCreator)
  VO_DICOM_FIELD(int, thresholdMin1, ThresholdMin1)
  VO_DICOM_FIELD(int, thresholdMax1, ThresholdMax1)
};

// The parameter group (0043, creator "DRAV_PARM_01"): prescan, gradient, filter, coil, Parax and
// SAR values, with the fMRI, spectroscopy, rescan-time and excitation-mode groups written only when
// present.
class PrivateParameterModule : public Module
{
public:
  // privateCreator "DRAV_PARM_01", every other field empty, 0 or false.
  PrivateParameterModule();

  boost::shared_ptr<Module> Clone() const override;
  void Write(DataSet const& dataSet) const override;
  void Read(DataSet const& dataSet) override;

  VO_DICOM_FIELD(std::vector<char>, histogram, Histogram)
  VO_DICOM_FIELD(std::vector<char>, userData, UserData)
  VO_DICOM_FIELD(std::vector<char>, fmriDataBlock, FmriDataBlock)
  VO_DICOM_FIELD(std::string, privateCreator, PrivateCreator)
  VO_DICOM_FIELD(std::string, dbdt, Dbdt)
  VO_DICOM_FIELD(std::string, dbdtPercent, DbdtPercent)
  VO_DICOM_FIELD(std::string, estimatedDbdtPercent, EstimatedDbdtPercent)
  VO_DICOM_FIELD(std::string, estimatedDbdtTs, EstimatedDbdtTs)
  VO_DICOM_FIELD(std::string, filterMode, FilterMode)
  VO_DICOM_FIELD(std::string, slopString2, SlopString2)
  VO_DICOM_FIELD(std::string, offsetFrequency, OffsetFrequency)
  VO_DICOM_FIELD(std::string, userFields, UserFields)
  VO_DICOM_FIELD(std::string, slopInt6To9, SlopInt6To9)
  VO_DICOM_FIELD(std::string, slopInt10To17, SlopInt10To17)
  VO_DICOM_FIELD(std::string, scannerTableEntry, ScannerTableEntry)
  VO_DICOM_FIELD(std::string, paradigmName, ParadigmName)
  VO_DICOM_FIELD(std::string, paradigmDescription, ParadigmDescription)
  VO_DICOM_FIELD(std::string, paradigmUid, ParadigmUid)
  VO_DICOM_FIELD(std::string, applicationName, ApplicationName)
  VO_DICOM_FIELD(std::string, applicationVersion, ApplicationVersion)
  VO_DICOM_FIELD(std::string, regressorValues, RegressorValues)
  VO_DICOM_FIELD(std::string, usedCoilData, UsedCoilData)
  VO_DICOM_FIELD(std::string, coilName, CoilName)
  VO_DICOM_FIELD(std::string, systemConfigInfo, SystemConfigInfo)
  VO_DICOM_FIELD(std::string, paraxRFactors, ParaxRFactors)
  VO_DICOM_FIELD(std::string, additionalParaxData, AdditionalParaxData)
  VO_DICOM_FIELD(std::string, miroCalibrationSeriesUid, MiroCalibrationSeriesUid)
  VO_DICOM_FIELD(std::string, governingBody, GoverningBody)
  VO_DICOM_FIELD(std::string, inPlanePhaseEncoding, InPlanePhaseEncoding)
  VO_DICOM_FIELD(std::string, voxelLocation, VoxelLocation)
  VO_DICOM_FIELD(std::string, satBandLocation, SatBandLocation)
  VO_DICOM_FIELD(std::string, spectroPrescanValues, SpectroPrescanValues)
  VO_DICOM_FIELD(std::string, spectroParams, SpectroParams)
  VO_DICOM_FIELD(std::string, sarDefinition, SarDefinition)
  VO_DICOM_FIELD(std::string, sarValue, SarValue)
  VO_DICOM_FIELD(std::string, spectroQuantValues, SpectroQuantValues)
  VO_DICOM_FIELD(std::string, spectroRatios, SpectroRatios)
  VO_DICOM_FIELD(std::string, prescanReuseStrings, PrescanReuseStrings)
  VO_DICOM_FIELD(std::string, contentQualification, ContentQualification)
  VO_DICOM_FIELD(std::string, imageFilterParams, ImageFilterParams)
  VO_DICOM_FIELD(std::string, paraxCalibrationSeriesUid, ParaxCalibrationSeriesUid)
  VO_DICOM_FIELD(std::string, numberOfSliceGroups, NumberOfSliceGroups)
  VO_DICOM_FIELD(std::string, osf, Osf)
  VO_DICOM_FIELD(std::string, driverFrequencyAndDirection, DriverFrequencyAndDirection)
  VO_DICOM_FIELD(std::string, aslContrastTechnique, AslContrastTechnique)
  VO_DICOM_FIELD(std::string, labellingTechnique, LabellingTechnique)
  VO_DICOM_FIELD(std::string, labelDuration, LabelDuration)
  VO_DICOM_FIELD(std::string, ihbsOffsetFrequency, IhbsOffsetFrequency)
  VO_DICOM_FIELD(std::string, menc, Menc)
  VO_DICOM_FIELD(std::string, value10A8, Value10A8)
  VO_DICOM_FIELD(std::string, threeDCalData, ThreeDCalData)
  VO_DICOM_FIELD(std::string, additionalFilteringParams, AdditionalFilteringParams)
  VO_DICOM_FIELD(std::string, queltData, QueltData)
  VO_DICOM_FIELD(std::string, recoveryTime, RecoveryTime)
  VO_DICOM_FIELD(std::string, eddyCorrection, EddyCorrection)
  VO_DICOM_FIELD(std::string, heartbeatPattern, HeartbeatPattern)
  VO_DICOM_FIELD(unsigned int, value1035, Value1035)
  VO_DICOM_FIELD(unsigned int, userFillMapMsw, UserFillMapMsw)
  VO_DICOM_FIELD(unsigned int, userFillMapLsw, UserFillMapLsw)
  VO_DICOM_FIELD(float, negScanSpacing, NegScanSpacing)
  VO_DICOM_FIELD(float, delAcq, DelAcq)
  VO_DICOM_FIELD(float, rescanTime, RescanTime)
  VO_DICOM_FIELD(unsigned short, expType, ExpType)
  VO_DICOM_FIELD(unsigned short, trRest, TrRest)
  VO_DICOM_FIELD(unsigned short, trActive, TrActive)
  VO_DICOM_FIELD(unsigned short, dumAcq, DumAcq)
  VO_DICOM_FIELD(unsigned short, sliceQuantity, SliceQuantity)
  VO_DICOM_FIELD(unsigned short, fPhase, FPhase)
  VO_DICOM_FIELD(unsigned short, value107D, Value107D)
  VO_DICOM_FIELD(short, prescanOptions, PrescanOptions)
  VO_DICOM_FIELD(short, value1002, Value1002)
  VO_DICOM_FIELD(short, value1003, Value1003)
  VO_DICOM_FIELD(short, value1004, Value1004)
  VO_DICOM_FIELD(short, interleaves, Interleaves)
  VO_DICOM_FIELD(short, viewsPerSegment, ViewsPerSegment)
  VO_DICOM_FIELD(short, rbpm, Rbpm)
  VO_DICOM_FIELD(short, rtPoint, RtPoint)
  VO_DICOM_FIELD(short, receiverType, ReceiverType)
  VO_DICOM_FIELD(short, integrity, Integrity)
  VO_DICOM_FIELD(short, effectiveEchoSpacing, EffectiveEchoSpacing)
  VO_DICOM_FIELD(short, imageType, ImageType)
  VO_DICOM_FIELD(short, vasCollapse, VasCollapse)
  VO_DICOM_FIELD(short, vasFlags, VasFlags)
  // Not 0: (0043,10B1) is written.
  VO_DICOM_FIELD(short, excitationMode, ExcitationMode)
  // Whether each group is written; Read sets them to whether the data set holds the group.
  VO_DICOM_FIELD(bool, fmriDataPresent, FmriDataPresent)
  VO_DICOM_FIELD(bool, spectroDataPresent, SpectroDataPresent)
  VO_DICOM_FIELD(bool, rescanTimePresent, RescanTimePresent)
  VO_DICOM_FIELD(bool, spectroQuantDataPresent, SpectroQuantDataPresent)
};

}  // namespace MR
}  // namespace VoDicom
