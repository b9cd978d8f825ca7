// Named field maps over plain records: every field of a record in memory is read, printed or
// changed by its dotted name ("rdb_hdr_rec.rdb_hdr_run_int", "header.rdb_hdr_rec....").
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include <boost/shared_ptr.hpp>

namespace VoSystem
{

// One named entry of a map. Entries point into the record they were built from; the
// record must outlive the map. The offset is descriptive only (it is printed).
class StructEntry
{
public:
  enum ValueType : std::int32_t
  {
    Scalar = 1107,
    Array = 920,
    String = 1984,
    Struct = 2014,
    StructArray = 1225
  };

  StructEntry(std::string const& name, unsigned long offset, ValueType type);
  virtual ~StructEntry();

  virtual std::string Value() const;
  virtual double AsNumeric() const;
  // Element (indices[0]) or (indices[0], indices[1]) of an array; indices outside the
  // array's dimensions are refused with an exception.
  virtual double AsNumeric(std::vector<unsigned long> const& indices) const;
  virtual unsigned long Size() const;
  virtual std::vector<unsigned long> Dims() const;
  virtual void Update(std::string const& text);
  // One line: prefix, name, " (", offset, ") = ", Value().
  virtual void Print(std::ostream& out, std::string const& prefix) const;

  // The entry a dotted name leads to; throws when there is none.
  StructEntry& Find(std::string const& name);
  StructEntry const& Find(std::string const& name) const;

  std::string const& Name() const { return myName; }
  unsigned long Offset() const { return myOffset; }
  ValueType Type() const { return myType; }

protected:
  virtual StructEntry& DoFind(std::string const& name);

private:
  std::string myName;
  unsigned long myOffset;
  ValueType myType;
};

// One scalar field. Instantiated for char, signed char, unsigned char, short, unsigned
// short, int, unsigned int, unsigned long, float and double. Fields of packed records may
// lie at addresses that are not multiples of their width, so every entry keeps the field's
// byte address and reads and writes it through byte copies.
template <class T>
class StructEntryT : public StructEntry
{
public:
  StructEntryT(std::string const& name, unsigned long offset, T& field);
  // The field at `address`, which need not be aligned for T.
  StructEntryT(std::string const& name, unsigned long offset, void* address);
  ~StructEntryT() override;

  std::string Value() const override;
  double AsNumeric() const override;
  // Reads the text as a T; text that does not parse leaves the field as it was.
  void Update(std::string const& text) override;

private:
  unsigned char* myField;
};

// A one-dimensional array; a char array is a fixed-size text field. Instantiated for char,
// signed char, short, unsigned short, int, float and double.
template <class T>
class StructEntryArrayT : public StructEntry
{
public:
  StructEntryArrayT(std::string const& name, unsigned long offset, T* first, unsigned long count);
  StructEntryArrayT(std::string const& name, unsigned long offset, void* address,
                    unsigned long count);
  ~StructEntryArrayT() override;

  std::string Value() const override;
  double AsNumeric() const override;
  double AsNumeric(std::vector<unsigned long> const& indices) const override;
  unsigned long Size() const override;
  std::vector<unsigned long> Dims() const override;
  void Update(std::string const& text) override;

private:
  unsigned char* myFirst;
  unsigned long myCount;
};

// A two-dimensional array in row-major order. Instantiated for char and float.
template <class T>
class StructEntry2DArrayT : public StructEntry
{
public:
  StructEntry2DArrayT(std::string const& name, unsigned long offset, T* first, unsigned long rows,
                      unsigned long columns);
  StructEntry2DArrayT(std::string const& name, unsigned long offset, void* address,
                      unsigned long rows, unsigned long columns);
  ~StructEntry2DArrayT() override;

  std::string Value() const override;
  double AsNumeric() const override;
  double AsNumeric(std::vector<unsigned long> const& indices) const override;
  unsigned long Size() const override;
  std::vector<unsigned long> Dims() const override;
  void Update(std::string const& text) override;

private:
  unsigned char* myFirst;
  unsigned long myRows;
  unsigned long myColumns;
};

// A record, or an array of records, with its members in insertion order.
class StructMap : public StructEntry
{
public:
  enum MapType : std::int32_t
  {
    Record = 5432,
    RecordArray = 9875
  };

  explicit StructMap(std::string const& name = "", unsigned long offset = 0, MapType type = Record);
  ~StructMap() override;

  // Appends a member; a member of the same name already present is refused.
  void Add(boost::shared_ptr<StructEntry> const& entry);
  StructEntry& FindMember(std::string const& name);

  std::string Value(std::string const& name);
  void Update(std::string const& name, std::string const& text);
  void Print(std::string const& name, std::ostream& out, std::string const& prefix);

  std::string Value() const override;
  unsigned long Size() const override;
  void Update(std::string const& text) override;
  // Every member, with the prefix extended by this map's name and ".".
  void Print(std::ostream& out, std::string const& prefix) const override;

  // The members in insertion order.
  std::vector<boost::shared_ptr<StructEntry>> const& Members() const { return myMembers; }

protected:
  StructEntry& DoFind(std::string const& name) override;

private:
  std::map<std::string, unsigned long> myIndex;
  std::vector<boost::shared_ptr<StructEntry>> myMembers;
  unsigned long myNextPosition;
};

// Fills a map with every field of a record of type R, in declaration order, by the
// AddStructEntryT functions below. Provided once per record type as an explicit
// specialization, declared before the first map of that type is built.
template <class R>
void AddCustomStructEntry(StructMap& map, R& record);

template <class R, bool IsScalar = std::is_arithmetic<R>::value>
struct Inserter;

// Arrays of records: a map of maps named "index0", "index1", ...
template <class R>
struct Inserter<R, false>
{
  template <std::size_t N>
  static void Add(StructMap& map, std::string const& name, unsigned long offset, R (&records)[N])
  {
    boost::shared_ptr<StructMap> array(new StructMap(name, offset, StructMap::RecordArray));
    for (std::size_t i = 0; i < N; ++i)
    {
      boost::shared_ptr<StructMap> element(
          new StructMap("index" + std::to_string(i), offset + i * sizeof(R)));
      AddCustomStructEntry<R>(*element, records[i]);
      array->Add(element);
    }
    map.Add(array);
  }
};

// A scalar field, or a nested record (mapped as a member map of its own).
template <class T>
void AddStructEntryT(StructMap& map, std::string const& name, unsigned long offset, T& field)
{
  if constexpr (std::is_arithmetic<T>::value)
  {
    map.Add(boost::shared_ptr<StructEntry>(new StructEntryT<T>(name, offset, field)));
  }
  else
  {
    boost::shared_ptr<StructMap> member(new StructMap(name, offset));
    AddCustomStructEntry<T>(*member, field);
    map.Add(member);
  }
}

// A one-dimensional array of scalars, or an array of records.
template <class T, std::size_t N>
void AddStructEntryT(StructMap& map, std::string const& name, unsigned long offset, T (&field)[N])
{
  if constexpr (std::is_arithmetic<T>::value)
  {
    map.Add(boost::shared_ptr<StructEntry>(new StructEntryArrayT<T>(name, offset, field, N)));
  }
  else
  {
    Inserter<T, false>::Add(map, name, offset, field);
  }
}

// A two-dimensional array.
template <class T, std::size_t R, std::size_t C>
void AddStructEntryT(StructMap& map, std::string const& name, unsigned long offset,
                     T (&field)[R][C])
{
  map.Add(
      boost::shared_ptr<StructEntry>(new StructEntry2DArrayT<T>(name, offset, &field[0][0], R, C)));
}

// The entry of a field declared as T (one value, an array of values, rows of values, a
// record or an array of records) whose bytes start at `address`. Used by the record
// declarations of RecordFields.h, which know a field only by its declared type and offset.
template <class T>
void AddFieldAt(StructMap& map, std::string const& name, unsigned long offset, void* address)
{
  typedef typename std::remove_all_extents<T>::type Element;
  constexpr unsigned rank = std::rank<T>::value;
  static_assert(rank <= 2, "fields have at most two extents");
  if constexpr (!std::is_arithmetic<Element>::value)
  {
    static_assert(rank <= 1, "records are mapped one by one or as a one-dimensional array");
    // Records of the tables are packed to 4 bytes at most, so they are never misaligned.
    AddStructEntryT(map, name, offset, *static_cast<T*>(address));
  }
  else if constexpr (rank == 0)
  {
    map.Add(boost::shared_ptr<StructEntry>(new StructEntryT<T>(name, offset, address)));
  }
  else if constexpr (rank == 1)
  {
    map.Add(boost::shared_ptr<StructEntry>(
        new StructEntryArrayT<Element>(name, offset, address, std::extent<T, 0>::value)));
  }
  else
  {
    map.Add(boost::shared_ptr<StructEntry>(new StructEntry2DArrayT<Element>(
        name, offset, address, std::extent<T, 0>::value, std::extent<T, 1>::value)));
  }
}

}  // namespace VoSystem
