// The system's reader of the binary archive format of boost::archive::binary_iarchive, with
// the class numbers of pointer elements checked (ClassCheckedInput.h). Units that read binary
// archives include this header instead of Boost's: it registers this archive for exported
// classes.
#pragma once

#include <istream>
#include <streambuf>

#include <boost/archive/binary_iarchive_impl.hpp>
#include <boost/archive/detail/register_archive.hpp>
#include <boost/serialization/array_optimization.hpp>

#include "System/Serialization/ClassCheckedInput.h"

namespace VoSystem
{

class BinaryInputArchive
    : public ClassCheckedInput<BinaryInputArchive, boost::archive::binary_iarchive_impl<
                                                       BinaryInputArchive, std::istream::char_type,
                                                       std::istream::traits_type>>
{
public:
  explicit BinaryInputArchive(std::istream& stream, unsigned int flags = 0);
  explicit BinaryInputArchive(std::streambuf& buffer, unsigned int flags = 0);
  ~BinaryInputArchive() override;
};

}  // namespace VoSystem

BOOST_SERIALIZATION_REGISTER_ARCHIVE(VoSystem::BinaryInputArchive)
BOOST_SERIALIZATION_USE_ARRAY_OPTIMIZATION(VoSystem::BinaryInputArchive)
