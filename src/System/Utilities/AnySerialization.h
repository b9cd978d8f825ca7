// The holder side of the archive form of Any ("Base", then "Value") and the way a module
// registers the holder kinds it owns under their export keys.
//
// Include this header only in units that register holder kinds. A module registers each
// of its kinds exactly once, in a unit that includes the archive headers of the archive
// kinds the holder is offered to (both XML and binary archives, or the XML archives only):
//
//   #include "System/Serialization/XmlInputArchive.h"
//   #include <boost/archive/xml_oarchive.hpp>
//   #include "System/Utilities/AnySerialization.h"
//   VO_ANY_HOLDER_EXPORT_XML(VoRecon::Epi::RvControlSource::NexType,
//                            "VoSystem::Any::Holder<VoRecon::Epi::RvControlSource::NexType>")
//
// A static library drops a unit nothing refers to, and with it the registrations: put the
// registrations in the unit that holds the kind's own archive form (which every archive
// user links), or give the unit a function made with VO_ANY_HOLDER_REGISTRATION_FUNCTION
// and call it from the module's code. AnyHolderKeys() lists what is registered at run time.
#pragma once

#include "System/Serialization/PendingLoads.h"
#include "System/Utilities/Any.h"

#include <boost/archive/archive_exception.hpp>
#include <boost/serialization/array_wrapper.hpp>
#include <boost/serialization/base_object.hpp>
#include <boost/serialization/collection_size_type.hpp>
#include <boost/serialization/export.hpp>
#include <boost/serialization/item_version_type.hpp>
#include <boost/serialization/level.hpp>
#include <boost/serialization/library_version_type.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/split_member.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/tracking.hpp>
#include <boost/serialization/vector.hpp>
#include <boost/serialization/version.hpp>

#include <cstddef>
#include <string>
#include <type_traits>
#include <typeindex>
#include <utility>
#include <vector>

namespace boost
{
namespace archive
{
class xml_oarchive;
}  // namespace archive
}  // namespace boost

namespace VoSystem
{

class XmlInputArchive;

// One registered holder kind.
struct AnyHolderKey
{
  std::type_index type;
  std::string key;
  bool binary;  // false: offered to XML archives only
};

// Every holder kind registered so far, in the order of registration.
std::vector<AnyHolderKey>& AnyHolderKeys();

// Returns true; a program that calls it is sure to link the basic holder kinds (the archive
// form of Any calls it too, so every program that writes or reads an Any has them).
bool RegisterBasicAnyHolders();

// Records a registration in AnyHolderKeys(); made by the export macros below.
struct AnyHolderKeyRecorder
{
  AnyHolderKeyRecorder(std::type_info const& type, char const* key, bool binary);
};

namespace AnyDetail
{

// The number of bytes of the value buffer being read on this thread (the largest size_t
// outside a read). A stored count larger than that cannot be genuine: it is refused before
// anything is allocated for it.
std::size_t& ValueBufferBudget();

// Throws the system's exception for a count that cannot fit the value buffer.
void CheckStoredCount(std::size_t count, std::size_t elementBytes, char const* what);

template <class Archive>
struct IsXmlArchive
    : std::integral_constant<bool, std::is_same<Archive, boost::archive::xml_oarchive>::value ||
                                       std::is_same<Archive, VoSystem::XmlInputArchive>::value>
{
};

// Floating-point text with enough significant digits to come back bit for bit (9 for
// float, 17 for double) in general notation; XML archives only. Defined in Any.cpp.
std::string FloatingText(float value);
std::string FloatingText(double value);
void ParseFloating(std::string const& text, float& value);
void ParseFloating(std::string const& text, double& value);

// Reads a string in the archive library's form; in a binary archive its stored length is
// checked against the value buffer before the characters are allocated.
template <class Archive>
void LoadString(Archive& archive, char const* name, std::string& text, std::false_type /*xml*/)
{
  std::size_t length = 0;
  archive >> length;
  CheckStoredCount(length, 1, "string");
  std::string loaded(length, '\0');
  if (length > 0)
  {
    archive.load_binary(&loaded[0], length);
  }
  text.swap(loaded);
}

template <class Archive>
void LoadString(Archive& archive, char const* name, std::string& text, std::true_type /*xml*/)
{
  // XML text is read as it comes: the allocation follows the characters present.
  archive >> boost::serialization::make_nvp(name, text);
}

template <class Archive, class U>
void LoadElement(Archive& archive, U& element)
{
  archive >> boost::serialization::make_nvp("item", element);
}

template <class Archive>
void LoadElement(Archive& archive, std::string& element)
{
  LoadString(archive, "item", element, IsXmlArchive<Archive>());
}

// A std::vector in the archive library's own vector form, read with its count checked
// before the elements are allocated.
template <class U>
class CheckedVector
{
public:
  explicit CheckedVector(std::vector<U>& vector) : myVector(vector) {}

  template <class Archive>
  void save(Archive& archive, unsigned int) const
  {
    boost::serialization::collection_size_type const count(myVector.size());
    archive << boost::serialization::make_nvp("count", count);
    if (UsesBlock<Archive>())
    {
      if (!myVector.empty())
      {
        archive << boost::serialization::make_array<U const,
                                                    boost::serialization::collection_size_type>(
            myVector.data(), count);
      }
      return;
    }
    boost::serialization::item_version_type const item_version(
        boost::serialization::version<U>::value);
    archive << boost::serialization::make_nvp("item_version", item_version);
    for (U const& element : myVector)
    {
      archive << boost::serialization::make_nvp("item", element);
    }
  }

  template <class Archive>
  void load(Archive& archive, unsigned int)
  {
    boost::serialization::collection_size_type count(0);
    archive >> boost::serialization::make_nvp("count", count);
    boost::serialization::library_version_type const library(archive.get_library_version());
    if (UsesBlock<Archive>())
    {
      if (library == boost::serialization::library_version_type(4) ||
          library == boost::serialization::library_version_type(5))
      {
        unsigned int item_version = 0;
        archive >> boost::serialization::make_nvp("item_version", item_version);
      }
      CheckStoredCount(count, sizeof(U), "vector");
      std::vector<U> loaded(count);
      if (count > 0)
      {
        archive >> boost::serialization::make_array<U, boost::serialization::collection_size_type>(
                       loaded.data(), count);
      }
      myVector.swap(loaded);
      return;
    }
    if (boost::serialization::library_version_type(3) < library)
    {
      boost::serialization::item_version_type item_version(0);
      archive >> boost::serialization::make_nvp("item_version", item_version);
    }
    // Every item takes at least one byte of the buffer, so the count is checked against
    // it; the elements are then read in place, as the archive library does.
    CheckStoredCount(count, 1, "vector");
    std::vector<U> loaded(count);
    for (U& element : loaded)
    {
      LoadElement(archive, element);
    }
    myVector.swap(loaded);
  }
  BOOST_SERIALIZATION_SPLIT_MEMBER()

private:
  template <class Archive>
  static constexpr bool UsesBlock()
  {
    return boost::serialization::use_array_optimization<Archive>::template apply<U>::type::value;
  }

  std::vector<U>& myVector;
};

// How a holder writes and reads its "Value": the archive library's form of T, except for
// floating point in XML (enough digits) and vectors (counts checked on loading).
template <class T>
struct HolderValue
{
  template <class Archive>
  static void Serialize(Archive& archive, T& value)
  {
    archive& boost::serialization::make_nvp("Value", value);
  }
};

template <class F>
struct FloatingHolderValue
{
  template <class Archive>
  static void Serialize(Archive& archive, F& value)
  {
    Dispatch(archive, value, IsXmlArchive<Archive>(),
             std::integral_constant<bool, Archive::is_saving::value>());
  }

private:
  template <class Archive, class Saving>
  static void Dispatch(Archive& archive, F& value, std::false_type, Saving)
  {
    archive& boost::serialization::make_nvp("Value", value);
  }
  template <class Archive>
  static void Dispatch(Archive& archive, F& value, std::true_type, std::true_type)
  {
    std::string const text = FloatingText(value);
    archive << boost::serialization::make_nvp("Value", text);
  }
  template <class Archive>
  static void Dispatch(Archive& archive, F& value, std::true_type, std::false_type)
  {
    std::string text;
    archive >> boost::serialization::make_nvp("Value", text);
    ParseFloating(text, value);
  }
};

template <>
struct HolderValue<float> : FloatingHolderValue<float>
{
};
template <>
struct HolderValue<double> : FloatingHolderValue<double>
{
};

template <>
struct HolderValue<std::string>
{
  template <class Archive>
  static void Serialize(Archive& archive, std::string& value)
  {
    Dispatch(archive, value, std::integral_constant<bool, Archive::is_saving::value>());
  }

private:
  template <class Archive>
  static void Dispatch(Archive& archive, std::string& value, std::true_type /*saving*/)
  {
    archive << boost::serialization::make_nvp("Value", value);
  }
  template <class Archive>
  static void Dispatch(Archive& archive, std::string& value, std::false_type /*loading*/)
  {
    LoadString(archive, "Value", value, IsXmlArchive<Archive>());
  }
};

template <class U>
struct HolderValue<std::vector<U>>
{
  template <class Archive>
  static void Serialize(Archive& archive, std::vector<U>& value)
  {
    CheckedVector<U> proxy(value);
    archive& boost::serialization::make_nvp("Value", proxy);
  }
};

}  // namespace AnyDetail

template <class T>
template <class Archive>
void Any::Holder<T>::serialize(Archive& archive, unsigned int /*version*/)
{
  PendingLoads::OwnLoad const ownLoad(this);
  archive& boost::serialization::make_nvp(
      "Base", boost::serialization::base_object<Any::HolderBase>(*this));
  AnyDetail::HolderValue<T>::Serialize(archive, myValue);
}

// A value read through a pointer ends itself when its load fails (Any's load).
VO_OWN_LOAD_ENDS_ON_FAILURE(Any)

// A holder that an archive makes ends itself when its value cannot be read (Any's load).
template <class Archive, class T>
void load_construct_data(Archive& /*archive*/, Any::Holder<T>* holder, unsigned int /*version*/)
{
  ::new (holder) Any::Holder<T>();
  PendingLoads::Constructed(holder);
}

}  // namespace VoSystem

namespace boost
{
namespace serialization
{

// The checked vector is written exactly as the library writes the vector itself.
template <class U>
struct implementation_level<VoSystem::AnyDetail::CheckedVector<U>>
{
  typedef mpl::integral_c_tag tag;
  typedef mpl::int_<std::is_arithmetic<U>::value ? object_serializable : object_class_info> type;
  BOOST_STATIC_CONSTANT(int, value = type::value);
};

}  // namespace serialization
}  // namespace boost

#define VO_ANY_DETAIL_CONCAT2(a, b) a##b
#define VO_ANY_DETAIL_CONCAT(a, b) VO_ANY_DETAIL_CONCAT2(a, b)

// Registers Any::Holder<T> under KEY for the archive kinds whose headers the unit includes
// (XML and binary).
#define VO_ANY_HOLDER_EXPORT_XML_BINARY(T, KEY)                     \
  BOOST_CLASS_EXPORT_KEY2(VoSystem::Any::Holder<T>, KEY)            \
  BOOST_CLASS_EXPORT_IMPLEMENT(VoSystem::Any::Holder<T>)            \
  static VoSystem::AnyHolderKeyRecorder const VO_ANY_DETAIL_CONCAT( \
      voAnyHolderRecord, __COUNTER__)(typeid(T), KEY, true);

// Registers Any::Holder<T> under KEY for XML archives only: the unit includes no binary
// archive header.
#define VO_ANY_HOLDER_EXPORT_XML(T, KEY)                            \
  BOOST_CLASS_EXPORT_KEY2(VoSystem::Any::Holder<T>, KEY)            \
  BOOST_CLASS_EXPORT_IMPLEMENT(VoSystem::Any::Holder<T>)            \
  static VoSystem::AnyHolderKeyRecorder const VO_ANY_DETAIL_CONCAT( \
      voAnyHolderRecord, __COUNTER__)(typeid(T), KEY, false);

// Defines bool NAME() { return true; }: a function that module code calls so that the
// registering unit is linked in.
#define VO_ANY_HOLDER_REGISTRATION_FUNCTION(NAME) \
  bool NAME()                                     \
  {                                               \
    return true;                                  \
  }
