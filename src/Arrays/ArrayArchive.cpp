// Every archive instantiation of the array form lives in this one unit: they are slow to
// compile.
#include "Arrays/ArrayArchive.h"

#include "Arrays/Contiguous.h"
#include "System/Exceptions/CommonExceptionBaseT.h"
#include "System/Serialization/LoadBound.h"
#include "System/Utilities/CodeLocation.h"

#include "System/Serialization/BinaryInputArchive.h"
#include <boost/archive/binary_oarchive.hpp>
#include "System/Serialization/XmlInputArchive.h"
#include <boost/archive/xml_oarchive.hpp>
#include <boost/serialization/binary_object.hpp>
#include <boost/serialization/nvp.hpp>

#include <limits>
#include <stdexcept>
#include <string>

namespace MDArray
{
namespace Detail
{
namespace
{

// Names the item for one dimension's extent, for example dimension 2 gives "Ext2"; Save and Load
// must produce the same names in the same order, or the reader finds no matching item.
std::string ExtentName(int dimension)
{
  return "Ext" + std::to_string(dimension);
}

}  // namespace

template <class Archive, typename T, int N>
void Save(Archive& archive, unsigned int /*version*/, blitz::Array<T, N> const& array)
{
  // A reader restores the block as column-major from index 0, so any other layout is
  // written through a contiguous copy.
  blitz::Array<T, N> contiguous(blitz::ColumnMajorArray<N>{});
  // After this, contiguous holds the array's elements column-major from its first element, which
  // is the order in which Load lays out the raw block.
  AssureContiguous(contiguous, array);

  int const rank = N;
  archive << boost::serialization::make_nvp("Rank", rank);
  // The element count is the product of the extents: extents 4, 3 and 2 give 24, and the block
  // then holds 24 * sizeof(T) bytes.
  unsigned long size = 1;
  for (int i = 0; i < N; ++i)
  {
    int const extent = contiguous.extent(i);
    std::string const name = ExtentName(i);
    archive << boost::serialization::make_nvp(name.c_str(), extent);
    size *= static_cast<unsigned long>(extent);
  }
  archive << boost::serialization::make_nvp("Size", size);
  // binary_object takes a non-const pointer, but saving only reads through it.
  boost::serialization::binary_object const data(const_cast<T*>(contiguous.data()),
                                                 size * sizeof(T));
  archive << boost::serialization::make_nvp("Data", data);
}

template <class Archive, typename T, int N>
void Load(Archive& archive, unsigned int /*version*/, blitz::Array<T, N>& array)
{
  int rank = 0;
  archive >> boost::serialization::make_nvp("Rank", rank);
  // The rank is checked first, so a record of another rank never has its extent items read under
  // the wrong names.
  if (rank != N)
  {
    throw std::runtime_error("Deserialization error: archived array is of rank " +
                             std::to_string(rank) + ", expecting an array with rank " +
                             std::to_string(N) + ".");
  }
  blitz::TinyVector<int, N> extents;
  for (int i = 0; i < N; ++i)
  {
    std::string const name = ExtentName(i);
    archive >> boost::serialization::make_nvp(name.c_str(), extents(i));
  }
  unsigned long size = 0;
  archive >> boost::serialization::make_nvp("Size", size);

  // A corrupt record must not size an allocation or a read: check it before anything else.
  unsigned long const maxElements = std::numeric_limits<long>::max() / sizeof(T);
  unsigned long product = 1;
  for (int i = 0; i < N; ++i)
  {
    if (extents(i) < 0)
    {
      throw VoSystem::CommonExceptionBaseT<VoSystem::DefaultExceptionInfo>(
          VO_CODE_LOCATION, "Deserialization error: archived array has extent %d in dimension %d.",
          extents(i), i, false);
    }
    unsigned long const extent = static_cast<unsigned long>(extents(i));
    // Checking product > maxElements / extent before multiplying keeps product * extent at or
    // below maxElements without overflowing. A zero extent skips the division and makes the
    // product 0 from then on.
    if (extent != 0 && product > maxElements / extent)
    {
      throw VoSystem::CommonExceptionBaseT<VoSystem::DefaultExceptionInfo>(
          VO_CODE_LOCATION,
          "Deserialization error: the extents of the archived array of rank %d overflow the "
          "element count.",
          N, false);
    }
    product *= extent;
  }
  // The stored "Size" must agree with the extents, because it sets the length of the raw block
  // read below.
  if (product != size)
  {
    throw VoSystem::CommonExceptionBaseT<VoSystem::DefaultExceptionInfo>(
        VO_CODE_LOCATION,
        "Deserialization error: archived array holds %lu elements, its extents give %lu.", size,
        product, false);
  }
  // Extents and size can agree and still ask for more memory than the document holds.
  if (!VoSystem::LoadBound::Fits(archive, product * sizeof(T)))
  {
    throw VoSystem::CommonExceptionBaseT<VoSystem::DefaultExceptionInfo>(
        VO_CODE_LOCATION,
        "Deserialization error: archived array of %lu bytes is larger than its document of %lu "
        "bytes.",
        product * sizeof(T), VoSystem::LoadBound::Bytes(archive), false);
  }

  // The array is loaded into a fresh zero-based, column-major array, so the caller's array is
  // untouched until every read has succeeded.
  blitz::Array<T, N> loaded(extents, blitz::ColumnMajorArray<N>());
  boost::serialization::binary_object data(loaded.data(), size * sizeof(T));
  archive >> boost::serialization::make_nvp("Data", data);
  // The caller's array now refers to the loaded storage instead of a copy.
  array.reference(loaded);
}

template <class Archive, typename T, int N>
void Save(Archive& archive, unsigned int /*version*/, blitz::TinyVector<T, N> const& vector)
{
  int const size = N;
  archive << boost::serialization::make_nvp("Size", size);
  boost::serialization::binary_object const data(const_cast<T*>(vector.data()), N * sizeof(T));
  archive << boost::serialization::make_nvp("Data", data);
}

template <class Archive, typename T, int N>
void Load(Archive& archive, unsigned int /*version*/, blitz::TinyVector<T, N>& vector)
{
  int size = 0;
  archive >> boost::serialization::make_nvp("Size", size);
  if (size != N)
  {
    throw std::runtime_error("Deserialization error: archived vector is of rank " +
                             std::to_string(size) + ", expecting a vector with rank " +
                             std::to_string(N) + ".");
  }
  // Read into a copy, so that an archive failing within the data leaves the vector as it was.
  blitz::TinyVector<T, N> loaded(vector);
  boost::serialization::binary_object data(loaded.data(), N * sizeof(T));
  archive >> boost::serialization::make_nvp("Data", data);
  // Assigned only after the whole block has been read.
  vector = loaded;
}

// Instantiates, for one value kind, Save for the Boost XML and binary output archives and Load for
// the system's XML and binary input archives. The templates are defined only in this unit, so a
// kind or archive not listed here fails to link.
#define VO_ARRAY_ARCHIVE_INSTANCES(T, N)                                                           \
  template void Save<boost::archive::xml_oarchive, T, N>(boost::archive::xml_oarchive&,            \
                                                         unsigned int, blitz::Array<T, N> const&); \
  template void Save<boost::archive::binary_oarchive, T, N>(                                       \
      boost::archive::binary_oarchive&, unsigned int, blitz::Array<T, N> const&);                  \
  template void Load<VoSystem::XmlInputArchive, T, N>(VoSystem::XmlInputArchive&, unsigned int,    \
                                                      blitz::Array<T, N>&);                        \
  template void Load<VoSystem::BinaryInputArchive, T, N>(VoSystem::BinaryInputArchive&,            \
                                                         unsigned int, blitz::Array<T, N>&);

// The same four instances for a tiny vector of one value kind.
#define VO_TINY_VECTOR_ARCHIVE_INSTANCES(T, N)                                                  \
  template void Save<boost::archive::xml_oarchive, T, N>(                                       \
      boost::archive::xml_oarchive&, unsigned int, blitz::TinyVector<T, N> const&);             \
  template void Save<boost::archive::binary_oarchive, T, N>(                                    \
      boost::archive::binary_oarchive&, unsigned int, blitz::TinyVector<T, N> const&);          \
  template void Load<VoSystem::XmlInputArchive, T, N>(VoSystem::XmlInputArchive&, unsigned int, \
                                                      blitz::TinyVector<T, N>&);                \
  template void Load<VoSystem::BinaryInputArchive, T, N>(VoSystem::BinaryInputArchive&,         \
                                                         unsigned int, blitz::TinyVector<T, N>&);

// One line per value kind: tiny vectors of 2 and 3 elements, arrays of rank 1 to 3, and the one
// complex kind, a vector.
VO_TINY_VECTOR_ARCHIVE_INSTANCES(short, 2)
VO_TINY_VECTOR_ARCHIVE_INSTANCES(short, 3)
VO_TINY_VECTOR_ARCHIVE_INSTANCES(unsigned short, 2)
VO_TINY_VECTOR_ARCHIVE_INSTANCES(unsigned short, 3)
VO_TINY_VECTOR_ARCHIVE_INSTANCES(int, 2)
VO_TINY_VECTOR_ARCHIVE_INSTANCES(int, 3)
VO_TINY_VECTOR_ARCHIVE_INSTANCES(unsigned int, 2)
VO_TINY_VECTOR_ARCHIVE_INSTANCES(unsigned int, 3)
VO_TINY_VECTOR_ARCHIVE_INSTANCES(float, 2)
VO_TINY_VECTOR_ARCHIVE_INSTANCES(float, 3)
VO_TINY_VECTOR_ARCHIVE_INSTANCES(double, 2)
VO_TINY_VECTOR_ARCHIVE_INSTANCES(double, 3)
VO_ARRAY_ARCHIVE_INSTANCES(short, 1)
VO_ARRAY_ARCHIVE_INSTANCES(short, 2)
VO_ARRAY_ARCHIVE_INSTANCES(short, 3)
VO_ARRAY_ARCHIVE_INSTANCES(unsigned short, 1)
VO_ARRAY_ARCHIVE_INSTANCES(unsigned short, 2)
VO_ARRAY_ARCHIVE_INSTANCES(unsigned short, 3)
VO_ARRAY_ARCHIVE_INSTANCES(int, 1)
VO_ARRAY_ARCHIVE_INSTANCES(int, 2)
VO_ARRAY_ARCHIVE_INSTANCES(int, 3)
VO_ARRAY_ARCHIVE_INSTANCES(unsigned int, 1)
VO_ARRAY_ARCHIVE_INSTANCES(unsigned int, 2)
VO_ARRAY_ARCHIVE_INSTANCES(unsigned int, 3)
VO_ARRAY_ARCHIVE_INSTANCES(float, 1)
VO_ARRAY_ARCHIVE_INSTANCES(float, 2)
VO_ARRAY_ARCHIVE_INSTANCES(float, 3)
VO_ARRAY_ARCHIVE_INSTANCES(double, 1)
VO_ARRAY_ARCHIVE_INSTANCES(double, 2)
VO_ARRAY_ARCHIVE_INSTANCES(double, 3)
VO_ARRAY_ARCHIVE_INSTANCES(std::complex<float>, 1)

#undef VO_TINY_VECTOR_ARCHIVE_INSTANCES
#undef VO_ARRAY_ARCHIVE_INSTANCES

}  // namespace Detail
}  // namespace MDArray
