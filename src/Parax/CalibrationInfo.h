// The record that describes a Parax calibration: exam and coil, the patient set-up it was
// measured with, the sizes of its arrays, summary values and the corners of its first and last
// calibration slices.
#pragma once

#include <cstdint>
#include <memory>

#include "Common/SliceCorners.h"

namespace VoRecon
{
namespace Parax
{

// Each record owns its two corner objects: copies, assignments and the setters store fresh
// copies, and the getters hand out the record's own. The sizes start at -1, so a record that
// was never filled describes no array.
class CalibrationInfo
{
public:
  CalibrationInfo();
  CalibrationInfo(CalibrationInfo const& other);
  CalibrationInfo& operator=(CalibrationInfo const& other);
  ~CalibrationInfo();

  SliceCorners const& FirstSliceCornerPoints() const { return *firstSliceCorners; }
  SliceCorners const& LastSliceCornerPoints() const { return *lastSliceCorners; }
  void FirstSliceCornerPoints(SliceCorners const& corners);
  void LastSliceCornerPoints(SliceCorners const& corners);

private:
  std::unique_ptr<SliceCorners> firstSliceCorners;  // "FirstSliceCornerPoints"
  std::unique_ptr<SliceCorners> lastSliceCorners;   // "LastSliceCornerPoints"

public:
  std::uint32_t exam;            // "Exam"
  std::uint32_t coilId;          // "CoilID"
  std::int32_t patientPosition;  // "PatientPosition"
  std::int32_t patientEntry;     // "PatientEntry"
  std::int32_t calibrationType;  // "CalibrationType"
  std::int32_t xRes;             // "XRes"
  std::int32_t yRes;             // "YRes"
  std::int32_t channels;         // "Channels"
  std::int32_t slices;           // "Slices"
  float ratioMean;               // "RatioMean"
  float calibrationMax;          // "CalibrationMax"
  float calibrationMean;         // "CalibrationMean"
  float landmark;                // "Landmark"
  float scanCenter;              // "ScanCenter", millimetres
};

}  // namespace Parax
}  // namespace VoRecon
