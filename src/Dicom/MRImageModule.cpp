/*
 * Maps the MR image module's fields to DICOM elements. Two row tables drive the shared
 * WriteElements/ReadElements engine, and two numeric elements are handled directly: the in-stack
 * position number and the acquisition matrix. Write emits the always rows, then the position, then
 * the matrix, then the optional rows. Read walks the same tables but takes the matrix last. The
 * three enumerations convert through small code tables: a value outside a table writes a fallback
 * text, and a text outside it reads a fallback value.
 */
#include "Dicom/MRImageModule.h"

#include "Dicom/ModuleElements.h"

namespace VoDicom
{
namespace MR
{

namespace
{

// The always-written elements in write order, the in-stack position number (0020,9057) aside.
ElementRow<ImageModule> const AlwaysElements[] = {
    TextRow(0x0008, 0x0008, &ImageModule::imageType),         // ImageType, CS
    TextRow(0x0018, 0x0020, &ImageModule::scanningSequence),  // ScanningSequence, CS, "RM" rule
    TextRow(0x0018, 0x0021, &ImageModule::sequenceVariant),   // SequenceVariant, CS
    TextRow(0x0018, 0x0022, &ImageModule::scanOptions),       // ScanOptions, CS
    CodedRow<ImageModule>(
        0x0018, 0x0023,  // MRAcquisitionType, CS
        [](ImageModule const& m) { return ImageModule::MrAcqToString(m.mrAcquisitionType); },
        [](ImageModule& m, std::string const& text)
        { ImageModule::MrAcqFromString(m.mrAcquisitionType, text); }),
    CodedRow<ImageModule>(
        0x0018, 0x0025,  // AngioFlag, CS
        [](ImageModule const& m) { return ImageModule::SetValueToString(m.angioFlag); },
        [](ImageModule& m, std::string const& text)
        { ImageModule::SetValueFromString(m.angioFlag, text); }),
    TextRow(0x0018, 0x0080, &ImageModule::repetitionTime),           // RepetitionTime, DS
    TextRow(0x0018, 0x0081, &ImageModule::echoTime),                 // EchoTime, DS
    TextRow(0x0018, 0x0083, &ImageModule::numberOfAverages),         // NumberOfAverages, DS
    TextRow(0x0018, 0x0084, &ImageModule::imagingFrequency),         // ImagingFrequency, DS
    TextRow(0x0018, 0x0085, &ImageModule::imagedNucleus),            // ImagedNucleus, SH
    TextRow(0x0018, 0x0086, &ImageModule::echoNumbers),              // EchoNumbers, IS
    TextRow(0x0018, 0x0087, &ImageModule::magneticFieldStrength),    // DS
    TextRow(0x0018, 0x0088, &ImageModule::spacingBetweenSlices),     // DS
    TextRow(0x0018, 0x0091, &ImageModule::echoTrainLength),          // EchoTrainLength, IS
    TextRow(0x0018, 0x0093, &ImageModule::percentSampling),          // PercentSampling, DS
    TextRow(0x0018, 0x0094, &ImageModule::percentPhaseFieldOfView),  // DS
    TextRow(0x0018, 0x0095, &ImageModule::pixelBandwidth),           // PixelBandwidth, DS
    TextRow(0x0018, 0x1088, &ImageModule::heartRate),                // HeartRate, IS
    TextRow(0x0018, 0x1090, &ImageModule::cardiacNumberOfImages),    // IS
    TextRow(0x0018, 0x1094, &ImageModule::triggerWindow),            // TriggerWindow, IS
    TextRow(0x0018, 0x1100, &ImageModule::reconstructionDiameter),   // DS
    TextRow(0x0018, 0x1250, &ImageModule::receiveCoilName),          // ReceiveCoilName, SH
    CodedRow<ImageModule>(
        0x0018, 0x1312,  // InPlanePhaseEncodingDirection, CS
        [](ImageModule const& m)
        { return ImageModule::PhaseEncodeToString(m.phaseEncodingDirection); },
        [](ImageModule& m, std::string const& text)
        { ImageModule::PhaseEncodeFromString(m.phaseEncodingDirection, text); }),
    TextRow(0x0018, 0x1314, &ImageModule::flipAngle),  // FlipAngle, DS
    CodedRow<ImageModule>(
        0x0018, 0x1315,  // VariableFlipAngleFlag, CS
        [](ImageModule const& m) { return ImageModule::SetValueToString(m.variableFlipAngleFlag); },
        [](ImageModule& m, std::string const& text)
        { ImageModule::SetValueFromString(m.variableFlipAngleFlag, text); }),
    TextRow(0x0018, 0x1316, &ImageModule::sar),      // SAR, DS
    TextRow(0x0020, 0x9056, &ImageModule::stackId),  // StackID, SH
    CodedRow<ImageModule>(
        0x0018, 0x1080,  // BeatRejectionFlag, CS
        [](ImageModule const& m) { return ImageModule::SetValueToString(m.beatRejectionFlag); },
        [](ImageModule& m, std::string const& text)
        { ImageModule::SetValueFromString(m.beatRejectionFlag, text); }),
};

// Written only when not empty, after the acquisition matrix.
ElementRow<ImageModule> const OptionalElements[] = {
    TextRow(0x0018, 0x0082, &ImageModule::inversionTime, InsertPolicy::SkipEmpty),      // DS
    TextRow(0x0018, 0x1060, &ImageModule::triggerTime, InsertPolicy::SkipEmpty),        // DS
    TextRow(0x0018, 0x1062, &ImageModule::nominalInterval, InsertPolicy::SkipEmpty),    // IS
    TextRow(0x0018, 0x1083, &ImageModule::intervalsAcquired, InsertPolicy::SkipEmpty),  // IS
    TextRow(0x0018, 0x1084, &ImageModule::intervalsRejected, InsertPolicy::SkipEmpty),  // IS
    TextRow(0x0018, 0x1251, &ImageModule::transmitCoilName, InsertPolicy::SkipEmpty),   // SH
    TextRow(0x0020, 0x0100, &ImageModule::temporalPositionIdentifier,
            InsertPolicy::SkipEmpty),  // IS
    TextRow(0x0020, 0x0105, &ImageModule::numberOfTemporalPositions,
            InsertPolicy::SkipEmpty),                                                      // IS
    TextRow(0x0020, 0x0110, &ImageModule::temporalResolution, InsertPolicy::SkipEmpty),    // DS
    TextRow(0x0008, 0x9206, &ImageModule::volumetricProperties, InsertPolicy::SkipEmpty),  // CS
    TextRow(0x0018, 0x9079, &ImageModule::inversionTimes, InsertPolicy::SkipEmpty),  // FD, parsed
    TextRow(0x0018, 0x0010, &ImageModule::contrastBolusAgent, InsertPolicy::SkipEmpty),  // LO
    TextRow(0x0018, 0x1040, &ImageModule::contrastBolusRoute, InsertPolicy::SkipEmpty),  // LO
    TextRow(0x0018, 0x1082, &ImageModule::highRRValue, InsertPolicy::SkipEmpty),         // IS
    TextRow(0x0018, 0x1081, &ImageModule::lowRRValue, InsertPolicy::SkipEmpty),          // IS
};

// These two tags sit outside the row tables because their values are numbers, not texts. The
// position goes in as one unsigned int and the matrix as a list of unsigned shorts.
unsigned short const StackPositionGroup = 0x0020;
unsigned short const StackPositionElement = 0x9057;  // InStackPositionNumber, UL
unsigned short const MatrixGroup = 0x0018;
unsigned short const MatrixElement = 0x1310;  // AcquisitionMatrix, US

// Pairs an enumeration value with its exact DICOM text, so one table serves both ToText and
// FromText.
template <class E>
struct Code
{
  E value;
  char const* text;
};

// None maps to the empty text, so a None direction writes an empty element. FromText skips empty
// texts, so reading "" reaches None only through the PhaseEncodeFromString fallback, with the same
// result.
Code<PhaseEncodeDirectionType> const PhaseEncodeCodes[] = {
    {PhaseEncodeDirectionType::Row, "ROW"},
    {PhaseEncodeDirectionType::Column, "COL"},
    {PhaseEncodeDirectionType::None, ""},
};

// Same layout as the phase table: None writes an empty MRAcquisitionType, and reading "" gives
// None through the fallback.
Code<AcquisitionType> const AcquisitionCodes[] = {
    {AcquisitionType::TwoD, "2D"},
    {AcquisitionType::ThreeD, "3D"},
    {AcquisitionType::None, ""},
};

// There are only two rows. Any other flag value writes the fallback "N", and any text but exactly
// "Y" or "N" reads as No.
Code<SetValueType> const SetValueCodes[] = {
    {SetValueType::Yes, "Y"},
    {SetValueType::No, "N"},
};

// The text of a known value, else the fallback text.
template <class E, std::size_t N>
std::string ToText(Code<E> const (&codes)[N], E value, char const* fallback)
{
  // This is a linear search in table order, and the first row with an equal value wins.
  for (Code<E> const& code : codes)
  {
    if (code.value == value)
    {
      return code.text;
    }
  }
  // Reached only for a value matching no row. For example, an AcquisitionType cast from a number
  // outside the three gives "3D" from MrAcqToString.
  return fallback;
}

// The value of a non-empty known text, else the fallback value.
template <class E, std::size_t N>
E FromText(Code<E> const (&codes)[N], std::string const& text, E fallback)
{
  for (Code<E> const& code : codes)
  {
    // The empty check keeps "" from matching the None rows, so the empty text always falls through
    // to the fallback. Matching is case-sensitive: "row" matches nothing and gives None.
    if (!text.empty() && text == code.text)
    {
      return code.value;
    }
  }
  return fallback;
}

}  // namespace

// Phase encoding starts at Row while acquisition starts at None. A default module therefore writes
// "ROW" for InPlanePhaseEncodingDirection, an empty MRAcquisitionType and "N" for all three flags.
ImageModule::ImageModule()
    : mrAcquisitionType(AcquisitionType::None),
      phaseEncodingDirection(PhaseEncodeDirectionType::Row),
      angioFlag(SetValueType::No),
      variableFlipAngleFlag(SetValueType::No),
      beatRejectionFlag(SetValueType::No),
      inStackPositionNumber(0)
{
}

// Delegating to the default constructor gives every other field its default first. The seven
// values are then assigned directly, not through setters; the base constructor has already marked
// the module dirty.
ImageModule::ImageModule(std::string const& type, std::string const& sequence,
                         std::string const& variant, std::string const& options,
                         AcquisitionType acquisition, std::string const& echo,
                         std::string const& trainLength)
    : ImageModule()
{
  imageType = type;
  scanningSequence = sequence;
  sequenceVariant = variant;
  scanOptions = options;
  mrAcquisitionType = acquisition;
  echoTime = echo;
  echoTrainLength = trainLength;
}

// Copy construction carries every field value and the dirty flag into the new module.
boost::shared_ptr<Module> ImageModule::Clone() const
{
  return boost::shared_ptr<Module>(new ImageModule(*this));
}

void ImageModule::Write(DataSet const& dataSet) const
{
  WriteElements(dataSet, *this, AlwaysElements);
  // The position is written on every call, even when it is 0.
  dataSet.Insert<unsigned int>(StackPositionGroup, StackPositionElement, inStackPositionNumber,
                               InsertPolicy::Always);
  // An empty matrix passes a null pointer with count 0 under SkipEmpty, so no element is written.
  // A four-value matrix goes in as four unsigned shorts.
  dataSet.Insert<unsigned short>(
      MatrixGroup, MatrixElement, acquisitionMatrix.empty() ? nullptr : acquisitionMatrix.data(),
      static_cast<unsigned long>(acquisitionMatrix.size()), InsertPolicy::SkipEmpty);
  // Optional rows come after the matrix, and each one is skipped when its text is empty.
  WriteElements(dataSet, *this, OptionalElements);
}

void ImageModule::Read(DataSet const& dataSet)
{
  // Coded rows always assign, so an absent MRAcquisitionType or phase element leaves None, not the
  // constructor's Row. Text rows keep their field when the element is missing.
  ReadElements(dataSet, *this, AlwaysElements);
  dataSet.Get(inStackPositionNumber, StackPositionGroup, StackPositionElement);
  ReadElements(dataSet, *this, OptionalElements);
  dataSet.Get(acquisitionMatrix, MatrixGroup, MatrixElement);
}

std::string ImageModule::PhaseEncodeToString(PhaseEncodeDirectionType direction)
{
  // "COL" is returned only for a value outside the three rows; None gives "".
  return ToText(PhaseEncodeCodes, direction, "COL");
}

std::string ImageModule::SetValueToString(SetValueType value)
{
  // "N" covers every value other than Yes and No.
  return ToText(SetValueCodes, value, "N");
}

std::string ImageModule::MrAcqToString(AcquisitionType type)
{
  // "3D" is returned only for a value outside the three rows; None gives "".
  return ToText(AcquisitionCodes, type, "3D");
}

void ImageModule::PhaseEncodeFromString(PhaseEncodeDirectionType& direction,
                                        std::string const& text)
{
  // Any unknown or empty text gives None, so writing None and reading it back returns None.
  direction = FromText(PhaseEncodeCodes, text, PhaseEncodeDirectionType::None);
}

void ImageModule::SetValueFromString(SetValueType& value, std::string const& text)
{
  // Only an exact "Y" gives Yes; "y", "" and any other text give No.
  value = FromText(SetValueCodes, text, SetValueType::No);
}

void ImageModule::MrAcqFromString(AcquisitionType& type, std::string const& text)
{
  // Only an exact "2D" or "3D" sets a real type; any other text gives None.
  type = FromText(AcquisitionCodes, text, AcquisitionType::None);
}

}  // namespace MR
}  // namespace VoDicom
