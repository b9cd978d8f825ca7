// The XML archive forms of data sources, file sources and sourced values, with their export
// keys. The untyped forms are compiled once in SourcedDataSerialization.cpp; the typed form
// of SourcedData<T> is defined here and instantiated by the owner of each T.
#pragma once

#include <boost/serialization/base_object.hpp>
#include <boost/serialization/export.hpp>
#include <boost/serialization/nvp.hpp>

#include "System/Utilities/DataSource.h"
#include "System/Utilities/FileSource.h"
#include "System/Utilities/SourcedData.h"

BOOST_CLASS_EXPORT_KEY2(VoSystem::DataSource, "VoSystem::DataSource")
BOOST_CLASS_EXPORT_KEY2(VoSystem::FileSource, "VoSystem::FileSource")
BOOST_CLASS_EXPORT_KEY2(VoSystem::SourcedDataBase, "VoSystem::SourcedDataBase")

namespace VoSystem
{

// Makes sure the export registrations of DataSource, FileSource and SourcedDataBase are
// linked into the program (a static library drops an unreferenced registration). Returns true.
bool RegisterSourcedDataSerialization();

template <class T>
template <class Archive>
void SourcedData<T>::save(Archive& archive, unsigned int /*version*/) const
{
  // A source that is not stored cannot give the value back after loading: the value
  // itself is stored. It is brought up to date before anything is written, so that the
  // stored revision and read-once flag describe the stored value.
  bool const carriesValue = !HasSerializableSource();
  T const* const value = carriesValue ? &LatestValue() : nullptr;
  archive << boost::serialization::make_nvp(
      "SourcedDataBase", boost::serialization::base_object<SourcedDataBase>(*this));
  if (carriesValue)
  {
    archive << boost::serialization::make_nvp("PersistedValue", *value);
  }
}

template <class T>
template <class Archive>
void SourcedData<T>::load(Archive& archive, unsigned int /*version*/)
{
  // Decided on the receiving holder before anything is read: a document fits only a
  // holder built with a source of the same kind.
  bool const carriesValue = !HasSerializableSource();
  archive >> boost::serialization::make_nvp(
                 "SourcedDataBase", boost::serialization::base_object<SourcedDataBase>(*this));
  if (carriesValue)
  {
    myPersisted = true;
    archive >> boost::serialization::make_nvp("PersistedValue", myValue);
  }
}

}  // namespace VoSystem
