/*
 * Maps the equipment module's eight text fields to their tags in one row table. Both Write and
 * Read walk that table through WriteElements and ReadElements, so adding an attribute takes one
 * new row. The default constructor sets only the manufacturer; the other texts start empty.
 */
#include "Dicom/EquipmentModule.h"

#include "Dicom/ModuleElements.h"

namespace VoDicom
{

namespace
{

// Rows are written and read in table order; each row pairs a tag with the member that holds its
// text.
ElementRow<EquipmentModule> const EquipmentElements[] = {
    TextRow(0x0008, 0x0070, &EquipmentModule::manufacturer),           // Manufacturer, LO
    TextRow(0x0008, 0x0080, &EquipmentModule::institutionName),        // InstitutionName, LO
    TextRow(0x0008, 0x1010, &EquipmentModule::stationName),            // StationName, SH
    TextRow(0x0008, 0x1090, &EquipmentModule::manufacturerModelName),  // LO
    TextRow(0x0018, 0x1000, &EquipmentModule::deviceSerialNumber),     // LO
    TextRow(0x0018, 0x1020, &EquipmentModule::softwareVersions),       // SoftwareVersions, LO
    TextRow(0x0040, 0x0242, &EquipmentModule::performedStationName),   // SH
    TextRow(0x0040, 0x0243, &EquipmentModule::performedLocation),      // SH
};

}  // namespace

EquipmentModule::EquipmentModule() : manufacturer("DRAV IMAGING WORKS") {}

EquipmentModule::EquipmentModule(std::string const& maker) : manufacturer(maker) {}

boost::shared_ptr<Module> EquipmentModule::Clone() const
{
  // Clone copies every field, so the clone starts with the same texts as this module.
  return boost::shared_ptr<Module>(new EquipmentModule(*this));
}

void EquipmentModule::Write(DataSet const& dataSet) const
{
  WriteElements(dataSet, *this, EquipmentElements);
}

void EquipmentModule::Read(DataSet const& dataSet)
{
  ReadElements(dataSet, *this, EquipmentElements);
}

}  // namespace VoDicom
