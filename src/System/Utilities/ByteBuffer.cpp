// The byte buffer's storage handling; its archive forms are in ValueSerialization.cpp.
#include "System/Utilities/ByteBuffer.h"

#include <boost/numeric/conversion/cast.hpp>

#include <cstring>

namespace VoSystem
{

ByteBuffer::ByteBuffer() : mySize(0), myData(nullptr) {}

ByteBuffer::ByteBuffer(unsigned long size) : mySize(0), myData(nullptr)
{
  Reset(size);
}

// The size is stored only after the bytes are copied, and an empty source leaves the data pointer
// null.
ByteBuffer::ByteBuffer(ByteBuffer const& other) : mySize(0), myData(nullptr)
{
  unsigned long const size = other.Size();
  if (size > 0)
  {
    myData = new unsigned char[size];
    std::memcpy(myData, other.myData, size);
  }
  mySize = static_cast<std::int64_t>(size);
}

ByteBuffer& ByteBuffer::operator=(ByteBuffer const& other)
{
  // Self-assignment is skipped. Reset zeroes the storage or reallocates it to the source's size,
  // and if that allocation throws, this buffer keeps its old bytes.
  if (this != &other)
  {
    unsigned long const size = other.Size();
    Reset(size);
    if (size > 0)
    {
      std::memcpy(myData, other.myData, size);
    }
  }
  return *this;
}

ByteBuffer::~ByteBuffer()
{
  delete[] myData;
}

// An equal size zeroes the existing storage in place: Reset(8) on an 8-byte buffer keeps the
// pointer and clears 8 bytes. A size of zero frees the storage and nulls the pointer.
void ByteBuffer::Reset(unsigned long size)
{
  unsigned long const current = Size();
  if (size == current)
  {
    if (myData != nullptr)
    {
      std::memset(myData, 0, size);
    }
    return;
  }
  if (size == 0)
  {
    delete[] myData;
    myData = nullptr;
    mySize = 0;
    return;
  }
  // Allocate first: when the allocation fails the buffer keeps its old size and storage.
  unsigned char* fresh = new unsigned char[size]();
  delete[] myData;
  myData = fresh;
  mySize = static_cast<std::int64_t>(size);
}

unsigned long ByteBuffer::Size() const
{
  return boost::numeric_cast<unsigned long>(mySize);
}

}  // namespace VoSystem
