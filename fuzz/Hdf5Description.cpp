// Writing and describing HDF5 files for the fuzz harnesses, through the HDF5 C library.
#include "Hdf5Description.h"

#include <hdf5.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace VoFuzz
{

namespace
{

// The one-byte kind code of each object in a description; Take reduces any input byte modulo 3
// onto these values.
enum Kind : std::uint8_t
{
  Group = 0,
  Dataset = 1,
  Attribute = 2
};

// Element types by code: the integers, the floats, complex float and double, and fixed
// strings (their length taken from the input: 1 to 63 bytes, or with 0 the value bytes shared
// out over the elements, for the long texts of archive entries).
constexpr int TypeCount = 13;
// An object with more elements than this ends the description, which keeps every written buffer at
// most 4096 elements times the element size.
constexpr std::size_t MostElements = 4096;
// The longest path that PutText writes and TakeText reads for an object.
constexpr std::size_t PathLimit = 96;
// Ranks up to four: the calibration files keep their arrays (x, y, channel, slice) as 4-D.
constexpr int MostRank = 4;
// A fixed-string length that fits in the description's one-byte length field; a length of 0 tells
// Write to share out the value bytes over the elements instead.
constexpr std::size_t LongestCountedString = 63;

// Builds a compound of two `part` members, "real" at offset 0 and "imag" right after it; for a
// float this gives 8 bytes with the imaginary part at offset 4.
hid_t ComplexType(hid_t part)
{
  std::size_t const size = H5Tget_size(part);
  hid_t const type = H5Tcreate(H5T_COMPOUND, 2 * size);
  H5Tinsert(type, "real", 0, part);
  H5Tinsert(type, "imag", size, part);
  return type;
}

// A new type id for the code (closed by the caller).
hid_t MakeType(int code, std::size_t stringLength)
{
  // Codes 0 to 9 index this table in signed and unsigned pairs of 1, 2, 4 and 8 bytes, then float
  // and double; CodeOf relies on this order.
  static hid_t const natives[] = {
      H5T_NATIVE_SCHAR, H5T_NATIVE_UCHAR, H5T_NATIVE_SHORT,  H5T_NATIVE_USHORT, H5T_NATIVE_INT,
      H5T_NATIVE_UINT,  H5T_NATIVE_LLONG, H5T_NATIVE_ULLONG, H5T_NATIVE_FLOAT,  H5T_NATIVE_DOUBLE};
  if (code < 10)
  {
    return H5Tcopy(natives[code]);
  }
  if (code == 10)
  {
    return ComplexType(H5T_NATIVE_FLOAT);
  }
  if (code == 11)
  {
    return ComplexType(H5T_NATIVE_DOUBLE);
  }
  // Code 12: a fixed C string whose size is at least 1, so a computed length of 0 still makes a
  // valid type.
  hid_t const type = H5Tcopy(H5T_C_S1);
  H5Tset_size(type, std::max<std::size_t>(1, stringLength));
  return type;
}

// The code of a file's type, or -1 for a type no code describes; the string length of a
// fixed string.
int CodeOf(hid_t type, std::size_t& stringLength)
{
  // Integers map back by size and sign, so an unsigned 4-byte integer gives base 4 plus 1, which
  // is code 5 (native unsigned int).
  H5T_class_t const kind = H5Tget_class(type);
  std::size_t const size = H5Tget_size(type);
  stringLength = 0;
  if (kind == H5T_INTEGER)
  {
    bool const isSigned = H5Tget_sign(type) == H5T_SGN_2;
    int const base = size == 1 ? 0 : size == 2 ? 2 : size == 4 ? 4 : size == 8 ? 6 : -1;
    return base < 0 ? -1 : base + (isSigned ? 0 : 1);
  }
  if (kind == H5T_FLOAT)
  {
    return size == 4 ? 8 : size == 8 ? 9 : -1;
  }
  // Any two-member compound is taken as complex by its total size alone: 8 bytes gives complex
  // float and 16 gives complex double.
  if (kind == H5T_COMPOUND && H5Tget_nmembers(type) == 2)
  {
    return size == 8 ? 10 : size == 16 ? 11 : -1;
  }
  if (kind == H5T_STRING && H5Tis_variable_str(type) <= 0)
  {
    stringLength = size;
    return 12;
  }
  return -1;
}

// One group, dataset or attribute; Put and Take write and read its fields in the same order, so a
// description read back rebuilds the same objects.
struct Object
{
  Kind kind;
  std::string path;
  int code;
  std::size_t stringLength;
  std::vector<hsize_t> extents;
  std::string values;
};

// The encoding is kind byte, path text, code byte, string-length byte, rank byte, one 16-bit value
// per extent, a 32-bit value count, then the value bytes.
void Put(Output& out, Object const& object)
{
  out.Put(static_cast<std::uint8_t>(object.kind)).PutText(object.path, PathLimit);
  out.Put(static_cast<std::uint8_t>(object.code))
      .Put(static_cast<std::uint8_t>(object.stringLength));
  out.Put(static_cast<std::uint8_t>(object.extents.size()));
  for (hsize_t extent : object.extents)
  {
    out.Put(static_cast<std::uint16_t>(extent));
  }
  out.Put(static_cast<std::uint32_t>(object.values.size())).PutBytes(object.values);
}

// Returns false on an exhausted input or on an object with too many elements, and either ends the
// caller's loop.
bool Take(Input& input, Object& object)
{
  if (input.Remaining() == 0)
  {
    return false;
  }
  object.kind = static_cast<Kind>(input.Take<std::uint8_t>() % 3);
  object.path = input.TakeText(PathLimit);
  object.code = input.Take<std::uint8_t>() % TypeCount;
  object.stringLength = input.Take<std::uint8_t>() % (LongestCountedString + 1);
  std::size_t const rank = input.Take<std::uint8_t>() % (MostRank + 1);
  object.extents.clear();
  std::size_t elements = 1;
  for (std::size_t d = 0; d < rank; ++d)
  {
    hsize_t const extent = input.Take<std::uint16_t>();
    object.extents.push_back(extent);
    // The product is capped at MostElements + 1 so large extents cannot overflow; with extents 100
    // and 50, the 5000 elements become 4097, and Take returns false. A zero extent makes the
    // object empty.
    elements = extent == 0 ? 0 : std::min<std::size_t>(elements * extent, MostElements + 1);
  }
  std::uint32_t const length = input.Take<std::uint32_t>();
  object.values = input.TakeBytes(length);
  return elements <= MostElements;
}

// Opens (or makes) the group of a path's parent; the object's own name is left in `name`.
hid_t ParentGroup(hid_t file, std::string const& path, std::string& name)
{
  // For "/a/b" the name is "b" and the parent is "/a"; for "a" or "/a" the parent is the root; a
  // trailing slash leaves an empty name, which Write skips.
  std::size_t const slash = path.find_last_of('/');
  name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string const parent = slash == std::string::npos || slash == 0 ? "/" : path.substr(0, slash);
  if (parent == "/")
  {
    return H5Gopen2(file, "/", H5P_DEFAULT);
  }
  if (H5Lexists(file, parent.c_str(), H5P_DEFAULT) > 0)
  {
    return H5Gopen2(file, parent.c_str(), H5P_DEFAULT);
  }
  // A missing parent is made with its intermediate groups; a path through a dataset fails here and
  // returns a negative id.
  hid_t const list = H5Pcreate(H5P_LINK_CREATE);
  H5Pset_create_intermediate_group(list, 1);
  hid_t const group = H5Gcreate2(file, parent.c_str(), list, H5P_DEFAULT, H5P_DEFAULT);
  H5Pclose(list);
  return group;
}

void Write(hid_t file, Object const& object)
{
  // An embedded NUL would cut the path short at c_str, so such objects are dropped, along with
  // empty paths.
  if (object.path.empty() || object.path.find('\0') != std::string::npos)
  {
    return;
  }
  if (object.kind == Group)
  {
    hid_t const list = H5Pcreate(H5P_LINK_CREATE);
    H5Pset_create_intermediate_group(list, 1);
    hid_t const group = H5Gcreate2(file, object.path.c_str(), list, H5P_DEFAULT, H5P_DEFAULT);
    H5Pclose(list);
    if (group >= 0)
    {
      H5Gclose(group);
    }
    return;
  }
  // With no extents the product stays 1, which matches the scalar dataspace made below; a zero
  // extent makes it 0 and leaves the buffer empty.
  std::size_t elements = 1;
  for (hsize_t extent : object.extents)
  {
    elements *= static_cast<std::size_t>(extent);
  }
  // With a length of 0, each string takes an equal share of the values: 100 value bytes over 4
  // elements gives strings of 25 bytes.
  std::size_t const stringLength = object.stringLength != 0
                                       ? object.stringLength
                                       : object.values.size() / std::max<std::size_t>(1, elements);
  hid_t const type = MakeType(object.code, stringLength);
  hid_t const space = object.extents.empty()
                          ? H5Screate(H5S_SCALAR)
                          : H5Screate_simple(static_cast<int>(object.extents.size()),
                                             object.extents.data(), nullptr);
  // The buffer starts zero-filled, so missing value bytes are written as zeros, and any bytes
  // beyond its size are dropped.
  std::vector<char> buffer(elements * H5Tget_size(type), 0);
  std::copy_n(object.values.begin(), std::min(buffer.size(), object.values.size()), buffer.begin());
  std::string name;
  hid_t const parent = ParentGroup(file, object.path, name);
  if (parent >= 0 && !name.empty())
  {
    if (object.kind == Dataset)
    {
      hid_t const dataset =
          H5Dcreate2(parent, name.c_str(), type, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
      if (dataset >= 0)
      {
        H5Dwrite(dataset, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, buffer.data());
        H5Dclose(dataset);
      }
    }
    else
    {
      // An attribute named by the path's last component is attached to the parent group.
      hid_t const attribute =
          H5Acreate2(parent, name.c_str(), type, space, H5P_DEFAULT, H5P_DEFAULT);
      if (attribute >= 0)
      {
        H5Awrite(attribute, type, buffer.data());
        H5Aclose(attribute);
      }
    }
  }
  // The parent, the space and the type are closed on every path out of Write, even when creation
  // failed.
  if (parent >= 0)
  {
    H5Gclose(parent);
  }
  H5Sclose(space);
  H5Tclose(type);
}

// Reads a dataset or attribute into an object of the description; false for a type or
// shape that no object describes.
template <class Read>
bool Describe(Object& object, hid_t type, hid_t space, Read&& read)
{
  // The memory type below is built from the same code, so the read converts the file's values to
  // the native layout that Write will use again.
  object.code = CodeOf(type, object.stringLength);
  int const rank = H5Sget_simple_extent_ndims(space);
  if (object.code < 0 || rank < 0 || rank > MostRank)
  {
    return false;
  }
  // A scalar space has rank 0, which gives no extents and one element, matching how Write treats
  // an empty extent list.
  object.extents.assign(static_cast<std::size_t>(rank), 0);
  H5Sget_simple_extent_dims(space, object.extents.data(), nullptr);
  std::size_t elements = 1;
  for (hsize_t extent : object.extents)
  {
    elements *= static_cast<std::size_t>(extent);
  }
  if (elements > MostElements)
  {
    return false;
  }
  hid_t const memoryType = MakeType(object.code, object.stringLength);
  std::vector<char> buffer(elements * H5Tget_size(memoryType), 0);
  // The read is skipped for an empty buffer; if it fails, the values are still filled in (as
  // zeros) but false keeps the object out of the description.
  bool const done = buffer.empty() || read(memoryType, buffer.data()) >= 0;
  H5Tclose(memoryType);
  object.values.assign(buffer.begin(), buffer.end());
  // A longer string takes its length from its values.
  if (object.code == 12 && object.stringLength > LongestCountedString)
  {
    // The length is reset to 0 because it must fit the one-byte field; Write then gets it back as
    // value bytes over elements, so 2 strings in 400 bytes give 200 each.
    object.stringLength = 0;
  }
  return done;
}

// Shared with VisitObject through H5Ovisit2's user pointer; `out` collects the description.
struct Visit
{
  hid_t file;
  Output out;
};

herr_t VisitObject(hid_t location, char const* name, H5O_info_t const* info, void* data)
{
  Visit& visit = *static_cast<Visit*>(data);
  // H5Ovisit2 gives names relative to the root, so the leading slash makes paths in the same form
  // that Write accepts.
  std::string const path = std::string("/") + name;
  // "." is the root group itself; its attributes were already put by DescribeHdf5 before the
  // visit.
  if (std::strcmp(name, ".") == 0)
  {
    return 0;
  }
  hid_t const object = H5Oopen(location, name, H5P_DEFAULT);
  if (info->type == H5O_TYPE_GROUP)
  {
    Put(visit.out, Object{Group, path, 0, 0, {}, ""});
  }
  else if (info->type == H5O_TYPE_DATASET)
  {
    Object described{Dataset, path, 0, 0, {}, ""};
    hid_t const type = H5Dget_type(object);
    hid_t const space = H5Dget_space(object);
    if (Describe(described, type, space,
                 [&](hid_t memoryType, void* buffer)
                 { return H5Dread(object, memoryType, H5S_ALL, H5S_ALL, H5P_DEFAULT, buffer); }))
    {
      Put(visit.out, described);
    }
    H5Sclose(space);
    H5Tclose(type);
  }
  // The attributes of the object.
  for (hsize_t a = 0; a < info->num_attrs; ++a)
  {
    hid_t const attribute =
        H5Aopen_by_idx(object, ".", H5_INDEX_NAME, H5_ITER_INC, a, H5P_DEFAULT, H5P_DEFAULT);
    // The buffer is zeroed and the read is limited to 255 characters, so the name is always
    // terminated, though a longer name is cut short.
    char attributeName[256] = {};
    H5Aget_name(attribute, sizeof attributeName - 1, attributeName);
    // Only groups carry attributes in a description.
    Object described{Attribute, path + "/" + attributeName, 0, 0, {}, ""};
    hid_t const type = H5Aget_type(attribute);
    hid_t const space = H5Aget_space(attribute);
    if (info->type == H5O_TYPE_GROUP && Describe(described, type, space,
                                                 [&](hid_t memoryType, void* buffer) {
                                                   return H5Aread(attribute, memoryType, buffer);
                                                 }))
    {
      Put(visit.out, described);
    }
    H5Sclose(space);
    H5Tclose(type);
    H5Aclose(attribute);
  }
  H5Oclose(object);
  // Returning 0 lets the visit go on to the next object.
  return 0;
}

}  // namespace

void WriteHdf5(Input& input, boost::filesystem::path const& file)
{
  // H5F_ACC_TRUNC replaces any file already at the path, so each input starts from an empty file.
  hid_t const handle = H5Fcreate(file.string().c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
  if (handle < 0)
  {
    return;
  }
  Object object;
  int count = 0;
  // At most 256 objects are read; one Object is reused because Take sets every field each time.
  while (count++ < 256 && Take(input, object))
  {
    Write(handle, object);
  }
  H5Fclose(handle);
}

// Returns an empty string when the file cannot be opened; otherwise the bytes are in the format
// that WriteHdf5 reads.
std::string DescribeHdf5(boost::filesystem::path const& file)
{
  hid_t const handle = H5Fopen(file.string().c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
  if (handle < 0)
  {
    return std::string();
  }
  Visit visit{handle, Output()};
  // The root group's own attributes first.
  H5O_info_t rootInfo;
  // Only the attribute count is asked for, which is the only field the loop below reads.
  H5Oget_info2(handle, &rootInfo, H5O_INFO_NUM_ATTRS);
  for (hsize_t a = 0; a < rootInfo.num_attrs; ++a)
  {
    hid_t const attribute =
        H5Aopen_by_idx(handle, "/", H5_INDEX_NAME, H5_ITER_INC, a, H5P_DEFAULT, H5P_DEFAULT);
    char attributeName[256] = {};
    H5Aget_name(attribute, sizeof attributeName - 1, attributeName);
    Object described{Attribute, std::string("/") + attributeName, 0, 0, {}, ""};
    hid_t const type = H5Aget_type(attribute);
    hid_t const space = H5Aget_space(attribute);
    if (Describe(described, type, space,
                 [&](hid_t memoryType, void* buffer)
                 { return H5Aread(attribute, memoryType, buffer); }))
    {
      Put(visit.out, described);
    }
    H5Sclose(space);
    H5Tclose(type);
    H5Aclose(attribute);
  }
  // The visit goes in name order and includes the root; groups and datasets are put as they are
  // reached, each followed by any attributes it carries.
  H5Ovisit2(handle, H5_INDEX_NAME, H5_ITER_INC, VisitObject, &visit,
            H5O_INFO_BASIC | H5O_INFO_NUM_ATTRS);
  H5Fclose(handle);
  return visit.out.Bytes();
}

}  // namespace VoFuzz
