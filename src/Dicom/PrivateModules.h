// The maker-private modules of the scanner's identity, acquisition, reliability, study and
// series values (groups 0009 to 0025): each writes its private creator at (gggg,0010) and its
// values into private block 10 of its group, as its element table gives them.
#pragma once

#include <string>
#include <vector>

#include "Dicom/Module.h"

namespace VoDicom
{
namespace MR
{

// The identity group (0009, creator "DRAV_IDEN_01"): the scanner suite, product, service and
// equipment identifiers and the actual series and image times.
class PrivateIdentityModule : public Module
{
public:
  // privateCreator "DRAV_IDEN_01", every other field empty, 0 or false.
  PrivateIdentityModule();

  boost::shared_ptr<Module> Clone() const override;
  void Write(DataSet const& dataSet) const override;
  void Read(DataSet const& dataSet) override;

  VO_DICOM_FIELD(std::string, privateCreator, PrivateCreator)
  VO_DICOM_FIELD(std::string, suiteId, SuiteId)
  VO_DICOM_FIELD(std::string, productName, ProductName)
  VO_DICOM_FIELD(std::string, serviceId, ServiceId)
  VO_DICOM_FIELD(std::string, mobileLocation, MobileLocation)
  VO_DICOM_FIELD(std::string, equipmentUid, EquipmentUid)
  VO_DICOM_FIELD(int, seriesActualDateTime, SeriesActualDateTime)
  VO_DICOM_FIELD(int, imageActualDateTime, ImageActualDateTime)
};

// The acquisition group (0019, creator "DRAV_ACQU_01"): landmarks, locations, timing, saturation,
// coil and pulse-sequence values of the acquisition and the sequence's user values.
class PrivateAcquisitionModule : public Module
{
public:
  // privateCreator "DRAV_ACQU_01", every other field empty, 0 or false.
  PrivateAcquisitionModule();

  boost::shared_ptr<Module> Clone() const override;
  void Write(DataSet const& dataSet) const override;
  void Read(DataSet const& dataSet) override;

  VO_DICOM_FIELD(std::string, privateCreator, PrivateCreator)
  VO_DICOM_FIELD(std::string, horizontalLandmark, HorizontalLandmark)
  VO_DICOM_FIELD(std::string, startRas, StartRas)
  VO_DICOM_FIELD(std::string, startLocation, StartLocation)
  VO_DICOM_FIELD(std::string, endRas, EndRas)
  VO_DICOM_FIELD(std::string, endLocation, EndLocation)
  VO_DICOM_FIELD(std::string, dfovRect, DfovRect)
  VO_DICOM_FIELD(std::string, te2, Te2)
  VO_DICOM_FIELD(std::string, tableDelta, TableDelta)
  VO_DICOM_FIELD(std::string, sarPeak, SarPeak)
  VO_DICOM_FIELD(std::string, repTime, RepTime)
  VO_DICOM_FIELD(std::string, minDat, MinDat)
  VO_DICOM_FIELD(std::string, pauseTime, PauseTime)
  VO_DICOM_FIELD(std::string, apsFrequency, ApsFrequency)
  VO_DICOM_FIELD(std::string, psdName, PsdName)
  VO_DICOM_FIELD(std::string, psdDateTime, PsdDateTime)
  VO_DICOM_FIELD(std::string, psdIName, PsdIName)
  VO_DICOM_FIELD(std::string, projectionAngle, ProjectionAngle)
  VO_DICOM_FIELD(std::string, projectionName, ProjectionName)
  VO_DICOM_FIELD(std::string, concatSat, ConcatSat)
  VO_DICOM_FIELD(std::string, vencScale, VencScale)
  VO_DICOM_FIELD(std::string, mpsTg, MpsTg)
  VO_DICOM_FIELD(std::string, user0, User0)
  VO_DICOM_FIELD(std::string, user1, User1)
  VO_DICOM_FIELD(std::string, user2, User2)
  VO_DICOM_FIELD(std::string, user3, User3)
  VO_DICOM_FIELD(std::string, user4, User4)
  VO_DICOM_FIELD(std::string, user5, User5)
  VO_DICOM_FIELD(std::string, user6, User6)
  VO_DICOM_FIELD(std::string, user7, User7)
  VO_DICOM_FIELD(std::string, user8, User8)
  VO_DICOM_FIELD(std::string, user9, User9)
  VO_DICOM_FIELD(std::string, user10, User10)
  VO_DICOM_FIELD(std::string, user11, User11)
  VO_DICOM_FIELD(std::string, user12, User12)
  VO_DICOM_FIELD(std::string, user13, User13)
  VO_DICOM_FIELD(std::string, user14, User14)
  VO_DICOM_FIELD(std::string, user15, User15)
  VO_DICOM_FIELD(std::string, user16, User16)
  VO_DICOM_FIELD(std::string, user17, User17)
  VO_DICOM_FIELD(std::string, user18, User18)
  VO_DICOM_FIELD(std::string, user19, User19)
  VO_DICOM_FIELD(std::string, user20, User20)
  VO_DICOM_FIELD(std::string, user21, User21)
  VO_DICOM_FIELD(std::string, user22, User22)
  VO_DICOM_FIELD(std::string, user23, User23)
  VO_DICOM_FIELD(std::string, user24, User24)
  VO_DICOM_FIELD(float, scanTime, ScanTime)
  VO_DICOM_FIELD(unsigned int, calFieldStrength, CalFieldStrength)
  VO_DICOM_FIELD(int, slocFov, SlocFov)
  VO_DICOM_FIELD(int, userBitmap, UserBitmap)
  VO_DICOM_FIELD(int, rawDataRunNumber, RawDataRunNumber)
  VO_DICOM_FIELD(short, seriesContrast, SeriesContrast)
  VO_DICOM_FIELD(short, seriesPulseSequence, SeriesPulseSequence)
  VO_DICOM_FIELD(short, seriesPlane, SeriesPlane)
  VO_DICOM_FIELD(short, numberOfEchoes, NumberOfEchoes)
  VO_DICOM_FIELD(short, contiguous, Contiguous)
  VO_DICOM_FIELD(short, imagesPerCycle, ImagesPerCycle)
  VO_DICOM_FIELD(short, mpsR1, MpsR1)
  VO_DICOM_FIELD(short, mpsR2, MpsR2)
  VO_DICOM_FIELD(short, swapPhaseFrequency, SwapPhaseFrequency)
  VO_DICOM_FIELD(short, pauseInterval, PauseInterval)
  VO_DICOM_FIELD(short, apsTg, ApsTg)
  VO_DICOM_FIELD(short, apsR1, ApsR1)
  VO_DICOM_FIELD(short, apsR2, ApsR2)
  VO_DICOM_FIELD(short, pulseSequenceMode, PulseSequenceMode)
  VO_DICOM_FIELD(short, coilType, CoilType)
  VO_DICOM_FIELD(short, surfaceCoilType, SurfaceCoilType)
  VO_DICOM_FIELD(short, surfaceCoilExt, SurfaceCoilExt)
  VO_DICOM_FIELD(short, suppressionTechnique, SuppressionTechnique)
  VO_DICOM_FIELD(short, satBits, SatBits)
  VO_DICOM_FIELD(short, satXLocation1, SatXLocation1)
  VO_DICOM_FIELD(short, satXLocation2, SatXLocation2)
  VO_DICOM_FIELD(short, satYLocation1, SatYLocation1)
  VO_DICOM_FIELD(short, satYLocation2, SatYLocation2)
  VO_DICOM_FIELD(short, satZLocation1, SatZLocation1)
  VO_DICOM_FIELD(short, satZLocation2, SatZLocation2)
  VO_DICOM_FIELD(short, satXThickness, SatXThickness)
  VO_DICOM_FIELD(short, satYThickness, SatYThickness)
  VO_DICOM_FIELD(short, satZThickness, SatZThickness)
  VO_DICOM_FIELD(short, flax, Flax)
  VO_DICOM_FIELD(short, venc, Venc)
  VO_DICOM_FIELD(short, thicknessDisclaimer, ThicknessDisclaimer)
  VO_DICOM_FIELD(short, apsOrMps, ApsOrMps)
  VO_DICOM_FIELD(short, mpsBitmap, MpsBitmap)
  VO_DICOM_FIELD(short, projectionAlgorithm, ProjectionAlgorithm)
  VO_DICOM_FIELD(short, fractionalEcho, FractionalEcho)
  VO_DICOM_FIELD(short, cPhaseNumber, CPhaseNumber)
  VO_DICOM_FIELD(short, variableEcho, VariableEcho)
  VO_DICOM_FIELD(short, fPhase, FPhase)
};

// The reliability group (0021, creator "DRAV_RELA_01"): axis rotations, slab layout and the
// prescription values of the series and image.
class PrivateReliabilityModule : public Module
{
public:
  // privateCreator "DRAV_RELA_01", every other field empty, 0 or false.
  PrivateReliabilityModule();

  boost::shared_ptr<Module> Clone() const override;
  void Write(DataSet const& dataSet) const override;
  void Read(DataSet const& dataSet) override;

  VO_DICOM_FIELD(std::string, privateCreator, PrivateCreator)
  VO_DICOM_FIELD(std::string, xAxisRotation, XAxisRotation)
  VO_DICOM_FIELD(std::string, yAxisRotation, YAxisRotation)
  VO_DICOM_FIELD(std::string, zAxisRotation, ZAxisRotation)
  VO_DICOM_FIELD(std::string, ihTagFa, IhTagFa)
  VO_DICOM_FIELD(std::string, ihTagOr, IhTagOr)
  VO_DICOM_FIELD(std::string, ihBspti, IhBspti)
  VO_DICOM_FIELD(std::string, rtiaTimer, RtiaTimer)
  VO_DICOM_FIELD(std::string, fps, Fps)
  VO_DICOM_FIELD(int, numberOfSlabs, NumberOfSlabs)
  VO_DICOM_FIELD(int, locationsPerSlab, LocationsPerSlab)
  VO_DICOM_FIELD(int, overlaps, Overlaps)
  VO_DICOM_FIELD(int, slopInt4, SlopInt4)
  VO_DICOM_FIELD(int, dfax, Dfax)
  VO_DICOM_FIELD(short, seriesRx, SeriesRx)
  VO_DICOM_FIELD(short, imageRx, ImageRx)
  VO_DICOM_FIELD(short, screenFormat, ScreenFormat)
  VO_DICOM_FIELD(short, sliceQuantity, SliceQuantity)
  VO_DICOM_FIELD(short, gpre, Gpre)
};

// The study group (0023, creator "DRAV_STDY_01"): the first acquisition time, the exam delta count
// and the study status.
class PrivateStudyModule : public Module
{
public:
  // privateCreator "DRAV_STDY_01", every other field empty, 0 or false.
  PrivateStudyModule();

  boost::shared_ptr<Module> Clone() const override;
  void Write(DataSet const& dataSet) const override;
  void Read(DataSet const& dataSet) override;

  VO_DICOM_FIELD(std::string, privateCreator, PrivateCreator)
  VO_DICOM_FIELD(double, firstAxTime, FirstAxTime)
  VO_DICOM_FIELD(int, examDeltaCount, ExamDeltaCount)
  VO_DICOM_FIELD(short, studyStatus, StudyStatus)
};

// The series group (0025, creator "DRAV_SERS_01"): pulse sequence, image and acquisition counts,
// the system id and the protocol data.
class PrivateSeriesModule : public Module
{
public:
  // privateCreator "DRAV_SERS_01", every other field empty, 0 or false.
  PrivateSeriesModule();

  boost::shared_ptr<Module> Clone() const override;
  void Write(DataSet const& dataSet) const override;
  void Read(DataSet const& dataSet) override;

  VO_DICOM_FIELD(std::string, privateCreator, PrivateCreator)
  VO_DICOM_FIELD(std::string, prSysId, PrSysId)
  VO_DICOM_FIELD(std::vector<char>, protocolData, ProtocolData)
  VO_DICOM_FIELD(int, numberOfImages, NumberOfImages)
  VO_DICOM_FIELD(int, landmarkCount, LandmarkCount)
  VO_DICOM_FIELD(int, seriesDeltaCount, SeriesDeltaCount)
  VO_DICOM_FIELD(int, seriesComplete, SeriesComplete)
  VO_DICOM_FIELD(int, numberArchived, NumberArchived)
  VO_DICOM_FIELD(int, imageCount, ImageCount)
  VO_DICOM_FIELD(short, seriesPulseSequence, SeriesPulseSequence)
  VO_DICOM_FIELD(short, numberOfAcquisitions, NumberOfAcquisitions)
};

}  // namespace MR
}  // namespace VoDicom
