// The XML forms of the reference file and its source, their export keys, and the holder of a
// reference file in a VoSystem::Any: the only unit that compiles them.
#include "Epi/PhaseCorrectionReferenceFile.h"

#include "System/Serialization/XmlInputArchive.h"
#include <boost/archive/xml_oarchive.hpp>
#include <boost/serialization/base_object.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/utility.hpp>

#include "Arrays/ArrayArchive.h"
#include "System/Utilities/AnySerialization.h"
#include "System/Utilities/SourcedDataSerialization.h"

namespace VoRecon
{
namespace Epi
{

// One function both writes and reads, so the order of these calls is the element order of the XML.
// The version argument is ignored, so reordering or adding a field breaks reading of files already
// written.
template <class Archive>
void PhaseCorrectionReferenceFile::Source::serialize(Archive& archive, unsigned int /*version*/)
{
  // The base's fields come first, under their own element, ahead of the counts that ReadRefDotDat
  // and ReadRefDotH5 size and check their reads by.
  archive& boost::serialization::make_nvp(
      "FileSource", boost::serialization::base_object<VoSystem::FileSource>(*this));
  archive& boost::serialization::make_nvp("NumSlices", NumSlices);
  archive& boost::serialization::make_nvp("NumChannels", NumChannels);
  archive& boost::serialization::make_nvp("myAcquisitionYRes", myAcquisitionYRes);
}

// The stored extents Slices, Channels and YRes are what WritableOrZeros checks the restored
// coefficient arrays against before anything is written from them.
template <class Archive>
void PhaseCorrectionReferenceFile::serialize(Archive& archive, unsigned int /*version*/)
{
  // The written-slice marks and the pending file belong to one run and are not stored.
  archive& boost::serialization::make_nvp(
      "SourcedData",
      boost::serialization::base_object<VoSystem::SourcedData<PhaseCorrectionCoefficientsType>>(
          *this));
  archive& boost::serialization::make_nvp("StaticCorrectionCoefficients",
                                          StaticCorrectionCoefficients);
  // Initialized is restored with the arrays, so on a loaded object PrepareForStore does not resize
  // and zero the stored coefficients on the next store.
  archive& boost::serialization::make_nvp("Initialized", Initialized);
  archive& boost::serialization::make_nvp("Slices", Slices);
  archive& boost::serialization::make_nvp("Channels", Channels);
  archive& boost::serialization::make_nvp("YRes", YRes);
}

// The templates are defined only in this unit, so these four instantiations are the only archive
// types the rest of the program can link against: the Boost XML output archive and the project's
// XML input archive.
template void PhaseCorrectionReferenceFile::Source::serialize(boost::archive::xml_oarchive&,
                                                              unsigned int);
template void PhaseCorrectionReferenceFile::Source::serialize(VoSystem::XmlInputArchive&,
                                                              unsigned int);
template void PhaseCorrectionReferenceFile::serialize(boost::archive::xml_oarchive&, unsigned int);
template void PhaseCorrectionReferenceFile::serialize(VoSystem::XmlInputArchive&, unsigned int);

VO_ANY_HOLDER_REGISTRATION_FUNCTION(RegisterReferenceFileHolder)

}  // namespace Epi
}  // namespace VoRecon

// Export implementations register the classes with Boost.Serialization, so they can be saved and
// loaded through pointers to their bases.
BOOST_CLASS_EXPORT_IMPLEMENT(VoRecon::Epi::PhaseCorrectionReferenceFile)
BOOST_CLASS_EXPORT_IMPLEMENT(VoRecon::Epi::PhaseCorrectionReferenceFile::Source)
BOOST_CLASS_EXPORT_IMPLEMENT(VoSystem::SourcedData<VoRecon::Epi::PhaseCorrectionCoefficientsType>)

VO_ANY_HOLDER_EXPORT_XML(VoRecon::Epi::PhaseCorrectionReferenceFile,
                         "VoSystem::Any::Holder<VoRecon::Epi::PhaseCorrectionReferenceFile>")
