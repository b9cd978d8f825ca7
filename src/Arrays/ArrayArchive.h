// The archive form of Blitz++ arrays and tiny vectors in Boost.Serialization archives: the named
// items "Rank", "Ext0" .. "Ext<N-1>", "Size" and "Data" (the elements as one raw block,
// column-major) for arrays, "Size" and "Data" for tiny vectors, and the free save/load hooks
// through which the archive library reaches them.
// Instances: the 31 value kinds below, each for the XML and the binary archives.
#pragma once

#include <blitz/array.h>

#include <boost/serialization/split_free.hpp>

#include <complex>

namespace MDArray
{

// Value kinds of tiny vectors and arrays held by parameters and persistent objects.
using ShortPair = blitz::TinyVector<short, 2>;
using ShortTriple = blitz::TinyVector<short, 3>;
using UnsignedShortPair = blitz::TinyVector<unsigned short, 2>;
using UnsignedShortTriple = blitz::TinyVector<unsigned short, 3>;
using IntPair = blitz::TinyVector<int, 2>;
using IntTriple = blitz::TinyVector<int, 3>;
using UnsignedIntPair = blitz::TinyVector<unsigned int, 2>;
using UnsignedIntTriple = blitz::TinyVector<unsigned int, 3>;
using FloatPair = blitz::TinyVector<float, 2>;
using FloatTriple = blitz::TinyVector<float, 3>;
using DoublePair = blitz::TinyVector<double, 2>;
using DoubleTriple = blitz::TinyVector<double, 3>;
using ShortVector = blitz::Array<short, 1>;
using ShortMatrix = blitz::Array<short, 2>;
using ShortCube = blitz::Array<short, 3>;
using UnsignedShortVector = blitz::Array<unsigned short, 1>;
using UnsignedShortMatrix = blitz::Array<unsigned short, 2>;
using UnsignedShortCube = blitz::Array<unsigned short, 3>;
using IntVector = blitz::Array<int, 1>;
using IntMatrix = blitz::Array<int, 2>;
using IntCube = blitz::Array<int, 3>;
using UnsignedIntVector = blitz::Array<unsigned int, 1>;
using UnsignedIntMatrix = blitz::Array<unsigned int, 2>;
using UnsignedIntCube = blitz::Array<unsigned int, 3>;
using FloatVector = blitz::Array<float, 1>;
using FloatMatrix = blitz::Array<float, 2>;
using FloatCube = blitz::Array<float, 3>;
using DoubleVector = blitz::Array<double, 1>;
using DoubleMatrix = blitz::Array<double, 2>;
using DoubleCube = blitz::Array<double, 3>;
using ComplexFloatVector = blitz::Array<std::complex<float>, 1>;

namespace Detail
{

// Writes the array record. The elements are written column-major from the element at the
// lower bounds whatever the array's layout (other layouts go through a contiguous copy).
// The class version is not used.
template <class Archive, typename T, int N>
void Save(Archive& archive, unsigned int version, blitz::Array<T, N> const& array);

// Reads an array record into a new column-major array with bases 0 and makes array refer to
// it. A rank other than N throws std::runtime_error "Deserialization error: archived array is
// of rank <r>, expecting an array with rank <N>."; negative extents, an element count that
// overflows or differs from the stored "Size" throw the system's exception before any element
// is read. On every failure array keeps its previous value.
template <class Archive, typename T, int N>
void Load(Archive& archive, unsigned int version, blitz::Array<T, N>& array);

// Writes the tiny-vector record: "Size" (N) and the N elements as one raw block.
template <class Archive, typename T, int N>
void Save(Archive& archive, unsigned int version, blitz::TinyVector<T, N> const& vector);

// Reads a tiny-vector record. A "Size" other than N throws std::runtime_error
// "Deserialization error: archived vector is of rank <s>, expecting a vector with rank <N>."
// before the data is read. On every failure the vector keeps its previous value.
template <class Archive, typename T, int N>
void Load(Archive& archive, unsigned int version, blitz::TinyVector<T, N>& vector);

}  // namespace Detail
}  // namespace MDArray

namespace boost
{
namespace serialization
{

template <class Archive, typename T, int N>
void save(Archive& archive, blitz::Array<T, N> const& array, unsigned int version)
{
  MDArray::Detail::Save(archive, version, array);
}

template <class Archive, typename T, int N>
void load(Archive& archive, blitz::Array<T, N>& array, unsigned int version)
{
  MDArray::Detail::Load(archive, version, array);
}

template <class Archive, typename T, int N>
void serialize(Archive& archive, blitz::Array<T, N>& array, unsigned int version)
{
  split_free(archive, array, version);
}

template <class Archive, typename T, int N>
void save(Archive& archive, blitz::TinyVector<T, N> const& vector, unsigned int version)
{
  MDArray::Detail::Save(archive, version, vector);
}

template <class Archive, typename T, int N>
void load(Archive& archive, blitz::TinyVector<T, N>& vector, unsigned int version)
{
  MDArray::Detail::Load(archive, version, vector);
}

template <class Archive, typename T, int N>
void serialize(Archive& archive, blitz::TinyVector<T, N>& vector, unsigned int version)
{
  split_free(archive, vector, version);
}

}  // namespace serialization
}  // namespace boost
