// The archive documents and the archive forms of the archive header and the system identity,
// instantiated here once for the XML and binary archives: archive instantiations are slow to
// compile, keep them in this file.
#include "Common/ArchiveDocuments.h"

#include <sstream>

#include <boost/archive/archive_exception.hpp>
#include <boost/archive/basic_archive.hpp>
#include "System/Serialization/BinaryInputArchive.h"
#include <boost/archive/binary_oarchive.hpp>
#include "System/Serialization/XmlInputArchive.h"
#include <boost/archive/xml_oarchive.hpp>
#include <boost/date_time/posix_time/time_serialize.hpp>
#include <boost/pointer_cast.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/shared_ptr.hpp>
#include <boost/serialization/string.hpp>

#include "Common/AcquisitionStorage.h"
#include "Common/ArchiveHeader.h"
#include "Common/DownloadData.h"
#include "Common/ReconException.h"
#include "Common/SystemID.h"
#include "System/Serialization/PathSerialization.h"
#include "System/Serialization/PendingLoads.h"
#include "System/Serialization/XmlNesting.h"
#include "System/Utilities/CodeLocation.h"

namespace VoRecon
{

namespace
{

// The serialization library reads documents of any class version; a version newer than the
// class knows would be read wrongly.
void RefuseNewerVersion(unsigned int version, unsigned int known, char const* className)
{
  if (version > known)
  {
    throw boost::archive::archive_exception(
        boost::archive::archive_exception::unsupported_class_version, className);
  }
}

}  // namespace

template <class Archive>
void SystemID::serialize(Archive& archive, unsigned int version)
{
  using boost::serialization::make_nvp;
  RefuseNewerVersion(version, 1, "VoRecon::SystemID");
  archive& make_nvp("HospitalName", myHospitalName);
  archive& make_nvp("SuiteID", mySuiteID);
  archive& make_nvp("HostID", myHostID);
  archive& make_nvp("UID", myUID);
  archive& make_nvp("SoftwareLabel", mySoftwareLabel);
  // Version 0 documents end here and leave the type as it is.
  if (version == 1)
  {
    archive& make_nvp("IcnType", myIcnType);
  }
}

template <class Archive>
void ArchiveHeader::serialize(Archive& archive, unsigned int version)
{
  VoSystem::PendingLoads::OwnLoad const ownLoad(this);
  using boost::serialization::make_nvp;
  RefuseNewerVersion(version, 0, "VoRecon::ArchiveHeader");
  archive& make_nvp("ArchiveType", myArchiveType);
  archive& make_nvp("StudyUID", myStudyUID);
  archive& make_nvp("ExamNumber", myExamNumber);
  archive& make_nvp("SeriesNumber", mySeriesNumber);
  archive& make_nvp("SequenceNumber", mySequenceNumber);
  archive& make_nvp("ScanType", myScanType);
  archive& make_nvp("DateTime", myDateTime);
  archive& make_nvp("DateTimeLocalOffset", myDateTimeLocalOffset);
  archive& make_nvp("ReconName", myReconName);
  archive& make_nvp("ReconPath", myReconPath);
  archive& make_nvp("SystemID", mySystemIdentity);
}

#define VO_ARCHIVE_HEADER_INSTANTIATE(Archive)                        \
  template void SystemID::serialize<Archive>(Archive&, unsigned int); \
  template void ArchiveHeader::serialize<Archive>(Archive&, unsigned int);

VO_ARCHIVE_HEADER_INSTANTIATE(boost::archive::xml_oarchive)
VO_ARCHIVE_HEADER_INSTANTIATE(VoSystem::XmlInputArchive)
VO_ARCHIVE_HEADER_INSTANTIATE(boost::archive::binary_oarchive)
VO_ARCHIVE_HEADER_INSTANTIATE(VoSystem::BinaryInputArchive)
#undef VO_ARCHIVE_HEADER_INSTANTIATE

namespace ArchiveDocuments
{

char const* const HeaderRoot = "Header";
char const* const DownloadDataRoot = "DownloadData";
char const* const AcquisitionStorageRoot = "AcquisitionStorage";

namespace
{

template <class T>
std::string WriteDocument(char const* root, boost::shared_ptr<T const> const& object)
{
  // The archive tracks the object through a pointer to its non-const type.
  boost::shared_ptr<T> const pointer = boost::const_pointer_cast<T>(object);
  std::ostringstream stream;
  {
    boost::archive::xml_oarchive archive(stream);
    archive << boost::serialization::make_nvp(root, pointer);
  }  // the archive writes its closing line when it goes
  return stream.str();
}

// The document cut after its root element and closed again, so that texts with and without
// the closing line read alike: the input archive reads that line in its destructor, where a
// failure could not be reported.
std::string Closed(std::string const& text, char const* root)
{
  std::string const rootEnd = std::string("</") + root + ">";
  std::size_t const at = text.rfind(rootEnd);
  if (at == std::string::npos)
  {
    // Reading fails inside the archive, before its destructor runs.
    return text;
  }
  return text.substr(0, at + rootEnd.size()) + "\n</boost_serialization>\n";
}

template <class T>
boost::shared_ptr<T> ReadDocument(char const* root, std::string const& text)
{
  boost::shared_ptr<T> object;
  VoSystem::ReadNested(
      Closed(text, root),
      [&](std::string const& closed, VoSystem::XmlNesting const& nesting)
      {
        std::istringstream stream(closed);
        VoSystem::XmlInputArchive archive(stream);
        // Nor does it refuse documents of a newer library.
        if (archive.get_library_version() > boost::archive::BOOST_ARCHIVE_VERSION())
        {
          throw boost::archive::archive_exception(
              boost::archive::archive_exception::unsupported_version);
        }
        {
          VoSystem::PendingLoads::Scope const pending(object);
          archive >> boost::serialization::make_nvp(root, object);
        }
        nesting.Check();
        // The archive reads one more tag when it goes, and a stream that ends before that tag
        // does would make its destructor throw. A document whose elements used up the closing
        // line is refused here instead, while the destructor still skips that read.
        std::streampos const at = stream.tellg();
        if (at < 0 || closed.find('>', static_cast<std::size_t>(at)) == std::string::npos)
        {
          throw ReconException(VO_CODE_LOCATION,
                               "The %s document does not end after its root element.",
                               std::string(root), false);
        }
      });
  return object;
}

}  // namespace

std::string Write(boost::shared_ptr<ArchiveHeader const> const& header)
{
  return WriteDocument(HeaderRoot, header);
}

std::string Write(boost::shared_ptr<DownloadData const> const& downloadData)
{
  return WriteDocument(DownloadDataRoot, downloadData);
}

// The storage's document is the storage's own (it bounds what a damaged document may allocate).
std::string Write(boost::shared_ptr<AcquisitionStorage const> const& storage)
{
  return AcquisitionStorage::WriteDocument(boost::const_pointer_cast<AcquisitionStorage>(storage));
}

boost::shared_ptr<ArchiveHeader> ReadHeader(std::string const& text)
{
  return ReadDocument<ArchiveHeader>(HeaderRoot, text);
}

boost::shared_ptr<DownloadData> ReadDownloadData(std::string const& text)
{
  return ReadDocument<DownloadData>(DownloadDataRoot, text);
}

boost::shared_ptr<AcquisitionStorage> ReadAcquisitionStorage(std::string const& text)
{
  return AcquisitionStorage::ReadDocument(text);
}

}  // namespace ArchiveDocuments
}  // namespace VoRecon
