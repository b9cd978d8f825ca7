// The scan-geometry table of one reconstruction: every acquired slice with its geometric
// slice number, corners, orientation, shift and scales.
#pragma once

#include <map>
#include <set>
#include <utility>

#include <boost/serialization/access.hpp>
#include <boost/serialization/export.hpp>
#include <boost/serialization/version.hpp>
#include <boost/shared_ptr.hpp>

#include "System/Serialization/PendingLoads.h"
#include "Common/Point3D.h"
#include "Common/SliceCorners.h"
#include "Common/SliceOrientation.h"

namespace VoSystem
{
class CodeLocation;
}

namespace VoRecon
{

// Acquired slices are entered per (acquisition, slice in acquisition) with AddSlice, checked
// once with Validate and then only read, possibly from several threads at once: no const
// operation changes anything. Lookups that find nothing raise the reconstruction exception
// naming the number asked for. The corner, orientation and shift objects are shared with
// the caller of AddSlice and with every copy of the table, and never changed by it.
class SliceInfoTable
{
public:
  // One acquired slice.
  struct SliceInfo
  {
    SliceInfo();
    // The acquired corners are the prescribed ones, shifted and then scaled about their
    // centre when IsShiftAndScaleEnabled(); computed once, here.
    SliceInfo(unsigned int acquisitionNumber, unsigned int sliceNumberInAcq,
              unsigned int geometricSliceNumber,
              boost::shared_ptr<VoRecon::SliceCorners> const& corners,
              boost::shared_ptr<VoRecon::SliceOrientation> const& orientation,
              boost::shared_ptr<Point3D> const& shift, float frequencyAxisScale,
              float phaseAxisScale, float sliceAxisScale);

    // True when the shift is not the origin or a scale differs from 1 (a NaN scale too).
    bool IsShiftAndScaleEnabled() const;

    unsigned int acquisitionNumber;
    unsigned int sliceNumberInAcq;
    unsigned int geometricSliceNumber;
    boost::shared_ptr<VoRecon::SliceCorners> corners;
    boost::shared_ptr<VoRecon::SliceOrientation> orientation;
    VoRecon::SliceCorners acquiredCorners;
    boost::shared_ptr<Point3D> shift;
    float frequencyAxisScale;
    float phaseAxisScale;
    float sliceAxisScale;

  private:
    friend class boost::serialization::access;

    // Version 1 carries all ten fields; version 0 only the first five.
    template <class Archive>
    void serialize(Archive& archive, unsigned int version);
  };

  // (acquisition number, slice number in acquisition)
  typedef std::pair<unsigned int, unsigned int> AcquiredSlice;

  SliceInfoTable();
  SliceInfoTable(SliceInfoTable const& other) = default;
  SliceInfoTable& operator=(SliceInfoTable const& other) = default;
  virtual ~SliceInfoTable() = default;

  // Adds one acquired slice. The three pointers must not be empty. A slice number already
  // present in the acquisition is refused and leaves the table unchanged.
  void AddSlice(unsigned int acquisitionNumber, unsigned int sliceNumberInAcq,
                unsigned int geometricSliceNumber,
                boost::shared_ptr<VoRecon::SliceCorners> const& corners,
                boost::shared_ptr<VoRecon::SliceOrientation> const& orientation,
                boost::shared_ptr<Point3D> const& shift, float frequencyAxisScale,
                float phaseAxisScale, float sliceAxisScale);

  // Geometric slice numbers, acquisition numbers and the slice numbers of every
  // acquisition must each run from 0 without gaps.
  void Validate() const;

  // Counts.
  unsigned int SliceCount() const;
  unsigned int SliceCount(unsigned int acquisitionNumber) const;
  unsigned int AcquisitionCount() const;
  unsigned int GeometricSliceLocations() const;

  // Lookups by acquisition number and slice number in acquisition.
  unsigned int GeometricSliceNumber(unsigned int acquisitionNumber,
                                    unsigned int sliceNumberInAcq) const;
  VoRecon::SliceCorners const& SliceCorners(unsigned int acquisitionNumber,
                                            unsigned int sliceNumberInAcq) const;
  // The acquired corners when they differ from the prescribed ones, else the prescribed.
  VoRecon::SliceCorners const& AcquiredSliceCorners(unsigned int acquisitionNumber,
                                                    unsigned int sliceNumberInAcq) const;
  VoRecon::SliceOrientation const& SliceOrientation(unsigned int acquisitionNumber,
                                                    unsigned int sliceNumberInAcq) const;
  Point3D const& SliceShifts(unsigned int acquisitionNumber, unsigned int sliceNumberInAcq) const;
  float FrequencyAxisScale(unsigned int acquisitionNumber, unsigned int sliceNumberInAcq) const;
  float PhaseAxisScale(unsigned int acquisitionNumber, unsigned int sliceNumberInAcq) const;
  float SliceAxisScale(unsigned int acquisitionNumber, unsigned int sliceNumberInAcq) const;

  // Lookups by geometric slice number: the first acquired slice added for it.
  AcquiredSlice AcquiredSliceInfo(unsigned int geometricSlice) const;
  // The first acquired slice of that acquisition for the geometric slice, else as above.
  AcquiredSlice AcquiredSliceInfo(unsigned int geometricSlice,
                                  unsigned int acquisitionNumber) const;
  VoRecon::SliceCorners const& SliceCorners(unsigned int geometricSlice) const;
  VoRecon::SliceCorners const& AcquiredSliceCorners(unsigned int geometricSlice) const;
  VoRecon::SliceOrientation const& SliceOrientation(unsigned int geometricSlice) const;
  Point3D const& SliceShifts(unsigned int geometricSlice) const;
  float FrequencyAxisScale(unsigned int geometricSlice) const;
  float PhaseAxisScale(unsigned int geometricSlice) const;
  float SliceAxisScale(unsigned int geometricSlice) const;

  // Geometric slice 0.
  VoRecon::SliceCorners const& FirstSliceCorners() const;
  VoRecon::SliceCorners const& FirstAcquiredSliceCorners() const;
  Point3D const& FirstSliceShifts() const;
  float FirstFrequencyAxisScale() const;
  float FirstPhaseAxisScale() const;
  float FirstSliceAxisScale() const;
  // Geometric slice GeometricSliceLocations() - 1 (unsigned arithmetic).
  VoRecon::SliceCorners const& LastSliceCorners() const;
  VoRecon::SliceCorners const& LastAcquiredSliceCorners() const;

  // The geometric slice of the n-th acquired slice, counted acquisition by acquisition.
  unsigned int GeometricSliceNumber(unsigned int acquiredSliceIndex) const;
  // The smallest and largest geometric slice number of an acquisition's slices.
  unsigned int FirstGeometricSlice(unsigned int acquisitionNumber) const;
  unsigned int LastGeometricSlice(unsigned int acquisitionNumber) const;
  std::set<unsigned int> const& AcquiredSliceNumbersInAcq(unsigned int acquisitionNumber) const;

private:
  friend class boost::serialization::access;

  typedef std::multimap<unsigned int, SliceInfo> GeometricMapping;
  typedef std::map<unsigned int, std::map<unsigned int, SliceInfo>> AcquisitionMapping;
  typedef std::set<unsigned int> GeometricSlices;
  typedef std::map<unsigned int, std::set<unsigned int>> AcquiredSlices;

  // The slice (a, s) of the acquisition mapping; absentAcquisition is the message for an
  // unknown acquisition, with a as its argument.
  SliceInfo const& Find(VoSystem::CodeLocation const& location, char const* absentAcquisition,
                        unsigned int acquisitionNumber, unsigned int sliceNumberInAcq) const;

  // Defined and instantiated for the XML and binary archives in GeometryArchive.cpp.
  template <class Archive>
  void serialize(Archive& archive, unsigned int version);

  GeometricMapping myGeometricMapping;
  AcquisitionMapping myAcquisitionMapping;
  GeometricSlices myGeometricSlices;
  AcquiredSlices myAcquiredSlices;
};

// Its entries are read through pointers.
VO_OWN_LOAD_ENDS_ON_FAILURE(SliceInfoTable::SliceInfo)

}  // namespace VoRecon

BOOST_CLASS_VERSION(VoRecon::SliceInfoTable::SliceInfo, 1)
BOOST_CLASS_EXPORT_KEY2(VoRecon::SliceInfoTable, "VoRecon::SliceInfoTable")
