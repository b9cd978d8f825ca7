// Vectors in the serialization library's own vector form, read one item at a time. The
// library's load sizes the vector from the stored count before it reads a single item, so a
// damaged count asks for any amount of memory; here each item is read before it is stored, and
// a count larger than what the archive holds ends at the archive's end with the archive's
// error. The vector is replaced only once every item has been read. Written documents are the
// library's: nothing changes for a writer or for a reader of the library's own form.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include <boost/serialization/array_optimization.hpp>
#include <boost/serialization/collection_size_type.hpp>
#include <boost/serialization/item_version_type.hpp>
#include <boost/serialization/level.hpp>
#include <boost/serialization/library_version_type.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/tracking.hpp>
#include <boost/serialization/vector.hpp>
#include <boost/serialization/version.hpp>
#include <boost/shared_ptr.hpp>

#include "System/Serialization/PendingLoads.h"

namespace VoSystem
{

// One item; a shared pointer item, with `scoped`, in a PendingLoads::Scope of its own.
template <class Archive, class T>
void LoadItem(Archive& archive, T& item, bool)
{
  archive >> boost::serialization::make_nvp("item", item);
}

template <class Archive, class T>
void LoadItem(Archive& archive, boost::shared_ptr<T>& item, bool scoped)
{
  if (!scoped)
  {
    archive >> boost::serialization::make_nvp("item", item);
    return;
  }
  // The object made for the item is the item's only once the item's element has ended.
  PendingLoads::Scope const pending(item);
  archive >> boost::serialization::make_nvp("item", item);
}

// Reads the count, the item version where the form has one, then the items. With `scoped`
// each item, a shared pointer to a kind whose load ends on failure, is read in a
// PendingLoads::Scope of its own.
template <class Archive, class T>
void LoadVectorItemwise(Archive& archive, std::vector<T>& items, bool scoped)
{
  typedef typename boost::serialization::use_array_optimization<Archive>::template apply<T>::type
      AsArray;
  boost::serialization::library_version_type const library = archive.get_library_version();

  boost::serialization::collection_size_type count;
  archive >> boost::serialization::make_nvp("count", count);
  // Arrays of plain values carry an item version in two old library versions only; every
  // other vector carries one after library version 3.
  bool const itemVersion = AsArray::value ? BOOST_SERIALIZATION_VECTOR_VERSIONED(library)
                                          : boost::serialization::library_version_type(3) < library;
  if (itemVersion)
  {
    boost::serialization::item_version_type version(0);
    archive >> boost::serialization::make_nvp("item_version", version);
  }

  std::vector<T> loaded;
  for (std::size_t i = 0; i < count; ++i)
  {
    T item{};
    LoadItem(archive, item, scoped);
    loaded.push_back(std::move(item));
    archive.reset_object_address(&loaded.back(), &item);
  }
  items.swap(loaded);
}

// Stands in a document for a vector being read: it carries the vector's class information,
// tracking and version (below), so that the document reads as the vector's own form.
template <class T>
class ItemwiseVector
{
public:
  ItemwiseVector(std::vector<T>& items, bool scoped) : myItems(items), myScoped(scoped) {}

  template <class Archive>
  void serialize(Archive& archive, unsigned int)
  {
    LoadVectorItemwise(archive, myItems, myScoped);
  }

private:
  std::vector<T>& myItems;
  bool myScoped;
};

// Writes the vector in the library's form, or reads it item by item.
template <class Archive, class T>
void SerializeVector(Archive& archive, char const* name, std::vector<T>& items)
{
  if constexpr (Archive::is_loading::value)
  {
    ItemwiseVector<T> reader(items, false);
    archive >> boost::serialization::make_nvp(name, reader);
  }
  else
  {
    archive << boost::serialization::make_nvp(name, items);
  }
}

// The same for a vector of shared pointers to a kind whose load ends on failure
// (VO_OWN_LOAD_ENDS_ON_FAILURE), each item read in a PendingLoads::Scope of its own.
template <class Archive, class T>
void SerializePointerVector(Archive& archive, char const* name,
                            std::vector<boost::shared_ptr<T>>& items)
{
  if constexpr (Archive::is_loading::value)
  {
    ItemwiseVector<boost::shared_ptr<T>> reader(items, true);
    archive >> boost::serialization::make_nvp(name, reader);
  }
  else
  {
    archive << boost::serialization::make_nvp(name, items);
  }
}

}  // namespace VoSystem

namespace boost
{
namespace serialization
{

template <class T>
struct implementation_level<VoSystem::ItemwiseVector<T>>
    : public implementation_level<std::vector<T>>
{
};

template <class T>
struct tracking_level<VoSystem::ItemwiseVector<T>> : public tracking_level<std::vector<T>>
{
};

template <class T>
struct version<VoSystem::ItemwiseVector<T>> : public version<std::vector<T>>
{
};

}  // namespace serialization
}  // namespace boost
