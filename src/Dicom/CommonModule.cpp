/*
 * Builds the SOP common module: every construction, copy or assignment draws a fresh SOP instance
 * UID and keeps only the class UID, and Write and Read move both UIDs through one tag table.
 */
#include "Dicom/CommonModule.h"

#include "Dicom/ModuleElements.h"
#include "Dicom/UID.h"

namespace VoDicom
{

namespace
{

// Shared by Write and Read; each row ties a tag to a string member.
ElementRow<CommonModule> const CommonElements[] = {
    TextRow(0x0008, 0x0016, &CommonModule::sopClassUid),     // SOPClassUID, UI
    TextRow(0x0008, 0x0018, &CommonModule::sopInstanceUid),  // SOPInstanceUID, UI
};

}  // namespace

CommonModule::CommonModule() : sopInstanceUid(UID::Create(UID::Type::Instance)) {}

CommonModule::CommonModule(std::string const& classUid)
    : sopClassUid(classUid), sopInstanceUid(UID::Create(UID::Type::Instance))
{
}

CommonModule::CommonModule(CommonModule const& other)
    : Module(), sopClassUid(other.sopClassUid), sopInstanceUid(UID::Create(UID::Type::Instance))
{
}

CommonModule& CommonModule::operator=(CommonModule const& other)
{
  if (this != &other)
  {
    sopClassUid = other.sopClassUid;
    // Assignment also makes a new instance, so a fresh UID replaces the old one and SetDirty flags
    // the change.
    sopInstanceUid = UID::Create(UID::Type::Instance);
    SetDirty();
  }
  return *this;
}

boost::shared_ptr<Module> CommonModule::Clone() const
{
  return boost::shared_ptr<Module>(new CommonModule(*this));
}

void CommonModule::Write(DataSet const& dataSet) const
{
  WriteElements(dataSet, *this, CommonElements);
  // Added after the table rows, with InsertPolicy::Always; Read does not read it back.
  dataSet.Insert<std::string>(0x0008, 0x0005, std::string("ISO_IR 100"), InsertPolicy::Always);
}

void CommonModule::Read(DataSet const& dataSet)
{
  ReadElements(dataSet, *this, CommonElements);
}

}  // namespace VoDicom
