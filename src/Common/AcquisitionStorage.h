// The acquisition storage as a scan archive sees it: the abstract storage that the archive
// keeps as its storage metadata document, the document's text form, and the part of the
// archive that the storage reads back (the document and the segment entries).
#pragma once

#include <cstdint>
#include <string>

#include <boost/filesystem/path.hpp>
#include <boost/serialization/assume_abstract.hpp>
#include <boost/serialization/export.hpp>
#include <boost/shared_ptr.hpp>

namespace VoSystem
{
class ByteBuffer;
}

namespace VoRecon
{

// Abstract base of the concrete acquisition storages, which a document names by their export
// keys. It contributes no field of its own to a document.
class AcquisitionStorage
{
public:
  virtual ~AcquisitionStorage() = 0;

  // Writes and reads nothing.
  template <class Archive>
  void serialize(Archive&, unsigned int)
  {
  }

  // The storage metadata document: a complete XML archive whose single item
  // "AcquisitionStorage" holds the shared pointer to the storage.
  static std::string WriteDocument(boost::shared_ptr<AcquisitionStorage> const& storage);

  // The storage held by a document (empty when the document holds a null pointer). The
  // closing archive line is not required. A stored array or byte buffer larger than the
  // document is refused before anything is allocated; archive errors pass to the caller.
  static boost::shared_ptr<AcquisitionStorage> ReadDocument(std::string const& text);
};

// What the acquisition storage uses of the archive that holds a stream: the storage metadata
// document and the segment entries, each named by its segment file name below the
// acquisition root. The scan archive provides it. Reads and removals pass the underlying
// archive's errors to the caller; saves never throw from the archive itself: a failed save
// switches the archive off, which the writer sees in IsEnabled.
class AcquisitionArchive
{
public:
  virtual ~AcquisitionArchive();

  // Whether the archive takes saves; the saves of an archive that does not are skipped.
  virtual bool IsEnabled() const = 0;
  // Stores the bytes of a segment as a new entry.
  virtual void SaveAcquisitionSegment(void const* data, unsigned long size,
                                      boost::filesystem::path const& segment) = 0;
  // Stores the storage as the storage metadata document, replacing an existing one with
  // `replace`. An error while the storage itself is written passes to the caller.
  virtual void SaveAcquisitionStorage(boost::shared_ptr<AcquisitionStorage const> const& storage,
                                      bool replace) = 0;

  // The storage read from the storage metadata document.
  virtual boost::shared_ptr<AcquisitionStorage> LoadAcquisitionStorage() = 0;
  // Replaces the buffer's content by the bytes of a segment entry. An entry that declares
  // more than maximumBytes (the segment's size in the storage) is refused before anything is
  // allocated for it.
  virtual void LoadAcquisitionSegment(boost::filesystem::path const& segment,
                                      VoSystem::ByteBuffer& buffer, std::uint64_t maximumBytes) = 0;
  // Removes a segment entry.
  virtual void RemoveAcquisitionSegment(boost::filesystem::path const& segment) = 0;
};

}  // namespace VoRecon

BOOST_SERIALIZATION_ASSUME_ABSTRACT(VoRecon::AcquisitionStorage)
BOOST_CLASS_EXPORT_KEY2(VoRecon::AcquisitionStorage, "VoRecon::AcquisitionStorage")
