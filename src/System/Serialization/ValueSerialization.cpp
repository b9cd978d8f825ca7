// The XML and binary archive forms of the small value types (byte buffers, formatted
// strings, filesystem paths) and their export registrations: the only unit where they are
// compiled.
#include "System/Serialization/PathSerialization.h"
#include "System/Utilities/ByteBuffer.h"
#include "System/Utilities/FormattedString.h"

#include "System/Exceptions/CommonExceptionBaseT.h"
#include "System/Serialization/LoadBound.h"
#include "System/Utilities/CodeLocation.h"

#include "System/Serialization/BinaryInputArchive.h"
#include <boost/archive/binary_oarchive.hpp>
#include "System/Serialization/XmlInputArchive.h"
#include <boost/archive/xml_oarchive.hpp>
#include <boost/numeric/conversion/cast.hpp>
#include <boost/serialization/binary_object.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/string.hpp>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace VoSystem
{

namespace
{

// A byte buffer larger than this is refused before anything is allocated: a corrupt size
// would otherwise ask for any amount of memory.
constexpr unsigned long MaximumBufferBytes = 1UL << 34;
// Binary data above this size is read in pieces first, so that a size larger than what the
// archive holds fails at the archive's end rather than after allocating the whole size.
constexpr unsigned long PieceBytes = 1UL << 24;

void CheckBufferSize(unsigned long size)
{
  if (size > MaximumBufferBytes)
  {
    throw CommonExceptionBaseT<DefaultExceptionInfo>(
        VO_CODE_LOCATION, "Stored byte buffer size %lu exceeds the limit of %lu bytes.", size,
        MaximumBufferBytes, false);
  }
}

// Reads size bytes into fresh storage.
std::unique_ptr<unsigned char[]> ReadFresh(VoSystem::BinaryInputArchive& archive,
                                           unsigned long size)
{
  if (size <= PieceBytes)
  {
    std::unique_ptr<unsigned char[]> data(new unsigned char[size]);
    if (size > 0)
    {
      archive.load_binary(data.get(), size);
    }
    return data;
  }
  std::vector<unsigned char> pieces;
  unsigned long done = 0;
  while (done < size)
  {
    unsigned long const piece = std::min(PieceBytes, size - done);
    pieces.resize(done + piece);
    archive.load_binary(pieces.data() + done, piece);
    done += piece;
  }
  std::unique_ptr<unsigned char[]> data(new unsigned char[size]);
  std::memcpy(data.get(), pieces.data(), size);
  return data;
}

std::unique_ptr<unsigned char[]> ReadFresh(VoSystem::XmlInputArchive& archive, unsigned long size)
{
  std::unique_ptr<unsigned char[]> data(new unsigned char[size]);
  archive >> boost::serialization::make_nvp(
                 "Data", boost::serialization::make_binary_object(data.get(), size));
  return data;
}

void ReadInto(VoSystem::BinaryInputArchive& archive, unsigned char* data, unsigned long size)
{
  if (size > 0)
  {
    archive.load_binary(data, size);
  }
}

void ReadInto(VoSystem::XmlInputArchive& archive, unsigned char* data, unsigned long size)
{
  archive >>
      boost::serialization::make_nvp("Data", boost::serialization::make_binary_object(data, size));
}

}  // namespace

template <class Archive>
void ByteBuffer::save(Archive& archive, unsigned int /*version*/) const
{
  archive << boost::serialization::make_nvp("Size", mySize);
  unsigned long const size = boost::numeric_cast<unsigned long>(mySize);
  archive << boost::serialization::make_nvp("Data",
                                            boost::serialization::make_binary_object(myData, size));
}

template <class Archive>
void ByteBuffer::load(Archive& archive, unsigned int /*version*/)
{
  std::int64_t stored = 0;
  archive >> boost::serialization::make_nvp("Size", stored);
  unsigned long const size = boost::numeric_cast<unsigned long>(stored);
  if (myData != nullptr && stored == mySize)
  {
    // The same size keeps the storage; its bytes are overwritten.
    ReadInto(archive, myData, size);
    return;
  }
  CheckBufferSize(size);
  if (!LoadBound::Fits(archive, size))
  {
    throw CommonExceptionBaseT<DefaultExceptionInfo>(
        VO_CODE_LOCATION,
        "Stored byte buffer of %lu bytes is larger than its document of %lu bytes.", size,
        LoadBound::Bytes(archive), false);
  }
  // The buffer changes only once every byte has been read.
  std::unique_ptr<unsigned char[]> fresh = ReadFresh(archive, size);
  delete[] myData;
  myData = fresh.release();
  mySize = stored;
}

template void ByteBuffer::save(boost::archive::xml_oarchive&, unsigned int) const;
template void ByteBuffer::save(boost::archive::binary_oarchive&, unsigned int) const;
template void ByteBuffer::load(VoSystem::XmlInputArchive&, unsigned int);
template void ByteBuffer::load(VoSystem::BinaryInputArchive&, unsigned int);

template <class Archive>
void FormattedString::serialize(Archive& archive, unsigned int /*version*/)
{
  archive& boost::serialization::make_nvp("Valid", myValid);
  archive& boost::serialization::make_nvp("FormatValid", myFormatValid);
  archive& boost::serialization::make_nvp("Message", myMessage);
}

template void FormattedString::serialize(boost::archive::xml_oarchive&, unsigned int);
template void FormattedString::serialize(boost::archive::binary_oarchive&, unsigned int);
template void FormattedString::serialize(VoSystem::XmlInputArchive&, unsigned int);
template void FormattedString::serialize(VoSystem::BinaryInputArchive&, unsigned int);

}  // namespace VoSystem

namespace boost
{
namespace serialization
{

template <class Archive>
void save(Archive& archive, boost::filesystem::path const& path, unsigned int /*version*/)
{
  std::string text = path.native();
  std::replace(text.begin(), text.end(), '\\', '/');
  archive << boost::serialization::make_nvp("Path", text);
}

template <class Archive>
void load(Archive& archive, boost::filesystem::path& path, unsigned int /*version*/)
{
  std::string text;
  archive >> boost::serialization::make_nvp("Path", text);
  path = boost::filesystem::path(text);
}

template void save(boost::archive::xml_oarchive&, boost::filesystem::path const&, unsigned int);
template void save(boost::archive::binary_oarchive&, boost::filesystem::path const&, unsigned int);
template void load(VoSystem::XmlInputArchive&, boost::filesystem::path&, unsigned int);
template void load(VoSystem::BinaryInputArchive&, boost::filesystem::path&, unsigned int);

}  // namespace serialization
}  // namespace boost

BOOST_CLASS_EXPORT_IMPLEMENT(VoSystem::ByteBuffer)
BOOST_CLASS_EXPORT_IMPLEMENT(VoSystem::FormattedString)
