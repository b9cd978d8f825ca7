// The XML documents that an archive keeps as text entries: each is a complete XML archive
// whose one named root element holds a shared pointer to the object (the archive header,
// the download data, the acquisition storage description).
#pragma once

#include <string>

#include <boost/shared_ptr.hpp>

namespace VoRecon
{

class AcquisitionStorage;
class ArchiveHeader;
class DownloadData;

namespace ArchiveDocuments
{

// Root element names of the three documents.
extern char const* const HeaderRoot;              // "Header"
extern char const* const DownloadDataRoot;        // "DownloadData"
extern char const* const AcquisitionStorageRoot;  // "AcquisitionStorage"

// The complete document, closing line included. Errors of the serialization library pass.
std::string Write(boost::shared_ptr<ArchiveHeader const> const& header);
std::string Write(boost::shared_ptr<DownloadData const> const& downloadData);
std::string Write(boost::shared_ptr<AcquisitionStorage const> const& storage);

// The object read from a document, with or without its closing line; the concrete class of
// a polymorphic object is the one the document names. A document that cannot be read throws
// the serialization library's errors; one that holds no object gives an empty pointer.
boost::shared_ptr<ArchiveHeader> ReadHeader(std::string const& text);
boost::shared_ptr<DownloadData> ReadDownloadData(std::string const& text);
boost::shared_ptr<AcquisitionStorage> ReadAcquisitionStorage(std::string const& text);

}  // namespace ArchiveDocuments
}  // namespace VoRecon
