// The exam data of a calibration file (HDF5): the group and dataset names of the header that
// every calibration file shares, and the stored form of slice corners (nine floats).
#pragma once

#include <string>
#include <vector>

#include "Common/ExamData.h"
#include "Common/SliceCorners.h"

namespace VoRecon
{

class CalibrationFile : public ExamData
{
public:
  explicit CalibrationFile(ExamDataStorageInfo const& storageInfo);
  ~CalibrationFile() override;

  // Groups: "Header" at the file root (the values a file is matched to a scan by), and
  // "Info" and "Data" below the group named by the calibration type.
  static std::string const HeaderGroup;
  static std::string const InfoGroup;
  static std::string const DataGroup;
  // Datasets, one value each.
  static std::string const ExamTag;                    // unsigned 32-bit
  static std::string const CoilIDTag;                  // unsigned 32-bit
  static std::string const ChannelsTag;                // signed 32-bit
  static std::string const SlicesTag;                  // signed 32-bit
  static std::string const XResTag;                    // signed 32-bit
  static std::string const YResTag;                    // signed 32-bit
  static std::string const CalibrationTypeTag;         // signed 32-bit
  static std::string const PatientEntryTag;            // signed 32-bit
  static std::string const PatientPositionTag;         // signed 32-bit
  static std::string const ScanCenterTag;              // 32-bit float
  static std::string const LandmarkTag;                // 32-bit float
  static std::string const FirstSliceCornerPointsTag;  // 9 floats
  static std::string const LastSliceCornerPointsTag;   // 9 floats

  // The most receive channels a calibration read from a file may hold: no scan has more (the
  // control source refuses a raw header that gives more), and the arrays made from a
  // calibration for a scan grow with its channel count.
  static constexpr int MaximumChannels = 256;

  // Upper-left x, y, z, upper-right x, y, z, lower-left x, y, z, in millimetres.
  static std::vector<float> ConvertCornerPoints(SliceCorners const& corners);
  // The corners from the first nine of those floats; fewer than nine are refused.
  static SliceCorners ConvertCornerPoints(std::vector<float> const& values);
};

}  // namespace VoRecon
