/*
 * Applies the value rules that every string insert passes through. UpdateValue rewrites series
 * descriptions and scanning sequences, and UpdateDependencies reacts to a study ID or series
 * number; only after both does OnInsert store the rewritten value. When a study ID or series
 * number arrives while its partner is already stored, InsertIdentifiers gets matching series and
 * study UIDs from the UID manager and inserts both.
 */
#include "Dicom/DataSetInterface.h"

#include "Dicom/UIDManager.h"
#include "Dicom/ValueFormat.h"

namespace VoDicom
{

std::string const DataSetInterface::NonDiagnosticText = "NOT DIAGNOSTIC:";
std::string const DataSetInterface::ResearchQualificationText = "RM";

namespace
{

unsigned short const IdentityGroup = 0x0020;
unsigned short const StudyIdElement = 0x0010;
unsigned short const SeriesNumberElement = 0x0011;
unsigned short const StudyUidElement = 0x000D;
unsigned short const SeriesUidElement = 0x000E;
// The series description is one LO value.
std::size_t const SeriesDescriptionLength = 64;

}  // namespace

DataSetInterface::~DataSetInterface() = default;

bool DataSetInterface::Insert(unsigned short group, unsigned short element,
                              std::string const& value, InsertPolicy policy) const
{
  std::string const updated = UpdateValue(group, element, value);
  // This runs before OnInsert, so the UIDs are inserted before the study ID or series number
  // itself is stored. It gets the original value, which for group 0020 is the same as the
  // rewritten one.
  UpdateDependencies(group, element, value);
  return OnInsert(group, element, updated, policy);
}

bool DataSetInterface::Insert(unsigned short group, unsigned short element, VRType vr,
                              std::string const& value, InsertPolicy policy) const
{
  std::string const updated = UpdateValue(group, element, value);
  UpdateDependencies(group, element, value);
  return OnInsert(group, element, vr, updated, policy);
}

std::string DataSetInterface::UpdateValue(unsigned short group, unsigned short element,
                                          std::string const& value)
{
  // (0008,103E) series description: a prefix test. The element is one LO value, so a
  // description that the prefix makes longer than 64 characters loses its end.
  if (group == 0x0008 && element == 0x103E)
  {
    // Example: "Head scan" becomes "NOT DIAGNOSTIC: Head scan". A value that already starts with
    // the prefix is kept, so repeated inserts do not stack it.
    std::string const marked = value.compare(0, NonDiagnosticText.size(), NonDiagnosticText) == 0
                                   ? value
                                   : NonDiagnosticText + " " + value;
    return marked.substr(0, SeriesDescriptionLength);
  }
  // (0018,0020) scanning sequence: a substring test.
  if (group == 0x0018 && element == 0x0020)
  {
    if (value.find(ResearchQualificationText) != std::string::npos)
    {
      return value;
    }
    // Example: "SE" becomes "RM\SE", with a backslash separating the two values.
    return ResearchQualificationText + "\\" + value;
  }
  return value;
}

void DataSetInterface::UpdateDependencies(unsigned short group, unsigned short element,
                                          std::string const& value) const
{
  if (group != IdentityGroup)
  {
    return;
  }
  if (element == StudyIdElement)
  {
    OnStudyUpdate(Cast<int>(value));
  }
  else if (element == SeriesNumberElement)
  {
    OnSeriesUpdate(Cast<int>(value));
  }
}

void DataSetInterface::OnStudyUpdate(int study) const
{
  std::string text;
  // Nothing happens while no series number is stored, or while the stored one is empty.
  if (!Get(text, IdentityGroup, SeriesNumberElement) || text.empty())
  {
    return;
  }
  InsertIdentifiers(study, Cast<int>(text));
}

void DataSetInterface::OnSeriesUpdate(int series) const
{
  std::string text;
  if (!Get(text, IdentityGroup, StudyIdElement) || text.empty())
  {
    return;
  }
  InsertIdentifiers(Cast<int>(text), series);
}

void DataSetInterface::InsertIdentifiers(int study, int series) const
{
  UIDManager& manager = UIDManager::Instance();
  std::string const seriesUid = manager.SeriesUID(study, series);
  std::string const studyUid = manager.StudyUID(study);
  // These inserts pass through Insert again, but 000E and 000D are neither study ID nor series
  // number, so they start no further updates.
  Insert(IdentityGroup, SeriesUidElement, seriesUid, InsertPolicy::Always);
  Insert(IdentityGroup, StudyUidElement, studyUid, InsertPolicy::Always);
}

}  // namespace VoDicom
