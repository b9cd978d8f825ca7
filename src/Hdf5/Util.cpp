// Datasets and groups of one HDF5 group: lookups, checks, and whole-dataset reads and writes.

#include "Hdf5/Util.h"

#include "Hdf5/DatasetLimit.h"
#include "Hdf5/Guarded.h"

#include "System/Archive/H5ErrorPrinting.h"
#include "System/Archive/H5OutsideData.h"

#include <climits>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace VoHdf5
{

H5::DataType Traits<std::complex<float>>::Type()
{
  H5::CompType type(sizeof(std::complex<float>));
  type.insertMember("real", 0, H5::PredType::NATIVE_FLOAT);
  type.insertMember("imag", sizeof(float), H5::PredType::NATIVE_FLOAT);
  return type;
}

namespace Util
{
namespace
{

using Detail::Guarded;

std::string const WritePrefix("HDF5 Exception writing element ");

H5::DataSpace MakeSpace(DimensionList const& dims)
{
  if (dims.empty())
  {
    return H5::DataSpace(H5S_SCALAR);
  }
  std::vector<hsize_t> extents(dims.begin(), dims.end());
  return H5::DataSpace(static_cast<int>(extents.size()), extents.data(), extents.data());
}

DimensionList SpaceExtents(H5::DataSpace const& space)
{
  int const rank = space.getSimpleExtentNdims();
  if (rank <= 0)
  {
    return DimensionList();
  }
  std::vector<hsize_t> extents(static_cast<std::size_t>(rank), 0);
  space.getSimpleExtentDims(extents.data());
  return DimensionList(extents.begin(), extents.end());
}

// HDF5 refuses a null buffer even when nothing moves: an empty value hands a dummy.
void const* NonNull(void const* data)
{
  static char const dummy = 0;
  return data != nullptr ? data : &dummy;
}

// The member dataset, opened only where its bytes lie in its own file: one stored in other files
// is refused before anything of it is read or written.
H5::DataSet OpenDataSet(H5::Group const& group, std::string const& name)
{
  H5::DataSet dataset = group.openDataSet(name);
  std::string const refusal = VoSystem::H5OutsideData::Refusal(dataset.getId());
  if (!refusal.empty())
  {
    throw std::runtime_error(refusal);
  }
  return dataset;
}

void ReadWhole(H5::DataSet const& dataset, void* target, H5::DataType const& type)
{
  static char dummy = 0;
  dataset.read(target != nullptr ? target : &dummy, type, H5::DataSpace::ALL, H5::DataSpace::ALL,
               H5::DSetMemXferPropList::DEFAULT);
}

// Refuses, before anything is allocated, a dataset whose declared extents hold more bytes than
// the dataset limit, naming its file and its path in the file.
void RequireWithinLimit(H5::DataSet const& dataset, H5::DataType const& type,
                        DimensionList const& dims)
{
  std::string const refusal = ReadRefusal(dims, type.getSize());
  if (!refusal.empty())
  {
    throw std::runtime_error("HDF5 file '" + dataset.getFileName() + "': dataset " +
                             dataset.getObjName() + " " + refusal);
  }
}

}  // namespace

unsigned long long ElementCount(DimensionList const& dims)
{
  unsigned long long count = 1;
  for (unsigned long long extent : dims)
  {
    if (extent == 0)
    {
      return 0;
    }
  }
  for (unsigned long long extent : dims)
  {
    if (count > ULLONG_MAX / extent)
    {
      return ULLONG_MAX;
    }
    count *= extent;
  }
  return count;
}

std::string ExtentsText(DimensionList const& dims)
{
  std::ostringstream text;
  text << "(";
  for (std::size_t k = 0; k < dims.size(); ++k)
  {
    text << (k == 0 ? "" : ", ") << dims[k];
  }
  text << ")";
  return text.str();
}

std::string ReadRefusal(DimensionList const& declared, std::size_t elementSize)
{
  std::string const refusal = VoHdf5::DatasetLimit::Refusal(
      VoHdf5::DatasetLimit::ByteCount(ElementCount(declared), elementSize));
  return refusal.empty() ? refusal : "declares extents " + ExtentsText(declared) + " " + refusal;
}

std::string ReadRefusal(DimensionList const& declared, std::size_t elementSize,
                        DimensionList const& expected)
{
  if (declared != expected)
  {
    return "declares extents " + ExtentsText(declared) + " where " + ExtentsText(expected) +
           " are expected";
  }
  return ReadRefusal(declared, elementSize);
}

namespace
{

// Whether name can only be the name of one member (no path, not the group itself).
bool IsMemberName(std::string const& name)
{
  return !name.empty() && name != "." && name.find('/') == std::string::npos;
}

}  // namespace

bool Contains(H5::Group const& group, std::string const& name)
{
  std::string const prefix("HDF5 Exception checking element ");
  return Guarded(prefix, name, prefix + name,
                 [&]()
                 {
                   if (!IsMemberName(name))
                   {
                     // Not the name of one member: only a walk over the members can tell
                     // (and finds none of that name).
                     for (hsize_t i = 0; i < group.getNumObjs(); ++i)
                     {
                       if (group.getObjnameByIdx(i) == name)
                       {
                         return true;
                       }
                     }
                     return false;
                   }
                   // One lookup by name: a walk by index costs a name lookup per member.
                   htri_t const found = H5Lexists(group.getId(), name.c_str(), H5P_DEFAULT);
                   if (found < 0)
                   {
                     throw H5::GroupIException("Contains", "H5Lexists failed");
                   }
                   return found > 0;
                 });
}

namespace
{

// The member opened by open(), with one lookup where it is there: a member that cannot be
// opened is looked for, and missing is the error when it is not there (as a check before the
// open tells it); otherwise the library's own error stands.
template <typename Open>
auto OpenMember(H5::Group const& group, std::string const& name, Open const& open,
                std::string const& missing) -> decltype(open())
{
  if (!IsMemberName(name) && !Contains(group, name))
  {
    throw std::runtime_error(missing);
  }
  try
  {
    return open();
  }
  catch (H5::Exception const&)
  {
    if (!Contains(group, name))
    {
      throw std::runtime_error(missing);
    }
    throw;
  }
}

}  // namespace

H5::Group CreateGroup(H5::Group const& group, std::string const& name)
{
  // "greating" is the message text callers and logs already know.
  std::string const prefix("HDF5 Exception greating group ");
  return Guarded(prefix, name, prefix + name,
                 [&]()
                 {
                   if (Contains(group, name))
                   {
                     return group.openGroup(name);
                   }
                   return group.createGroup(name, 0);
                 });
}

H5::Group OpenGroup(H5::Group const& group, std::string const& name)
{
  std::string const prefix("HDF5 Exception opening group ");
  return Guarded(prefix, name, prefix + name,
                 [&]()
                 {
                   return OpenMember(
                       group, name, [&]() { return group.openGroup(name); },
                       "Subgroup " + name + " doesn't exist in HDF5 file!");
                 });
}

bool Remove(H5::Group const& group, std::string const& name)
{
  if (!Contains(group, name))
  {
    return false;
  }
  std::string const prefix("HDF5 Exception removing ");
  Guarded(prefix, name, prefix + name, [&]() { group.unlink(name); });
  return true;
}

DimensionList Dimensions(H5::Group const& group, std::string const& name)
{
  std::string const prefix("HDF5 Exception getting dimensions for ");
  return Guarded(prefix, name, prefix + name,
                 [&]()
                 {
                   if (!Contains(group, name))
                   {
                     throw std::runtime_error("Variable " + name +
                                              " doesn't exist in the provided HDF5 group!");
                   }
                   H5::DataSet const dataset = OpenDataSet(group, name);
                   return SpaceExtents(dataset.getSpace());
                 });
}

void Verify(std::string const& name, H5::DataSet const& existing, H5::DataType const& type,
            DimensionList const& dims)
{
  std::string const prefix("HDF5 Exception verifying dimensions for ");
  Guarded(prefix, name, prefix + name,
          [&]()
          {
            H5::DataSpace const space = existing.getSpace();
            int const rank = space.getSimpleExtentNdims();
            if (rank != static_cast<int>(dims.size()))
            {
              std::ostringstream message;
              message << "Variable " << name << " is " << rank
                      << "-D. Attempting to overwrite with " << dims.size() << "-D data";
              throw std::runtime_error(message.str());
            }
            DimensionList const extents = SpaceExtents(space);
            for (std::size_t k = 0; k < extents.size(); ++k)
            {
              if (extents[k] != dims[k])
              {
                std::ostringstream message;
                message << "Dimension [" << k << "] of " << name << " has extent " << extents[k]
                        << ". Attempting to overwrite with extent " << dims[k];
                throw std::runtime_error(message.str());
              }
            }
            H5::DataType const existingType = existing.getDataType();
            if (!(existingType == type))
            {
              throw std::runtime_error("Variable " + name + " is of type " +
                                       TypeName(existingType) + ". Cannot overwrite with type " +
                                       TypeName(type));
            }
          });
}

std::string TypeName(H5::DataType const& type)
{
  VoSystem::H5ErrorPrinting::SwitchOff();
  // First match wins, in this order.
  static std::pair<H5::PredType const*, char const*> const names[] = {
      {&H5::PredType::NATIVE_DOUBLE, "double"}, {&H5::PredType::NATIVE_FLOAT, "float"},
      {&H5::PredType::NATIVE_LONG, "long"},     {&H5::PredType::NATIVE_ULONG, "unsigned long"},
      {&H5::PredType::NATIVE_INT, "int"},       {&H5::PredType::NATIVE_UINT, "unsigned int"},
      {&H5::PredType::NATIVE_SHORT, "short"},   {&H5::PredType::NATIVE_USHORT, "unsigned short"},
      {&H5::PredType::NATIVE_CHAR, "char"},     {&H5::PredType::NATIVE_UCHAR, "unsigned char"},
  };
  try
  {
    for (auto const& entry : names)
    {
      if (type == *entry.first)
      {
        return entry.second;
      }
    }
  }
  catch (H5::Exception const&)
  {
    // A type HDF5 cannot compare is simply not one of the predefined ones.
  }
  return "unknown";
}

H5::DSetCreatPropList CreatePropList()
{
  VoSystem::H5ErrorPrinting::SwitchOff();
  H5::DSetCreatPropList properties;
  // Without times, a file written twice with the same values is byte for byte the same.
  H5Pset_obj_track_times(properties.getId(), false);
  return properties;
}

namespace
{

// The same creation properties as one list kept for the process (the library closes it when it
// shuts down): making and closing a list for every dataset costs more than the dataset.
hid_t SharedCreationProperties()
{
  static hid_t const properties = []()
  {
    hid_t const id = H5Pcopy(CreatePropList().getId());
    if (id < 0)
    {
      throw std::runtime_error("Cannot make the creation properties of HDF5 datasets");
    }
    return id;
  }();
  return properties;
}

// A new dataset with the shared creation properties.
H5::DataSet CreateDataSet(H5::Group const& group, std::string const& name, H5::DataType const& type,
                          H5::DataSpace const& space)
{
  hid_t const id = H5Dcreate2(group.getId(), name.c_str(), type.getId(), space.getId(), H5P_DEFAULT,
                              SharedCreationProperties(), H5P_DEFAULT);
  if (id < 0)
  {
    throw H5::GroupIException("H5Location::createDataSet", "H5Dcreate2 failed");
  }
  // The object takes a reference of its own; this one is given back.
  H5::DataSet dataset(id);
  H5Dclose(id);
  return dataset;
}

}  // namespace

bool IsHdfFile(std::string const& path)
{
  VoSystem::H5ErrorPrinting::SwitchOff();
  return H5::H5File::isHdf5(path);
}

void WriteData(void const* data, H5::DataType const& type, DimensionList const& dims,
               H5::Group const& group, std::string const& name)
{
  Guarded(WritePrefix, name, "Error writing element " + name,
          [&]()
          {
            H5::DataSpace const space = MakeSpace(dims);
            H5::DataSet dataset;
            if (Contains(group, name))
            {
              dataset = OpenDataSet(group, name);
              Verify(name, dataset, type, dims);
            }
            else
            {
              dataset = CreateDataSet(group, name, type, space);
            }
            dataset.write(NonNull(data), type, H5::DataSpace::ALL, H5::DataSpace::ALL,
                          H5::DSetMemXferPropList::DEFAULT);
          });
}

void ReadScalar(void* value, H5::DataType const& type, H5::Group const& group,
                std::string const& name)
{
  Guarded("HDF5 Exception reading element ", name,
          "Could not read variable " + name + " from HDF5 file!",
          [&]()
          {
            if (!Contains(group, name))
            {
              throw std::runtime_error("Variable " + name +
                                       " doesn't exist in the provided HDF5 group!");
            }
            H5::DataSet const dataset = OpenDataSet(group, name);
            if (!(dataset.getDataType() == type))
            {
              throw std::runtime_error("HDF5 type mismatch for variable " + name);
            }
            // Reading more than one element would write past the value.
            unsigned long long const count = ElementCount(SpaceExtents(dataset.getSpace()));
            if (count != 1)
            {
              std::ostringstream message;
              message << "HDF5 element count mismatch for variable " << name << ": holds " << count
                      << " elements, expected 1";
              throw std::runtime_error(message.str());
            }
            ReadWhole(dataset, value, type);
          });
}

void ReadVector(Allocator const& allocate, H5::DataType const& type, H5::Group const& group,
                std::string const& name)
{
  // "HDF%" is the established text of this message.
  Guarded(
      "HDF5 Exception reading vector ", name, "Could not read vector " + name + " from HDF% file!",
      [&]()
      {
        if (!Contains(group, name))
        {
          throw std::runtime_error("Vector " + name + " doesn't exist in the provided HDF5 group!");
        }
        H5::DataSet const dataset = OpenDataSet(group, name);
        if (!(dataset.getDataType() == type))
        {
          throw std::runtime_error("HDF5 type mismatch for vector " + name);
        }
        H5::DataSpace const space = dataset.getSpace();
        if (space.getSimpleExtentNdims() != 1)
        {
          throw std::runtime_error("HDF5 array rank mismatch for vector " + name);
        }
        DimensionList const dims = SpaceExtents(space);
        RequireWithinLimit(dataset, type, dims);
        ReadWhole(dataset, allocate(dims), type);
      });
}

void ReadArray(Allocator const& allocate, H5::DataType const& type, int rank,
               H5::Group const& group, std::string const& name, ExtentCheck const& check)
{
  Guarded("HDF5 Exception reading MDArray ", name,
          "Could not read MDArray " + name + " from HDF5 file!",
          [&]()
          {
            H5::DataSet const dataset = OpenMember(
                group, name, [&]() { return OpenDataSet(group, name); },
                "MDArray " + name + " doesn't exist in the provided HDF5 group!");
            H5::DataSpace const space = dataset.getSpace();
            DimensionList const dims = SpaceExtents(space);
            if (check)
            {
              check(dims);
            }
            if (!(dataset.getDataType() == type))
            {
              throw std::runtime_error("HDF5 type mismatch for MDArray " + name);
            }
            if (space.getSimpleExtentNdims() != rank)
            {
              throw std::runtime_error("HDF5 array rank mismatch for MDArray " + name);
            }
            // Blitz++ extents are int: a larger extent cannot be held.
            for (unsigned long long extent : dims)
            {
              if (extent > static_cast<unsigned long long>(INT_MAX))
              {
                std::ostringstream message;
                message << "HDF5 extent " << extent << " of MDArray " << name
                        << " is too large for an array";
                throw std::runtime_error(message.str());
              }
            }
            RequireWithinLimit(dataset, type, dims);
            ReadWhole(dataset, allocate(dims), type);
          });
}

}  // namespace Util
}  // namespace VoHdf5
