// The MR image module: the acquisition description of one MR image, kept as the DICOM texts
// its caller made, three enumerations, the acquisition matrix and the in-stack position.
#pragma once

#include <string>
#include <vector>

#include "Dicom/Module.h"

namespace VoDicom
{

// A DICOM yes-or-no flag.
enum class SetValueType : int
{
  Yes = 1027,  // "Y"
  No = 1028    // "N", also for every other text
};

namespace MR
{

enum class PhaseEncodeDirectionType : int
{
  Row = 1025,     // "ROW"
  Column = 1026,  // "COL", also written for any value outside the three
  None = 8328     // the empty text, also read from any unknown text
};

enum class AcquisitionType : int
{
  TwoD = 2025,    // "2D"
  ThreeD = 2026,  // "3D", also written for any value outside the three
  None = 4322     // the empty text, also read from any unknown text
};

// Texts go to the data set unchanged, with the dictionary's VR. Thirty elements are always
// written (an empty text as an empty element); the sixteen optional ones (the matrix, the
// inversion, trigger, cardiac and temporal values, the coil and contrast names) only when
// they are not empty.
class ImageModule : public Module
{
public:
  // Empty matrix and texts, acquisition type None, phase encoding Row, flags No, position 0.
  ImageModule();
  ImageModule(std::string const& imageType, std::string const& scanningSequence,
              std::string const& sequenceVariant, std::string const& scanOptions,
              AcquisitionType mrAcquisitionType, std::string const& echoTime,
              std::string const& echoTrainLength);

  boost::shared_ptr<Module> Clone() const override;
  void Write(DataSet const& dataSet) const override;
  // Absent texts and position leave their fields; an absent enumeration reads as the empty
  // text gives it (phase encoding None, not Row); an absent matrix empties the matrix.
  void Read(DataSet const& dataSet) override;

  // Exact, case-sensitive conversions.
  static std::string PhaseEncodeToString(PhaseEncodeDirectionType direction);
  static std::string SetValueToString(SetValueType value);
  static std::string MrAcqToString(AcquisitionType type);
  static void PhaseEncodeFromString(PhaseEncodeDirectionType& direction, std::string const& text);
  static void SetValueFromString(SetValueType& value, std::string const& text);
  static void MrAcqFromString(AcquisitionType& type, std::string const& text);

  VO_DICOM_FIELD(std::vector<unsigned short>, acquisitionMatrix, AcquisitionMatrix)
  VO_DICOM_FIELD(std::string, imageType, ImageType)
  VO_DICOM_FIELD(std::string, scanningSequence, ScanningSequence)
  VO_DICOM_FIELD(std::string, sequenceVariant, SequenceVariant)
  VO_DICOM_FIELD(std::string, scanOptions, ScanOptions)
  VO_DICOM_FIELD(std::string, echoTime, EchoTime)
  VO_DICOM_FIELD(std::string, echoTrainLength, EchoTrainLength)
  VO_DICOM_FIELD(std::string, repetitionTime, RepetitionTime)
  VO_DICOM_FIELD(std::string, inversionTime, InversionTime)
  VO_DICOM_FIELD(std::string, numberOfAverages, NumberOfAverages)
  VO_DICOM_FIELD(std::string, imagingFrequency, ImagingFrequency)
  VO_DICOM_FIELD(std::string, imagedNucleus, ImagedNucleus)
  VO_DICOM_FIELD(std::string, echoNumbers, EchoNumbers)
  VO_DICOM_FIELD(std::string, magneticFieldStrength, MagneticFieldStrength)
  VO_DICOM_FIELD(std::string, spacingBetweenSlices, SpacingBetweenSlices)
  VO_DICOM_FIELD(std::string, percentSampling, PercentSampling)
  VO_DICOM_FIELD(std::string, percentPhaseFieldOfView, PercentPhaseFieldOfView)
  VO_DICOM_FIELD(std::string, pixelBandwidth, PixelBandwidth)
  VO_DICOM_FIELD(std::string, triggerTime, TriggerTime)
  VO_DICOM_FIELD(std::string, nominalInterval, NominalInterval)
  VO_DICOM_FIELD(std::string, intervalsAcquired, IntervalsAcquired)
  VO_DICOM_FIELD(std::string, intervalsRejected, IntervalsRejected)
  VO_DICOM_FIELD(std::string, heartRate, HeartRate)
  VO_DICOM_FIELD(std::string, cardiacNumberOfImages, CardiacNumberOfImages)
  VO_DICOM_FIELD(std::string, triggerWindow, TriggerWindow)
  VO_DICOM_FIELD(std::string, reconstructionDiameter, ReconstructionDiameter)
  VO_DICOM_FIELD(std::string, receiveCoilName, ReceiveCoilName)
  VO_DICOM_FIELD(std::string, transmitCoilName, TransmitCoilName)
  VO_DICOM_FIELD(std::string, flipAngle, FlipAngle)
  VO_DICOM_FIELD(std::string, sar, Sar)
  VO_DICOM_FIELD(std::string, temporalPositionIdentifier, TemporalPositionIdentifier)
  VO_DICOM_FIELD(std::string, numberOfTemporalPositions, NumberOfTemporalPositions)
  VO_DICOM_FIELD(std::string, temporalResolution, TemporalResolution)
  VO_DICOM_FIELD(std::string, volumetricProperties, VolumetricProperties)
  VO_DICOM_FIELD(std::string, stackId, StackId)
  VO_DICOM_FIELD(std::string, inversionTimes, InversionTimes)
  VO_DICOM_FIELD(std::string, contrastBolusAgent, ContrastBolusAgent)
  VO_DICOM_FIELD(std::string, contrastBolusRoute, ContrastBolusRoute)
  VO_DICOM_FIELD(std::string, highRRValue, HighRRValue)
  VO_DICOM_FIELD(std::string, lowRRValue, LowRRValue)
  VO_DICOM_FIELD(AcquisitionType, mrAcquisitionType, MrAcquisitionType)
  VO_DICOM_FIELD(PhaseEncodeDirectionType, phaseEncodingDirection, PhaseEncodingDirection)
  VO_DICOM_FIELD(SetValueType, angioFlag, AngioFlag)
  VO_DICOM_FIELD(SetValueType, variableFlipAngleFlag, VariableFlipAngleFlag)
  VO_DICOM_FIELD(SetValueType, beatRejectionFlag, BeatRejectionFlag)
  VO_DICOM_FIELD(unsigned int, inStackPositionNumber, InStackPositionNumber)
};

}  // namespace MR
}  // namespace VoDicom
