// Stateless operations on one HDF5 group (or a file's root group): member lookup, subgroups,
// extents, and one typed value (a number, a std::vector or a blitz::Array) stored as one
// whole dataset. Every failure, also one raised inside HDF5, reaches the caller as
// std::runtime_error with a message that names the dataset or group.
//
// Reads come from files made elsewhere: a vector or array read allocates nothing for a dataset
// whose declared extents hold more bytes than VoHdf5::DatasetLimit allows. Readers that know
// the extents to expect check them first with ReadRefusal.
#pragma once

#include "Arrays/Contiguous.h"

#include <H5Cpp.h>
#include <blitz/array.h>

#include <complex>
#include <functional>
#include <string>
#include <vector>

namespace VoHdf5
{

// The HDF5 type that stands for an element type, in memory and in the file alike: values
// are stored without any conversion.
template <typename T>
struct Traits;

template <>
struct Traits<float>
{
  static H5::DataType Type() { return H5::PredType::NATIVE_FLOAT; }
};

template <>
struct Traits<int>
{
  static H5::DataType Type() { return H5::PredType::NATIVE_INT; }
};

template <>
struct Traits<unsigned int>
{
  static H5::DataType Type() { return H5::PredType::NATIVE_UINT; }
};

template <>
struct Traits<char>
{
  static H5::DataType Type() { return H5::PredType::NATIVE_CHAR; }
};

// An 8-byte compound of "real" and "imag" floats: the layout of std::complex<float>, so
// complex arrays move to and from the file without conversion. Built anew on every call.
template <>
struct Traits<std::complex<float>>
{
  static H5::DataType Type();
};

namespace Util
{

// HDF5 extents, in HDF5 order (slowest dimension first).
typedef std::vector<unsigned long long> DimensionList;

// Gives the memory block for a dataset of the given extents; used by reads that size their
// target only after every check has passed.
typedef std::function<void*(DimensionList const&)> Allocator;

// Whether the group has a direct member (of any kind) named exactly name.
bool Contains(H5::Group const& group, std::string const& name);

// The subgroup name, opened when present, created when not.
H5::Group CreateGroup(H5::Group const& group, std::string const& name);

// The existing subgroup name; a missing one is an error.
H5::Group OpenGroup(H5::Group const& group, std::string const& name);

// Unlinks the direct member name (of any kind) when the group has it; true when one was
// removed. HDF5 does not give the member's space in the file back.
bool Remove(H5::Group const& group, std::string const& name);

// The extents of the existing dataset name, in HDF5 order; empty for a dataset of rank 0.
DimensionList Dimensions(H5::Group const& group, std::string const& name);

// The dimension list of a Blitz++ shape: the last extent first.
template <int N>
DimensionList Dimensions(blitz::TinyVector<int, N> const& shape)
{
  DimensionList dims(N);
  for (int d = 0; d < N; ++d)
  {
    dims[N - 1 - d] = static_cast<unsigned long long>(shape(d));
  }
  return dims;
}

template <typename T, int N>
DimensionList Dimensions(blitz::Array<T, N> const& a)
{
  return Dimensions<N>(a.shape());
}

// Raises the first mismatch (rank, then extents, then type) between an existing dataset and
// a value that is to overwrite it.
void Verify(std::string const& name, H5::DataSet const& existing, H5::DataType const& type,
            DimensionList const& dims);

// A readable name of a predefined type for messages; "unknown" for anything else.
std::string TypeName(H5::DataType const& type);

// Extents as the file declares them, for messages: "(4, 3)", "()" for rank 0.
std::string ExtentsText(DimensionList const& dims);

// The number of elements of the extents; the largest value when the product does not fit.
unsigned long long ElementCount(DimensionList const& dims);

// Why a dataset that declares these extents is not read into memory: "" when it may be. With
// expected extents (HDF5 order), any others are refused ("declares extents (4) where (3) are
// expected"); then extents of more bytes than the dataset limit, at elementSize bytes per
// element ("declares extents (...) of <n> bytes, more than the limit of ...").
std::string ReadRefusal(DimensionList const& declared, std::size_t elementSize);
std::string ReadRefusal(DimensionList const& declared, std::size_t elementSize,
                        DimensionList const& expected);

// Creation properties of every new dataset: contiguous, unfiltered, no object times.
H5::DSetCreatPropList CreatePropList();

// Whether the file at path is an HDF5 file. A path that cannot be examined raises HDF5's own
// exception, which the file layer translates.
bool IsHdfFile(std::string const& path);

// The untyped cores of the typed forms below.
void WriteData(void const* data, H5::DataType const& type, DimensionList const& dims,
               H5::Group const& group, std::string const& name);
void ReadScalar(void* value, H5::DataType const& type, H5::Group const& group,
                std::string const& name);
void ReadVector(Allocator const& allocate, H5::DataType const& type, H5::Group const& group,
                std::string const& name);
// Told a dataset's declared extents (HDF5 order) before anything else is checked or
// allocated for it; it throws to refuse them.
using ExtentCheck = std::function<void(DimensionList const& declared)>;
void ReadArray(Allocator const& allocate, H5::DataType const& type, int rank,
               H5::Group const& group, std::string const& name,
               ExtentCheck const& check = ExtentCheck());

// Writes the product of dims elements from data (HDF5 order) as dataset name.
template <typename T>
void Write(T const* data, DimensionList const& dims, H5::Group const& group,
           std::string const& name)
{
  WriteData(data, Traits<T>::Type(), dims, group, name);
}

template <typename T>
void Write(std::vector<T> const& v, H5::Group const& group, std::string const& name)
{
  WriteData(v.data(), Traits<T>::Type(), DimensionList(1, v.size()), group, name);
}

// Stored column-major: the dataset's extents are the array's, last dimension first.
template <typename T, int N>
void Write(blitz::Array<T, N> const& a, H5::Group const& group, std::string const& name)
{
  blitz::Array<T, N> image(blitz::ColumnMajorArray<N>{});
  MDArray::AssureContiguous(image, a);
  WriteData(image.data(), Traits<T>::Type(), Dimensions(image), group, name);
}

// Reads a dataset that holds exactly one element.
template <typename T>
void Read(T& value, H5::Group const& group, std::string const& name)
{
  ReadScalar(&value, Traits<T>::Type(), group, name);
}

template <typename T>
void Read(std::vector<T>& v, H5::Group const& group, std::string const& name)
{
  ReadVector(
      [&v](DimensionList const& dims) -> void*
      {
        v.resize(static_cast<std::size_t>(dims[0]));
        return v.data();
      },
      Traits<T>::Type(), group, name);
}

// The target always gets fresh storage of the dataset's extents (its storage order,
// directions and bases kept); arrays that shared its former block keep the old values. A
// target that is not column-major ascending is filled through a column-major block, so it
// gets back the array that was written whatever its storage. A check, when given, sees the
// declared extents first.
template <typename T, int N>
void Read(blitz::Array<T, N>& a, H5::Group const& group, std::string const& name,
          ExtentCheck const& check = ExtentCheck())
{
  blitz::Array<T, N> target;
  blitz::Array<T, N> block(blitz::ColumnMajorArray<N>{});
  ReadArray(
      [&](DimensionList const& dims) -> void*
      {
        blitz::TinyVector<int, N> shape;
        for (int d = 0; d < N; ++d)
        {
          shape(d) = static_cast<int>(dims[N - 1 - d]);
        }
        blitz::GeneralArrayStorage<N> storage;
        for (int d = 0; d < N; ++d)
        {
          storage.ordering()(d) = a.ordering(d);
          storage.ascendingFlag()(d) = a.isRankStoredAscending(d);
          storage.base()(d) = a.base(d);
        }
        target.reference(blitz::Array<T, N>(shape, storage));
        if (MDArray::IsContiguous(target))
        {
          block.reference(target);
        }
        else
        {
          block.resize(shape);
        }
        return block.numElements() > 0 ? static_cast<void*>(block.data()) : nullptr;
      },
      Traits<T>::Type(), N, group, name, check);
  if (block.data() != target.data() && target.numElements() > 0)
  {
    blitz::Array<T, N> view = MDArray::Detail::ZeroBased(target);
    view = block;
  }
  a.reference(target);
}

}  // namespace Util
}  // namespace VoHdf5
