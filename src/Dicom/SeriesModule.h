// The general series module: the series' UID, number, modality, patient position, dates,
// names and description.
#pragma once

#include <string>

#include "Dicom/Module.h"

namespace VoDicom
{

// Modalities with their DICOM defined terms; any other value is written "OT".
enum class ModalityType : int
{
  PT = 1698,
  CR = 3242,
  MR = 3894,
  NM = 4853,
  OT = 5643,
  US = 8532,
  CT = 9232
};

// The two halves of the patient position (0018,5100): "HF"/"FF" and "S"/"P"/"DL"/"DR".
enum class PatientEntry : int
{
  HeadFirst = 3234,
  FeetFirst = 8434,
  Unknown = 9483
};

enum class PatientOrientation : int
{
  Supine = 1498,
  Prone = 4342,
  DecubitusLeft = 5932,
  DecubitusRight = 9732,
  Unknown = 6321
};

class SeriesModule : public Module
{
public:
  // A new, unregistered series UID, modality OT, position unknown, series number 0; no
  // option is applied.
  SeriesModule();
  // The UID manager's series UID for the pair, then the series-number and series-description
  // options.
  SeriesModule(int studyNumber, int seriesNumber, ModalityType modality);

  boost::shared_ptr<Module> Clone() const override;
  // The series UID before the series number, so that the data set's UID rule leaves the UID
  // manager's UIDs once the series module is written.
  void Write(DataSet const& dataSet) const override;
  // Modality and position are always set: an absent element reads as the empty text.
  void Read(DataSet const& dataSet) override;

  static std::string ToString(ModalityType modality);
  // Exact, case-sensitive; every other text gives OT.
  static void FromString(ModalityType& modality, std::string const& text);
  // HFS, FFDL and so on; empty when either half is unknown.
  static std::string ToString(PatientEntry entry, PatientOrientation orientation);
  // Looks for the codes anywhere in the text: "FF" before "HF", "S", "P", "DL", "DR" in turn.
  static void FromString(PatientEntry& entry, PatientOrientation& orientation,
                         std::string const& text);

  VO_DICOM_FIELD(std::string, seriesInstanceUid, SeriesInstanceUid)
  VO_DICOM_FIELD(std::string, laterality, Laterality)
  VO_DICOM_FIELD(std::string, seriesDate, SeriesDate)
  VO_DICOM_FIELD(std::string, seriesTime, SeriesTime)
  VO_DICOM_FIELD(std::string, protocolName, ProtocolName)
  VO_DICOM_FIELD(std::string, seriesDescription, SeriesDescription)
  VO_DICOM_FIELD(std::string, operatorsName, OperatorsName)
  VO_DICOM_FIELD(std::string, performedProcedureStepDescription, PerformedProcedureStepDescription)
  VO_DICOM_FIELD(ModalityType, modality, Modality)
  VO_DICOM_FIELD(PatientEntry, entry, Entry)
  VO_DICOM_FIELD(PatientOrientation, orientation, Orientation)
  VO_DICOM_FIELD(int, seriesNumber, SeriesNumber)
  // Not written: the description came from the series-description option, so the image
  // series writer leaves it alone.
  VO_DICOM_FIELD(bool, seriesDescriptionOverridden, SeriesDescriptionOverridden)
};

}  // namespace VoDicom
