// The XML and binary archive forms of the geometry records, instantiated here once for the
// four archive kinds (archive instantiations are slow to compile: keep them in this file).
#include "System/Serialization/BinaryInputArchive.h"
#include <boost/archive/binary_oarchive.hpp>
#include "System/Serialization/XmlInputArchive.h"
#include <boost/archive/xml_oarchive.hpp>
#include <boost/make_shared.hpp>
#include <boost/serialization/map.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/set.hpp>
#include <boost/serialization/shared_ptr.hpp>
#include <boost/serialization/utility.hpp>

#include "Common/Point3D.h"
#include "Common/ReconException.h"
#include "Common/SliceCorners.h"
#include "Common/SliceInfoTable.h"
#include "Common/SliceOrientation.h"

namespace VoRecon
{

template <class Archive>
void Point3D::serialize(Archive& archive, unsigned int /*version*/)
{
  VoSystem::PendingLoads::OwnLoad const ownLoad(this);
  // Millimetres in both directions: loading converts nothing.
  archive& boost::serialization::make_nvp("X", x);
  archive& boost::serialization::make_nvp("Y", y);
  archive& boost::serialization::make_nvp("Z", z);
}

template <class Archive>
void SliceCorners::serialize(Archive& archive, unsigned int /*version*/)
{
  VoSystem::PendingLoads::OwnLoad const ownLoad(this);
  archive& boost::serialization::make_nvp("UL", UL);
  archive& boost::serialization::make_nvp("UR", UR);
  archive& boost::serialization::make_nvp("LL", LL);
}

template <class Archive>
void SliceOrientation::serialize(Archive& archive, unsigned int /*version*/)
{
  VoSystem::PendingLoads::OwnLoad const ownLoad(this);
  // The enumerations travel as their integer values; the raw header values stay behind.
  archive& boost::serialization::make_nvp("TType", myTranspose);
  archive& boost::serialization::make_nvp("RType", myRotation);
}

template <class Archive>
void SliceInfoTable::SliceInfo::serialize(Archive& archive, unsigned int version)
{
  VoSystem::PendingLoads::OwnLoad const ownLoad(this);
  archive& boost::serialization::make_nvp("SliceInfoAcquisitionNumber", acquisitionNumber);
  archive& boost::serialization::make_nvp("SliceInfoSliceNumberInAcq", sliceNumberInAcq);
  archive& boost::serialization::make_nvp("SliceInfoGeometricSliceNumber", geometricSliceNumber);
  VoSystem::SerializePointer(archive, "SliceInfoSliceCorners", corners);
  VoSystem::SerializePointer(archive, "SliceInfoSliceOrientation", orientation);
  if (version >= 1)
  {
    archive& boost::serialization::make_nvp("SliceInfoAcquiredSliceCorners", acquiredCorners);
    VoSystem::SerializePointer(archive, "SliceInfoSliceShifts", shift);
    archive& boost::serialization::make_nvp("SliceInfoFrequencyAxisScale", frequencyAxisScale);
    archive& boost::serialization::make_nvp("SliceInfoPhaseAxisScale", phaseAxisScale);
    archive& boost::serialization::make_nvp("SliceInfoSliceAxisScale", sliceAxisScale);
  }
  if (Archive::is_loading::value)
  {
    // Every lookup hands out references to these objects: a damaged archive without them
    // is refused here rather than followed into a null pointer later.
    if (!corners || !orientation || (version >= 1 && !shift))
    {
      throw VoSystem::CommonExceptionBaseT<ReconExceptionInfo>(
          VO_CODE_LOCATION,
          "Slice table entry of acquisition [%u], slice [%u] is missing its corners, orientation "
          "or shift.",
          acquisitionNumber, sliceNumberInAcq, false);
    }
    if (version == 0)
    {
      // Tables written before shifts and scales were kept: the slice was acquired as
      // prescribed.
      acquiredCorners = *corners;
      shift = boost::make_shared<Point3D>(0.0f, 0.0f, 0.0f, Point3D::Units::Millimeters);
      frequencyAxisScale = 1.0f;
      phaseAxisScale = 1.0f;
      sliceAxisScale = 1.0f;
    }
  }
}

template <class Archive>
void SliceInfoTable::serialize(Archive& archive, unsigned int /*version*/)
{
  archive& boost::serialization::make_nvp("GeometricSliceMappings", myGeometricMapping);
  archive& boost::serialization::make_nvp("AcquisitionMappings", myAcquisitionMapping);
  archive& boost::serialization::make_nvp("GeometricSlices", myGeometricSlices);
  archive& boost::serialization::make_nvp("AcquiredSlices", myAcquiredSlices);
  if (Archive::is_loading::value)
  {
    // Validation and the lookups rely on every listed acquisition holding a slice.
    for (AcquisitionMapping::const_iterator acquisition = myAcquisitionMapping.begin();
         acquisition != myAcquisitionMapping.end(); ++acquisition)
    {
      if (acquisition->second.empty())
      {
        throw VoSystem::CommonExceptionBaseT<ReconExceptionInfo>(
            VO_CODE_LOCATION, "Slice table acquisition [%u] holds no slices.", acquisition->first,
            false);
      }
    }
  }
}

#define VO_GEOMETRY_INSTANTIATE(Archive)                                               \
  template void Point3D::serialize<Archive>(Archive&, unsigned int);                   \
  template void SliceCorners::serialize<Archive>(Archive&, unsigned int);              \
  template void SliceOrientation::serialize<Archive>(Archive&, unsigned int);          \
  template void SliceInfoTable::SliceInfo::serialize<Archive>(Archive&, unsigned int); \
  template void SliceInfoTable::serialize<Archive>(Archive&, unsigned int);

VO_GEOMETRY_INSTANTIATE(boost::archive::xml_oarchive)
VO_GEOMETRY_INSTANTIATE(VoSystem::XmlInputArchive)
VO_GEOMETRY_INSTANTIATE(boost::archive::binary_oarchive)
VO_GEOMETRY_INSTANTIATE(VoSystem::BinaryInputArchive)
#undef VO_GEOMETRY_INSTANTIATE

}  // namespace VoRecon

BOOST_CLASS_EXPORT_IMPLEMENT(VoRecon::SliceInfoTable)
