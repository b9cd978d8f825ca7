#include "Common/CalibrationFile.h"

#include "Common/ReconException.h"
#include "System/Utilities/CodeLocation.h"

namespace VoRecon
{

std::string const CalibrationFile::HeaderGroup = "Header";
std::string const CalibrationFile::InfoGroup = "Info";
std::string const CalibrationFile::DataGroup = "Data";
std::string const CalibrationFile::ExamTag = "Exam";
std::string const CalibrationFile::CoilIDTag = "CoilID";
std::string const CalibrationFile::ChannelsTag = "Channels";
std::string const CalibrationFile::SlicesTag = "Slices";
std::string const CalibrationFile::XResTag = "XRes";
std::string const CalibrationFile::YResTag = "YRes";
std::string const CalibrationFile::CalibrationTypeTag = "CalibrationType";
std::string const CalibrationFile::PatientEntryTag = "PatientEntry";
std::string const CalibrationFile::PatientPositionTag = "PatientPosition";
std::string const CalibrationFile::ScanCenterTag = "ScanCenter";
std::string const CalibrationFile::LandmarkTag = "Landmark";
std::string const CalibrationFile::FirstSliceCornerPointsTag = "FirstSliceCornerPoints";
std::string const CalibrationFile::LastSliceCornerPointsTag = "LastSliceCornerPoints";

CalibrationFile::CalibrationFile(ExamDataStorageInfo const& storageInfo) : ExamData(storageInfo) {}

CalibrationFile::~CalibrationFile() {}

std::vector<float> CalibrationFile::ConvertCornerPoints(SliceCorners const& corners)
{
  std::vector<float> values;
  values.reserve(9);
  for (Point3D const* point : {&corners.UL, &corners.UR, &corners.LL})
  {
    values.push_back(point->x);
    values.push_back(point->y);
    values.push_back(point->z);
  }
  return values;
}

SliceCorners CalibrationFile::ConvertCornerPoints(std::vector<float> const& values)
{
  if (values.size() < 9)
  {
    throw ReconException(VO_CODE_LOCATION,
                         "Stored corner points need 9 values (x, y, z of three corners); %s "
                         "were found.",
                         std::to_string(values.size()), false);
  }
  return SliceCorners(&values[0], &values[3], &values[6], Point3D::Units::Millimeters);
}

}  // namespace VoRecon
