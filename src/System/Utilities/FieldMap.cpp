// Field map entries and the dotted-name lookup. The entry templates are instantiated here
// for the fixed set of field types that records use.

#include "System/Utilities/FieldMap.h"

#include <cstring>
#include <limits>
#include <memory>
#include <ostream>
#include <sstream>

#include "System/Exceptions/CommonExceptionBaseT.h"
#include "System/Utilities/CodeLocation.h"

namespace VoSystem
{

namespace
{

// Every failure here raises this exception kind: most at the fixed locations, and index errors at
// their real location.
typedef DefaultException MapException;

// Writes one element of an array; the character types are written as characters.
template <class T>
void WriteElement(std::ostream& out, T const& value)
{
  // For the char types the stream's character overloads apply, so a char field holding 65 prints
  // "A", not "65".
  out << value;
}

// The element at `at`, which need not be aligned for T.
template <class T>
T Load(unsigned char const* at)
{
  T value;
  // Copying bytes avoids reading through a T pointer that may be misaligned in a packed record.
  std::memcpy(&value, at, sizeof(T));
  return value;
}

template <class T>
void Store(unsigned char* at, T const& value)
{
  // The write counterpart of Load: copies sizeof(T) bytes to an address that need not be aligned.
  std::memcpy(at, &value, sizeof(T));
}

template <class T>
unsigned char* BytesOf(T* first)
{
  return reinterpret_cast<unsigned char*>(first);
}

// The text after the first ".", and the text before it, of a dotted name; `rest` may be
// the same string as `path`.
void Split(std::string& head, std::string& rest, std::string const& path)
{
  std::string::size_type const point = path.find('.');
  if (point == std::string::npos)
  {
    // head is copied before rest is cleared: when rest and path are one string, clearing first
    // would empty path.
    head = path;
    rest.clear();
    return;
  }
  // The tail is taken into a local before either output is assigned, since assigning rest changes
  // path when they are one string; e.g. "a.b.c" gives head "a" and rest "b.c".
  std::string const after = path.substr(point + 1);
  head = path.substr(0, point);
  rest = after;
}

void CheckIndex(unsigned long index, unsigned long extent, std::string const& name)
{
  // An index equal to the extent is already outside, and an extent of 0 refuses every index.
  if (index >= extent)
  {
    throw MapException(VO_CODE_LOCATION, "Index %lu is outside entry %s of extent %lu.", index,
                       name, extent, false);
  }
}

}  // namespace

// ---- StructEntry ---------------------------------------------------------------------------

// The map's failures name the locations that printed field maps have always reported
// ("StructEntry" and "StructMap" with their original lines), which logs are matched against.

StructEntry::StructEntry(std::string const& name, unsigned long offset, ValueType type)
    : myName(name), myOffset(offset), myType(type)
{
}

StructEntry::~StructEntry() {}

std::string StructEntry::Value() const
{
  // A bare entry has no value of its own; the typed entries override this.
  return std::string();
}

double StructEntry::AsNumeric() const
{
  throw MapException(FixedCodeLocation("StructEntry", 32, "AsNumeric"),
                     "Numeric conversion not supported for entry type.", true);
}

double StructEntry::AsNumeric(std::vector<unsigned long> const&) const
{
  // The indices are ignored, so a scalar entry answers any index vector with its one value.
  return AsNumeric();
}

unsigned long StructEntry::Size() const
{
  return 1;
}

std::vector<unsigned long> StructEntry::Dims() const
{
  // A scalar reports a single dimension of extent 1.
  return std::vector<unsigned long>(1, 1);
}

void StructEntry::Update(std::string const&) {}

void StructEntry::Print(std::ostream& out, std::string const& prefix) const
{
  out << prefix << myName << " (" << myOffset << ") = " << Value() << std::endl;
}

StructEntry& StructEntry::Find(std::string const& name)
{
  return DoFind(name);
}

StructEntry const& StructEntry::Find(std::string const& name) const
{
  // The const lookup shares DoFind through const_cast; the lookups shown only read the entries.
  return const_cast<StructEntry*>(this)->DoFind(name);
}

StructEntry& StructEntry::DoFind(std::string const& name)
{
  // A leaf accepts only its own name, so a path that runs past a scalar, e.g. "run.x", throws here
  // for "x".
  if (name == myName)
  {
    return *this;
  }
  throw MapException(FixedCodeLocation("StructEntry", 72, "DoFind"),
                     "Cannot find entry with name %s.", name, true);
}

// ---- StructEntryT --------------------------------------------------------------------------

template <class T>
StructEntryT<T>::StructEntryT(std::string const& name, unsigned long offset, T& field)
    : StructEntry(name, offset, Scalar), myField(BytesOf(std::addressof(field)))
{
}

template <class T>
StructEntryT<T>::StructEntryT(std::string const& name, unsigned long offset, void* address)
    : StructEntry(name, offset, Scalar), myField(static_cast<unsigned char*>(address))
{
}

template <class T>
StructEntryT<T>::~StructEntryT()
{
}

template <class T>
std::string StructEntryT<T>::Value() const
{
  std::ostringstream text;
  WriteElement(text, Load<T>(myField));
  return text.str();
}

template <class T>
double StructEntryT<T>::AsNumeric() const
{
  // Any T is converted to double; for the char types this gives the byte's number.
  return static_cast<double>(Load<T>(myField));
}

template <class T>
void StructEntryT<T>::Update(std::string const& text)
{
  // Read into a copy first: a failed extraction would otherwise store 0 in the record.
  std::istringstream in(text);
  T value = Load<T>(myField);
  // For the char types extraction takes one non-blank character, so Update("65") stores '6'.
  if (in >> value)
  {
    Store(myField, value);
  }
}

// ---- StructEntryArrayT ---------------------------------------------------------------------

template <class T>
StructEntryArrayT<T>::StructEntryArrayT(std::string const& name, unsigned long offset, T* first,
                                        unsigned long count)
    : StructEntry(name, offset, std::is_same<T, char>::value ? String : Array),
      myFirst(BytesOf(first)),
      myCount(count)
{
}

template <class T>
StructEntryArrayT<T>::StructEntryArrayT(std::string const& name, unsigned long offset,
                                        void* address, unsigned long count)
    : StructEntry(name, offset, std::is_same<T, char>::value ? String : Array),
      myFirst(static_cast<unsigned char*>(address)),
      myCount(count)
{
}

template <class T>
StructEntryArrayT<T>::~StructEntryArrayT()
{
}

template <class T>
std::string StructEntryArrayT<T>::Value() const
{
  // T is fixed per instantiation: a char array becomes raw text, any other array a bracketed list
  // like "[1 2 3]".
  if (std::is_same<T, char>::value)
  {
    // The whole field, zero bytes included.
    return std::string(reinterpret_cast<char const*>(myFirst), myCount);
  }
  std::ostringstream text;
  text << "[";
  for (unsigned long i = 0; i < myCount; ++i)
  {
    if (i != 0)
    {
      text << " ";
    }
    // Element i starts i * sizeof(T) bytes after the first, e.g. element 2 of a short array starts
    // at byte 4.
    WriteElement(text, Load<T>(myFirst + i * sizeof(T)));
  }
  text << "]";
  return text.str();
}

template <class T>
double StructEntryArrayT<T>::AsNumeric() const
{
  // Reads the first element; an empty array throws instead of reading outside the field.
  CheckIndex(0, myCount, Name());
  if (std::is_same<T, char>::value)
  {
    // Going through signed char makes the number independent of whether plain char is signed, e.g.
    // the byte 0xFF reads as -1.
    return static_cast<double>(static_cast<signed char>(myFirst[0]));
  }
  return static_cast<double>(Load<T>(myFirst));
}

template <class T>
double StructEntryArrayT<T>::AsNumeric(std::vector<unsigned long> const& indices) const
{
  // A one-dimensional array needs at least one index; any beyond the first are ignored.
  if (indices.empty())
  {
    throw MapException(
        FixedCodeLocation("StructEntry", std::is_same<T, char>::value ? 112 : 295, "AsNumeric"),
        "Invalid indices.", true);
  }
  CheckIndex(indices[0], myCount, Name());
  return static_cast<double>(Load<T>(myFirst + indices[0] * sizeof(T)));
}

template <class T>
unsigned long StructEntryArrayT<T>::Size() const
{
  // For a char field this is the full declared length, not the length of the text up to a zero
  // byte.
  return myCount;
}

template <class T>
std::vector<unsigned long> StructEntryArrayT<T>::Dims() const
{
  return std::vector<unsigned long>(1, myCount);
}

template <class T>
void StructEntryArrayT<T>::Update(std::string const&)
{
  // Arrays cannot be changed through text; char arrays and other arrays report different fixed
  // lines.
  throw MapException(
      FixedCodeLocation("StructEntry", std::is_same<T, char>::value ? 90 : 246, "Update"),
      "Update is not supported for array of POD.", true);
}

// ---- StructEntry2DArrayT -------------------------------------------------------------------

template <class T>
StructEntry2DArrayT<T>::StructEntry2DArrayT(std::string const& name, unsigned long offset, T* first,
                                            unsigned long rows, unsigned long columns)
    : StructEntry(name, offset, Array), myFirst(BytesOf(first)), myRows(rows), myColumns(columns)
{
}

template <class T>
StructEntry2DArrayT<T>::StructEntry2DArrayT(std::string const& name, unsigned long offset,
                                            void* address, unsigned long rows,
                                            unsigned long columns)
    : StructEntry(name, offset, Array),
      myFirst(static_cast<unsigned char*>(address)),
      myRows(rows),
      myColumns(columns)
{
}

template <class T>
StructEntry2DArrayT<T>::~StructEntry2DArrayT()
{
}

template <class T>
std::string StructEntry2DArrayT<T>::Value() const
{
  std::ostringstream text;
  text << "[";
  for (unsigned long r = 0; r < myRows; ++r)
  {
    for (unsigned long c = 0; c < myColumns; ++c)
    {
      text << " ";
      // Row-major: element (r, c) is number r * columns + c. A 2 x 2 array of 1 2 3 4 prints "[ 1
      // 2; 3 4;]".
      WriteElement(text, Load<T>(myFirst + (r * myColumns + c) * sizeof(T)));
    }
    text << ";";
  }
  text << "]";
  return text.str();
}

template <class T>
double StructEntry2DArrayT<T>::AsNumeric() const
{
  // Reads element (0, 0), refused when either extent is zero.
  CheckIndex(0, myRows * myColumns, Name());
  return static_cast<double>(Load<T>(myFirst));
}

template <class T>
double StructEntry2DArrayT<T>::AsNumeric(std::vector<unsigned long> const& indices) const
{
  // Both a row and a column index are needed; any further indices are ignored.
  if (indices.size() < 2)
  {
    throw MapException(FixedCodeLocation("StructEntry", 468, "AsNumeric"), "Invalid indices.",
                       true);
  }
  CheckIndex(indices[0], myRows, Name());
  CheckIndex(indices[1], myColumns, Name());
  // Each index is checked against its own extent, e.g. rows 3, columns 4, (1, 2) is element 6, at
  // byte 24 of a float array.
  return static_cast<double>(Load<T>(myFirst + (indices[0] * myColumns + indices[1]) * sizeof(T)));
}

template <class T>
unsigned long StructEntry2DArrayT<T>::Size() const
{
  return myRows * myColumns;
}

template <class T>
std::vector<unsigned long> StructEntry2DArrayT<T>::Dims() const
{
  std::vector<unsigned long> dims;
  dims.push_back(myRows);
  // Rows first, then columns, matching the order of the indices that AsNumeric takes.
  dims.push_back(myColumns);
  return dims;
}

template <class T>
void StructEntry2DArrayT<T>::Update(std::string const&)
{
  throw MapException(FixedCodeLocation("StructEntry", 416, "Update"),
                     "Update is not supported for array of POD.", true);
}

// ---- StructMap -----------------------------------------------------------------------------

StructMap::StructMap(std::string const& name, unsigned long offset, MapType type)
    : StructEntry(name, offset, type == RecordArray ? StructArray : Struct), myNextPosition(0)
{
}

StructMap::~StructMap() {}

void StructMap::Add(boost::shared_ptr<StructEntry> const& entry)
{
  // The duplicate check comes before any insertion, so the name index and the member list always
  // stay the same length.
  if (myIndex.count(entry->Name()) != 0)
  {
    throw MapException(FixedCodeLocation("StructMap", 33, "Add"),
                       "Entry with name %s already exists.", entry->Name(), true);
  }
  // myNextPosition equals the member count before push_back, so each name maps to its member's
  // position in myMembers.
  myIndex[entry->Name()] = myNextPosition;
  ++myNextPosition;
  myMembers.push_back(entry);
}

StructEntry& StructMap::FindMember(std::string const& name)
{
  std::map<std::string, unsigned long>::const_iterator const found = myIndex.find(name);
  if (found == myIndex.end())
  {
    throw MapException(FixedCodeLocation("StructMap", 102, "FindMember"),
                       "Failed to locate entry with name %s.", name, true);
  }
  // The lookup goes through the name index, so only direct members are found here, not dotted
  // paths.
  return *myMembers[found->second];
}

std::string StructMap::Value(std::string const& name)
{
  // The name is a dotted path resolved by Find, which may start with this map's own name or with a
  // member's name.
  return Find(name).Value();
}

void StructMap::Update(std::string const& name, std::string const& text)
{
  Find(name).Update(text);
}

void StructMap::Print(std::string const& name, std::ostream& out, std::string const& prefix)
{
  Find(name).Print(out, prefix);
}

std::string StructMap::Value() const
{
  // A map has no single value; its members are read through Members, Print or Find.
  throw MapException(FixedCodeLocation("StructMap", 54, "Value"), "Cannot get value of a StructMap",
                     true);
}

unsigned long StructMap::Size() const
{
  // Counts the direct members only, not the fields inside nested maps.
  return myMembers.size();
}

void StructMap::Update(std::string const&)
{
  throw MapException(FixedCodeLocation("StructMap", 59, "Update"), "Cannot update a StructMap",
                     true);
}

void StructMap::Print(std::ostream& out, std::string const& prefix) const
{
  // A nested map extends the prefix again, so member "run" at offset 4 with value 7 in map
  // "header", printed with an empty prefix, gives "header.run (4) = 7".
  std::string const extended = prefix + Name() + ".";
  for (auto const& member : myMembers)
  {
    member->Print(out, extended);
  }
}

StructEntry& StructMap::DoFind(std::string const& path)
{
  std::string head;
  std::string rest;
  Split(head, rest, path);
  // For "header.rdb_hdr_rec.rdb_hdr_run_int" on a map named "header", the first name matches the
  // map itself; "rdb_hdr_rec" is then a member, and its own Find resolves "rdb_hdr_run_int" among
  // its members.
  StructEntry* current = head == Name() ? static_cast<StructEntry*>(this) : &FindMember(head);
  while (!rest.empty())
  {
    Split(head, rest, rest);
    // Each step goes through the found entry's own Find, so a map looks the name up among its
    // members and a leaf accepts only its own name.
    current = &current->Find(head);
  }
  return *current;
}

// ---- Instantiations ------------------------------------------------------------------------

template class StructEntryT<char>;
// The member definitions exist only in this file, so an entry of any type not listed here fails to
// link.
template class StructEntryT<signed char>;
template class StructEntryT<unsigned char>;
template class StructEntryT<short>;
template class StructEntryT<unsigned short>;
template class StructEntryT<int>;
template class StructEntryT<unsigned int>;
template class StructEntryT<unsigned long>;
template class StructEntryT<float>;
template class StructEntryT<double>;

// The array types are a separate list: unsigned char, unsigned int and unsigned long arrays are
// not among them.
template class StructEntryArrayT<char>;
template class StructEntryArrayT<signed char>;
template class StructEntryArrayT<short>;
template class StructEntryArrayT<unsigned short>;
template class StructEntryArrayT<int>;
template class StructEntryArrayT<float>;
template class StructEntryArrayT<double>;

// Two-dimensional fields are instantiated only for char and float.
template class StructEntry2DArrayT<char>;
template class StructEntry2DArrayT<float>;

}  // namespace VoSystem
