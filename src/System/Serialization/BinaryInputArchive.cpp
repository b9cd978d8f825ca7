// The binary input archive, and the one instantiation of Boost's binary reader implementation
// for it (the library itself carries it only for its own archive class).
#include "System/Serialization/BinaryInputArchive.h"

#include <boost/archive/impl/archive_serializer_map.ipp>
#include <boost/archive/impl/basic_binary_iarchive.ipp>
#include <boost/archive/impl/basic_binary_iprimitive.ipp>

namespace boost
{
namespace archive
{
template class detail::archive_serializer_map<VoSystem::BinaryInputArchive>;
template class basic_binary_iprimitive<VoSystem::BinaryInputArchive, std::istream::char_type,
                                       std::istream::traits_type>;
template class basic_binary_iarchive<VoSystem::BinaryInputArchive>;
template class binary_iarchive_impl<VoSystem::BinaryInputArchive, std::istream::char_type,
                                    std::istream::traits_type>;
}  // namespace archive
}  // namespace boost

namespace VoSystem
{

BinaryInputArchive::BinaryInputArchive(std::istream& stream, unsigned int flags)
    : ClassCheckedInput(stream, flags)
{
  init(flags);
}

BinaryInputArchive::BinaryInputArchive(std::streambuf& buffer, unsigned int flags)
    : ClassCheckedInput(buffer, flags)
{
  init(flags);
}

BinaryInputArchive::~BinaryInputArchive() = default;

}  // namespace VoSystem
