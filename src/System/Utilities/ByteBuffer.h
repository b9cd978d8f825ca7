// An owned block of raw bytes with its size: the payload of archive entries and raw headers.
#pragma once

#include <boost/serialization/access.hpp>
#include <boost/serialization/export.hpp>
#include <boost/serialization/split_member.hpp>

#include <cstdint>

namespace VoSystem
{

class ByteBuffer
{
public:
  ByteBuffer();
  // size bytes, all zero.
  explicit ByteBuffer(unsigned long size);
  // Deep copies: two buffers never share their bytes.
  ByteBuffer(ByteBuffer const& other);
  ByteBuffer& operator=(ByteBuffer const& other);
  ~ByteBuffer();

  // size zero bytes afterwards; the old content is never kept. The same size keeps the
  // storage; another size allocates the new storage before anything is committed.
  void Reset(unsigned long size);

  // The size through a checked conversion (a negative stored size throws
  // boost::numeric::negative_overflow).
  unsigned long Size() const;

  unsigned char* Data() { return myData; }
  unsigned char const* Data() const { return myData; }

  // The archive form: "Size" (signed 64-bit), then "Data" (the bytes as one binary item).
  // Compiled for the XML and binary archives in ValueSerialization.cpp.
  template <class Archive>
  void save(Archive& archive, unsigned int version) const;
  template <class Archive>
  void load(Archive& archive, unsigned int version);
  BOOST_SERIALIZATION_SPLIT_MEMBER()

private:
  friend class boost::serialization::access;

  std::int64_t mySize;
  unsigned char* myData;
};

}  // namespace VoSystem

BOOST_CLASS_EXPORT_KEY2(VoSystem::ByteBuffer, "VoSystem::ByteBuffer")
