// The provider side of sourced values: a data source produces a value into the holder that
// asks for it and counts the revisions of the data it produced.
#pragma once

#include <cstdint>
#include <typeinfo>

#include <boost/noncopyable.hpp>
#include <boost/serialization/access.hpp>

namespace VoSystem
{

class SourcedDataBase;

// Abstract. The revision protocol of EnsureLatestValue: data is new on the first load, when
// AlwaysCheckSource is set, or when the underlying data changed; new data advances the
// revision by one; a holder that is merely behind is filled without a new revision; a holder
// already at the revision is left alone; a filling request ends by giving the holder the
// source's revision.
class DataSource : private boost::noncopyable
{
public:
  template <class T>
  class ValueCarrier;

  // The bridge between a source and the holder being served, for one request. It points
  // at the holder so that the source can read and set the holder's revision.
  class ValueCarrierBase : private boost::noncopyable
  {
  public:
    explicit ValueCarrierBase(SourcedDataBase const& user);
    virtual ~ValueCarrierBase();

    // Whether the holder's revision equals the given one.
    bool IsUserUpToDate(std::uint64_t revision) const;
    // Sets the holder's revision.
    void UpdateUserRevision(std::uint64_t revision) const;

    SourcedDataBase const& User() const { return myUser; }

    // The typed carrier of a source that produces T; a carrier of another type raises
    // the bad-cast exception naming both types.
    template <class T>
    ValueCarrier<T>& As();

  private:
    [[noreturn]] void ThrowBadCarrier(char const* requested) const;

    SourcedDataBase const& myUser;
  };

  // The carrier of a holder of T: points at the T to fill, which it does not own.
  template <class T>
  class ValueCarrier : public ValueCarrierBase
  {
  public:
    ValueCarrier(SourcedDataBase const& user, T& value) : ValueCarrierBase(user), myValue(&value) {}
    ~ValueCarrier() override {}

    T& Value() const { return *myValue; }

  private:
    T* myValue;
  };

  explicit DataSource(bool isSerializable);
  virtual ~DataSource();

  // Runs OnInitialize.
  void Initialize();

  // Brings the value behind the carrier up to date, following the revision protocol.
  virtual void EnsureLatestValue(ValueCarrierBase& carrier) = 0;

  bool AlwaysCheckSource() const { return myAlwaysCheckSource; }
  void AlwaysCheckSource(bool always) { myAlwaysCheckSource = always; }
  std::uint64_t CurrentRevision() const { return myCurrentRevision; }
  bool IsSerializable() const { return myIsSerializable; }

  // The XML form: "AlwaysCheckSource", "CurrentRevision", "IsSerializable". Compiled for
  // the XML archives in SourcedDataSerialization.cpp.
  template <class Archive>
  void serialize(Archive& archive, unsigned int version);

protected:
  // Hook run by Initialize; does nothing here.
  virtual void OnInitialize();

  // Counts one more revision of new data.
  void IncrementRevision() { ++myCurrentRevision; }

private:
  friend class boost::serialization::access;

  bool myAlwaysCheckSource;
  std::uint64_t myCurrentRevision;
  bool myIsSerializable;
};

template <class T>
DataSource::ValueCarrier<T>& DataSource::ValueCarrierBase::As()
{
  ValueCarrier<T>* const typed = dynamic_cast<ValueCarrier<T>*>(this);
  if (typed == nullptr)
  {
    ThrowBadCarrier(typeid(ValueCarrier<T>).name());
  }
  return *typed;
}

}  // namespace VoSystem
