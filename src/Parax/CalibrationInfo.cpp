/*
 * Holds a calibration record whose two slice corner sets live on the heap and are deep-copied by
 * copy construction and assignment, so copies never share corners. Counts and resolutions start at
 * -1, which Mismatch's positive test refuses.
 */
#include "Parax/CalibrationInfo.h"

namespace VoRecon
{
namespace Parax
{

// The -1 counts and resolutions mark a record not yet read.
CalibrationInfo::CalibrationInfo()
    : firstSliceCorners(new SliceCorners()),
      lastSliceCorners(new SliceCorners()),
      exam(0),
      coilId(0),
      patientPosition(0),
      patientEntry(0),
      calibrationType(0),
      xRes(-1),
      yRes(-1),
      channels(-1),
      slices(-1),
      ratioMean(0.0f),
      calibrationMax(0.0f),
      calibrationMean(0.0f),
      landmark(0.0f),
      scanCenter(0.0f)
{
}

// Each corner set is copied into a new object of its own rather than shared with other.
CalibrationInfo::CalibrationInfo(CalibrationInfo const& other)
    : firstSliceCorners(new SliceCorners(*other.firstSliceCorners)),
      lastSliceCorners(new SliceCorners(*other.lastSliceCorners)),
      exam(other.exam),
      coilId(other.coilId),
      patientPosition(other.patientPosition),
      patientEntry(other.patientEntry),
      calibrationType(other.calibrationType),
      xRes(other.xRes),
      yRes(other.yRes),
      channels(other.channels),
      slices(other.slices),
      ratioMean(other.ratioMean),
      calibrationMax(other.calibrationMax),
      calibrationMean(other.calibrationMean),
      landmark(other.landmark),
      scanCenter(other.scanCenter)
{
}

CalibrationInfo& CalibrationInfo::operator=(CalibrationInfo const& other)
{
  if (this == &other)
  {
    return *this;
  }
  exam = other.exam;
  coilId = other.coilId;
  patientPosition = other.patientPosition;
  patientEntry = other.patientEntry;
  calibrationType = other.calibrationType;
  xRes = other.xRes;
  yRes = other.yRes;
  channels = other.channels;
  slices = other.slices;
  ratioMean = other.ratioMean;
  calibrationMax = other.calibrationMax;
  calibrationMean = other.calibrationMean;
  landmark = other.landmark;
  scanCenter = other.scanCenter;
  // The setters copy the corners before releasing the old ones. An allocation failure throws after
  // the scalar fields have already been assigned.
  FirstSliceCornerPoints(*other.firstSliceCorners);
  LastSliceCornerPoints(*other.lastSliceCorners);
  return *this;
}

CalibrationInfo::~CalibrationInfo() {}

void CalibrationInfo::FirstSliceCornerPoints(SliceCorners const& corners)
{
  // The new copy is made before reset frees the old corners, so passing this record's own corners
  // works.
  firstSliceCorners.reset(new SliceCorners(corners));
}

void CalibrationInfo::LastSliceCornerPoints(SliceCorners const& corners)
{
  lastSliceCorners.reset(new SliceCorners(corners));
}

}  // namespace Parax
}  // namespace VoRecon
