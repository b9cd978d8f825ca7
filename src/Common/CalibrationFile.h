// The exam data of a calibration file (HDF5): the group and value names that every kind of
// calibration file shares, and the stored form of slice corners.
#pragma once

#include <string>
#include <vector>

#include "Common/ExamData.h"
#include "Common/SliceCorners.h"

namespace VoRecon
{

// Every kind writes "PatientEntry", "PatientPosition" and "Landmark" in group "Header" and
// matches a file to a scan by them. Abstract: each kind supplies CheckMatch.
class CalibrationFile : public ExamData
{
public:
  explicit CalibrationFile(ExamDataStorageInfo const& storageInfo);
  ~CalibrationFile() override;

  // Names of groups and values.
  static std::string const HeaderGroup;
  static std::string const InfoGroup;
  static std::string const DataGroup;
  static std::string const ExamTag;
  static std::string const CoilIDTag;
  static std::string const ChannelsTag;
  static std::string const SlicesTag;
  static std::string const XResTag;
  static std::string const YResTag;
  static std::string const CalibrationTypeTag;
  static std::string const PatientEntryTag;
  static std::string const PatientPositionTag;
  static std::string const ScanCenterTag;
  static std::string const LandmarkTag;
  static std::string const FirstSliceCornerPointsTag;
  static std::string const LastSliceCornerPointsTag;

  // The 9 stored floats (millimetres): upper-left x, y, z, upper-right x, y, z, lower-left
  // x, y, z.
  static std::vector<float> ConvertCornerPoints(SliceCorners const& corners);
  // The corners from the first 9 floats; fewer throw the recon exception.
  static SliceCorners ConvertCornerPoints(std::vector<float> const& points);
};

}  // namespace VoRecon
