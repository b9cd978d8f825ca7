// Sourced values: a cached value held together with the data source it is taken from, and
// brought up to date from that source whenever it is asked for.
#pragma once

#include <cstdint>

#include <boost/serialization/access.hpp>
#include <boost/serialization/split_member.hpp>
#include <boost/shared_ptr.hpp>

#include "System/Utilities/DataSource.h"

namespace VoSystem
{

// The untyped part of a holder: the source, the source revision that the cached value
// reflects, and whether a request to the source has ever completed.
class SourcedDataBase
{
public:
  SourcedDataBase();
  explicit SourcedDataBase(boost::shared_ptr<DataSource> const& source);
  // Copies share the source.
  SourcedDataBase(SourcedDataBase const& other);
  SourcedDataBase& operator=(SourcedDataBase const& other);
  virtual ~SourcedDataBase();

  // Runs the source's Initialize, when there is a source.
  void InitializeSource();

  // Lets the source bring the value up to date for this holder. Changes only mutable
  // state: the holder's revision, the read-once flag and the value passed in.
  template <class T>
  void LatestSourceValue(T& value) const;

  std::uint64_t CurrentRevision() const { return myCurrentRevision; }
  bool ReadOnce() const { return myReadOnce; }
  boost::shared_ptr<DataSource> const& Source() const { return mySource; }

  // Whether the serialized form carries the source object itself (only for a source that
  // says it is serializable); otherwise the derived holder carries its value.
  bool HasSerializableSource() const;

  // The XML form: "CurrentRevision", "DataSource" (only with a serializable source),
  // "ReadOnce". Compiled for the XML archives in SourcedDataSerialization.cpp.
  template <class Archive>
  void save(Archive& archive, unsigned int version) const;
  template <class Archive>
  void load(Archive& archive, unsigned int version);
  BOOST_SERIALIZATION_SPLIT_MEMBER()

private:
  friend class DataSource::ValueCarrierBase;
  friend class boost::serialization::access;

  [[noreturn]] static void ThrowNoSource();

  mutable std::uint64_t myCurrentRevision;
  boost::shared_ptr<DataSource> mySource;
  mutable bool myReadOnce;
};

// A value of T from a source, or loaded from an archive (persisted) when there is none.
template <class T>
class SourcedData : public SourcedDataBase
{
public:
  SourcedData() : myValue(), myPersisted(false) {}
  explicit SourcedData(boost::shared_ptr<DataSource> const& source)
      : SourcedDataBase(source), myValue(), myPersisted(false)
  {
  }
  ~SourcedData() override {}

  // The cached value after the source has brought it up to date; without a source, the
  // persisted value. Errors of the source reach the caller; there is no fall-back to a
  // persisted value while a source is bound.
  T const& LatestValue() const;

  bool IsPersisted() const { return myPersisted; }

  // The XML form: "SourcedDataBase", then "PersistedValue" unless the source itself is
  // serialized. Defined in SourcedDataSerialization.h, instantiated by each owner for its T.
  template <class Archive>
  void save(Archive& archive, unsigned int version) const;
  template <class Archive>
  void load(Archive& archive, unsigned int version);
  BOOST_SERIALIZATION_SPLIT_MEMBER()

protected:
  // The cached value as it stands, without asking the source: for holders that load once
  // (ReadOnce) and then keep what they loaded, whatever happens to the source afterwards.
  T const& CachedValue() const { return myValue; }

private:
  friend class boost::serialization::access;

  mutable T myValue;
  bool myPersisted;
};

namespace Detail
{
// Raises the data-source exception of a holder that has neither a source nor a persisted value.
[[noreturn]] void ThrowNoSourceNorPersistedValue();
}  // namespace Detail

template <class T>
void SourcedDataBase::LatestSourceValue(T& value) const
{
  if (!mySource)
  {
    ThrowNoSource();
  }
  {
    DataSource::ValueCarrier<T> carrier(*this, value);
    mySource->EnsureLatestValue(carrier);
  }
  myReadOnce = true;
}

template <class T>
T const& SourcedData<T>::LatestValue() const
{
  if (Source())
  {
    LatestSourceValue(myValue);
  }
  else if (!myPersisted)
  {
    Detail::ThrowNoSourceNorPersistedValue();
  }
  return myValue;
}

}  // namespace VoSystem
