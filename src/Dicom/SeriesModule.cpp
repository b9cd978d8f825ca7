/*
 * Writes and reads the general series module of a DICOM data set, and maps modality and patient
 * position to and from their code texts. Write and Read walk the same two row tables, with
 * modality and patient position handled by hand between them, so the element order is the same
 * both ways. The numbered constructor takes its series UID from the UID manager. The series-number
 * and series-description options can then replace the number, the UID and the description.
 */
#include "Dicom/SeriesModule.h"

#include "Dicom/ModuleElements.h"
#include "Dicom/ProgramOptions.h"
#include "Dicom/UID.h"
#include "Dicom/UIDManager.h"

namespace VoDicom
{

namespace
{

// Written before the modality and the patient position.
ElementRow<SeriesModule> const LeadingElements[] = {
    TextRow(0x0020, 0x000E, &SeriesModule::seriesInstanceUid),  // SeriesInstanceUID, UI
    NumberRow(0x0020, 0x0011, &SeriesModule::seriesNumber),     // SeriesNumber, IS
};

// Written after them.
ElementRow<SeriesModule> const TrailingElements[] = {
    TextRow(0x0008, 0x0021, &SeriesModule::seriesDate),                         // SeriesDate
    TextRow(0x0008, 0x0031, &SeriesModule::seriesTime),                         // SeriesTime
    TextRow(0x0008, 0x1070, &SeriesModule::operatorsName),                      // OperatorsName
    TextRow(0x0018, 0x1030, &SeriesModule::protocolName),                       // ProtocolName
    TextRow(0x0020, 0x0060, &SeriesModule::laterality),                         // Laterality
    TextRow(0x0040, 0x0254, &SeriesModule::performedProcedureStepDescription),  // LO
    TextRow(0x0008, 0x103E, &SeriesModule::seriesDescription),  // with the value rule's prefix
};

// Modality and patient position stay out of the row tables because each is converted through
// ToString and FromString instead of being copied as it is.
unsigned short const ModalityGroup = 0x0008;
unsigned short const ModalityElement = 0x0060;
unsigned short const PatientPositionGroup = 0x0018;
unsigned short const PatientPositionElement = 0x5100;

struct ModalityText
{
  ModalityType modality;
  char const* text;
};

// Only the modalities with a code text are listed; OT and any other value fall back to "OT" in
// both directions.
ModalityText const ModalityTexts[] = {
    {ModalityType::CR, "CR"}, {ModalityType::CT, "CT"}, {ModalityType::MR, "MR"},
    {ModalityType::NM, "NM"}, {ModalityType::US, "US"}, {ModalityType::PT, "PT"},
};

}  // namespace

SeriesModule::SeriesModule()
    : seriesInstanceUid(UID::Create(UID::Type::Series)),
      modality(ModalityType::OT),
      entry(PatientEntry::Unknown),
      orientation(PatientOrientation::Unknown),
      seriesNumber(0),
      seriesDescriptionOverridden(false)
{
}

SeriesModule::SeriesModule(int studyNumber, int number, ModalityType type)
    : seriesInstanceUid(UIDManager::Instance().SeriesUID(studyNumber, number)),
      modality(type),
      entry(PatientEntry::Unknown),
      orientation(PatientOrientation::Unknown),
      seriesNumber(number),
      seriesDescriptionOverridden(false)
{
  ProgramOptions const& options = ProgramOptions::Instance();
  if (options.SeriesNumber())
  {
    seriesNumber = *options.SeriesNumber();
    // The UID is derived again from the new number, so number and UID stay paired. For example,
    // series 3 with option 5 becomes number 5 with the UID manager's series UID for (studyNumber,
    // 5).
    seriesInstanceUid = UIDManager::Instance().SeriesUID(studyNumber, seriesNumber);
  }
  if (options.SeriesDescription())
  {
    seriesDescription = *options.SeriesDescription();
    seriesDescriptionOverridden = true;
  }
}

boost::shared_ptr<Module> SeriesModule::Clone() const
{
  // A plain copy, so the clone keeps the same UID and the overridden flag.
  return boost::shared_ptr<Module>(new SeriesModule(*this));
}

void SeriesModule::Write(DataSet const& dataSet) const
{
  WriteElements(dataSet, *this, LeadingElements);
  dataSet.Insert<std::string>(ModalityGroup, ModalityElement, ToString(modality),
                              InsertPolicy::Always);
  // Always inserted, so an unknown position writes the empty text instead of leaving the element
  // out.
  dataSet.Insert<std::string>(PatientPositionGroup, PatientPositionElement,
                              ToString(entry, orientation), InsertPolicy::Always);
  WriteElements(dataSet, *this, TrailingElements);
}

void SeriesModule::Read(DataSet const& dataSet)
{
  ReadElements(dataSet, *this, LeadingElements);
  std::string text;
  dataSet.Get(text, ModalityGroup, ModalityElement);
  FromString(modality, text);
  // Emptied before the second Get, so the position is never parsed from the modality's text.
  text.clear();
  dataSet.Get(text, PatientPositionGroup, PatientPositionElement);
  FromString(entry, orientation, text);
  ReadElements(dataSet, *this, TrailingElements);
}

std::string SeriesModule::ToString(ModalityType type)
{
  for (ModalityText const& known : ModalityTexts)
  {
    if (known.modality == type)
    {
      return known.text;
    }
  }
  return "OT";
}

void SeriesModule::FromString(ModalityType& type, std::string const& text)
{
  // Set first, so text that matches no entry, the empty text included, leaves OT; the entries'
  // texts all differ, so at most one matches.
  type = ModalityType::OT;
  for (ModalityText const& known : ModalityTexts)
  {
    if (text == known.text)
    {
      type = known.modality;
    }
  }
}

std::string SeriesModule::ToString(PatientEntry position, PatientOrientation facing)
{
  if (position == PatientEntry::Unknown || facing == PatientOrientation::Unknown)
  {
    return std::string();
  }
  // Unknown returned above, so every value here except FeetFirst means head first.
  std::string const first = position == PatientEntry::FeetFirst ? "FF" : "HF";
  switch (facing)
  {
    case PatientOrientation::Supine:
      return first + "S";
    case PatientOrientation::DecubitusLeft:
      return first + "DL";
    case PatientOrientation::DecubitusRight:
      return first + "DR";
    default:
      return first + "P";
  }
}

void SeriesModule::FromString(PatientEntry& position, PatientOrientation& facing,
                              std::string const& text)
{
  auto const has = [&text](char const* code)
  {
    return text.find(code) != std::string::npos;
  };
  position = has("FF") ? PatientEntry::FeetFirst
                       : (has("HF") ? PatientEntry::HeadFirst : PatientEntry::Unknown);
  // S is tested first, then P, DL and DR. "HFDR" holds no S, P or DL and so reads as
  // DecubitusRight, while "FFP" reads as FeetFirst and Prone.
  if (has("S"))
  {
    facing = PatientOrientation::Supine;
  }
  else if (has("P"))
  {
    facing = PatientOrientation::Prone;
  }
  else if (has("DL"))
  {
    facing = PatientOrientation::DecubitusLeft;
  }
  else if (has("DR"))
  {
    facing = PatientOrientation::DecubitusRight;
  }
  else
  {
    // Empty text, as from an absent element, leaves both halves Unknown, and ToString writes that
    // back as the empty text.
    facing = PatientOrientation::Unknown;
  }
}

}  // namespace VoDicom
