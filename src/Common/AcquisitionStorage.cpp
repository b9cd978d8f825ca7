// The storage metadata document in XML. The concrete storages register their own archive
// forms; this unit only reads and writes the pointer to the abstract base.
#include "Common/AcquisitionStorage.h"

#include <sstream>

#include "System/Serialization/XmlInputArchive.h"
#include <boost/archive/xml_oarchive.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/shared_ptr.hpp>

#include "System/Serialization/LoadBound.h"
#include "System/Serialization/PendingLoads.h"
#include "System/Serialization/SerializerBase.h"
#include "System/Serialization/XmlNesting.h"

namespace VoRecon
{

namespace
{
char const* const DocumentItem = "AcquisitionStorage";
}  // namespace

AcquisitionStorage::~AcquisitionStorage() {}

std::string AcquisitionStorage::WriteDocument(boost::shared_ptr<AcquisitionStorage> const& storage)
{
  std::ostringstream stream;
  {
    boost::archive::xml_oarchive archive(stream);
    archive << boost::serialization::make_nvp(DocumentItem, storage);
  }
  return stream.str();
}

boost::shared_ptr<AcquisitionStorage> AcquisitionStorage::ReadDocument(std::string const& text)
{
  // The input archive reads the closing archive line in its destructor, where a failure would
  // end the process: the document is given a well-formed end first.
  boost::shared_ptr<AcquisitionStorage> storage;
  VoSystem::ReadNested(VoSystem::SerializerDetail::WithClosingRootTag(text, DocumentItem),
                       [&](std::string const& document, VoSystem::XmlNesting const& nesting)
                       {
                         std::istringstream stream(document);
                         VoSystem::XmlInputArchive archive(stream);
                         VoSystem::LoadBound::Set(archive, text.size());
                         {
                           VoSystem::PendingLoads::Scope const pending(storage);
                           archive >> boost::serialization::make_nvp(DocumentItem, storage);
                         }
                         nesting.Check();
                         VoSystem::RequireClosingTag(stream, document);
                       });
  return storage;
}

AcquisitionArchive::~AcquisitionArchive() {}

}  // namespace VoRecon
