// The XML archive forms of DataSource, FileSource and SourcedDataBase: the only place where
// they are compiled.
#include "System/Utilities/SourcedDataSerialization.h"

#include <cstdint>
#include <string>

#include "System/Serialization/XmlInputArchive.h"
#include <boost/archive/xml_oarchive.hpp>
#include <boost/serialization/shared_ptr.hpp>
#include <boost/serialization/string.hpp>

#include "System/Serialization/PathSerialization.h"

namespace VoSystem
{

// The same function writes and reads, so these three lines fix the element order of every
// document; swapping two of them makes documents already written load into the wrong fields. The
// version argument is ignored.
template <class Archive>
void DataSource::serialize(Archive& archive, unsigned int /*version*/)
{
  archive& boost::serialization::make_nvp("AlwaysCheckSource", myAlwaysCheckSource);
  archive& boost::serialization::make_nvp("CurrentRevision", myCurrentRevision);
  archive& boost::serialization::make_nvp("IsSerializable", myIsSerializable);
}

namespace
{

// The deletion duty of a file source is never taken from a document: a loaded source
// deletes its file only when the program itself built it with that duty for that very
// file. Otherwise an archive could name any file for deletion.
bool KeepsRemoveDuty(bool builtWithDuty, boost::filesystem::path const& builtPath, bool loadedDuty,
                     boost::filesystem::path const& loadedPath)
{
  // Example: a source built with the duty for file A that loads a document giving true for file A
  // keeps the duty. The same document giving file B drops it, and a source built without the duty
  // never gains one.
  return builtWithDuty && loadedDuty && builtPath == loadedPath;
}

}  // namespace

template <class Archive>
void FileSource::serialize(Archive& archive, unsigned int /*version*/)
{
  // Taken before anything is read, because loading overwrites both members; when saving, the two
  // copies are simply unused.
  bool const builtWithDuty = myRemoveFileOnDestruction;
  boost::filesystem::path const builtPath = myAbsoluteFilePath;
  // The write time travels as a fixed 64-bit integer, so the stored form does not depend on the
  // width of std::time_t; loading copies it back at the end.
  std::int64_t writeTime = static_cast<std::int64_t>(myLastFileWriteTime);

  // The base part comes first, under "DataSource", so a stored file source reads as the base
  // fields followed by its own.
  archive& boost::serialization::make_nvp("DataSource",
                                          boost::serialization::base_object<DataSource>(*this));
  archive& boost::serialization::make_nvp("PathKey", myPathKey);
  archive& boost::serialization::make_nvp("RelativeFilePath", myRelativeFilePath);
  archive& boost::serialization::make_nvp("AbsoluteFilePath", myAbsoluteFilePath);
  // On loading, this member first takes the document's value, which serves only as one input to
  // KeepsRemoveDuty below.
  archive& boost::serialization::make_nvp("RemoveFileOnDestruction", myRemoveFileOnDestruction);
  archive& boost::serialization::make_nvp("LastFileWriteTime", writeTime);

  // is_loading is a compile-time constant of the archive type, so the output instantiation never
  // runs this block.
  if (Archive::is_loading::value)
  {
    myLastFileWriteTime = static_cast<std::time_t>(writeTime);
    // The freshly loaded AbsoluteFilePath is compared, so a document that changes the path drops
    // the duty even when both flags are true.
    myRemoveFileOnDestruction =
        KeepsRemoveDuty(builtWithDuty, builtPath, myRemoveFileOnDestruction, myAbsoluteFilePath);
  }
}

// save and load must stay mirror images, with the same names, the same order and the same
// condition, or the elements fall out of step.
template <class Archive>
void SourcedDataBase::save(Archive& archive, unsigned int /*version*/) const
{
  archive << boost::serialization::make_nvp("CurrentRevision", myCurrentRevision);
  // The reader asks the same predicate of its own holder before reading, so the "DataSource"
  // element is expected only where this holder would write one.
  if (HasSerializableSource())
  {
    archive << boost::serialization::make_nvp("DataSource", mySource);
  }
  archive << boost::serialization::make_nvp("ReadOnce", myReadOnce);
}

template <class Archive>
void SourcedDataBase::load(Archive& archive, unsigned int /*version*/)
{
  archive >> boost::serialization::make_nvp("CurrentRevision", myCurrentRevision);
  if (HasSerializableSource())
  {
    // Loading replaces the holder's current source with the one in the document.
    archive >> boost::serialization::make_nvp("DataSource", mySource);
  }
  archive >> boost::serialization::make_nvp("ReadOnce", myReadOnce);
}

// Only these archive pairs are compiled: boost's XML output and the program's own XML input
// archive. Any other archive type fails to link, because the templates are defined only in this
// file.
template void DataSource::serialize(boost::archive::xml_oarchive&, unsigned int);
template void DataSource::serialize(VoSystem::XmlInputArchive&, unsigned int);
template void FileSource::serialize(boost::archive::xml_oarchive&, unsigned int);
template void FileSource::serialize(VoSystem::XmlInputArchive&, unsigned int);
// save exists only for output and load only for input, matching the direction in which the split
// member calls each one.
template void SourcedDataBase::save(boost::archive::xml_oarchive&, unsigned int) const;
template void SourcedDataBase::load(VoSystem::XmlInputArchive&, unsigned int);

// The body does nothing; calling it from elsewhere pulls this object file, and with it the export
// implementations below, into the link.
bool RegisterSourcedDataSerialization()
{
  return true;
}

}  // namespace VoSystem

// Pairs with the KEY2 declarations in the header; each class may be implemented in only one
// translation unit.
BOOST_CLASS_EXPORT_IMPLEMENT(VoSystem::DataSource)
BOOST_CLASS_EXPORT_IMPLEMENT(VoSystem::FileSource)
BOOST_CLASS_EXPORT_IMPLEMENT(VoSystem::SourcedDataBase)
