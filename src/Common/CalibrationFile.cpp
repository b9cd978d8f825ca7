/*
 * Defines the fixed group and dataset names that calibration files share, and converts slice
 * corners to and from their stored form of nine floats. Both conversions use the same order, so a
 * round trip gives the corners back.
 */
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

// All storage handling belongs to the ExamData base; this class adds only names and conversions.
CalibrationFile::CalibrationFile(ExamDataStorageInfo const& storageInfo) : ExamData(storageInfo) {}

CalibrationFile::~CalibrationFile() {}

std::vector<float> CalibrationFile::ConvertCornerPoints(SliceCorners const& corners)
{
  return {corners.UL.x, corners.UL.y, corners.UL.z, corners.UR.x, corners.UR.y,
          corners.UR.z, corners.LL.x, corners.LL.y, corners.LL.z};
}

SliceCorners CalibrationFile::ConvertCornerPoints(std::vector<float> const& points)
{
  // Only the first nine values are used: eight stored floats throw with "8 were found", while ten
  // are accepted and the tenth is ignored.
  if (points.size() < 9)
  {
    throw ReconException(VO_CODE_LOCATION,
                         "Slice corners need 9 stored corner coordinates, %u were found.",
                         static_cast<unsigned int>(points.size()), false);
  }
  // Each corner takes three consecutive floats from indexes 0, 3 and 6, which matches the order
  // the other overload writes.
  return SliceCorners(&points[0], &points[3], &points[6], Point3D::Units::Millimeters);
}

}  // namespace VoRecon
