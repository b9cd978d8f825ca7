// The general equipment module: manufacturer, institution, station, model, serial number,
// software versions and the performed station and location.
#pragma once

#include <string>

#include "Dicom/Module.h"

namespace VoDicom
{

class EquipmentModule : public Module
{
public:
  // Manufacturer "DRAV IMAGING WORKS".
  EquipmentModule();
  explicit EquipmentModule(std::string const& manufacturer);

  boost::shared_ptr<Module> Clone() const override;
  void Write(DataSet const& dataSet) const override;
  void Read(DataSet const& dataSet) override;

  VO_DICOM_FIELD(std::string, manufacturer, Manufacturer)
  VO_DICOM_FIELD(std::string, institutionName, InstitutionName)
  VO_DICOM_FIELD(std::string, stationName, StationName)
  VO_DICOM_FIELD(std::string, manufacturerModelName, ManufacturerModelName)
  VO_DICOM_FIELD(std::string, deviceSerialNumber, DeviceSerialNumber)
  VO_DICOM_FIELD(std::string, softwareVersions, SoftwareVersions)
  VO_DICOM_FIELD(std::string, performedStationName, PerformedStationName)
  VO_DICOM_FIELD(std::string, performedLocation, PerformedLocation)
};

}  // namespace VoDicom
