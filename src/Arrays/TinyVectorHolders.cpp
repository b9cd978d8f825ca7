// Registers the tiny-vector kinds of a VoSystem::Any under their export keys for the XML and
// binary archives. Their value form is the array library's (ArrayArchive.h).
#include "Arrays/ArrayHolders.h"

#include "System/Serialization/BinaryInputArchive.h"
#include <boost/archive/binary_oarchive.hpp>
#include "System/Serialization/XmlInputArchive.h"
#include <boost/archive/xml_oarchive.hpp>

#include "Arrays/ArrayArchive.h"
#include "System/Utilities/AnySerialization.h"

// One line per kind: the alias name is the key's own spelling.
#define VO_TINY_VECTOR_HOLDER(ALIAS) \
  VO_ANY_HOLDER_EXPORT_XML_BINARY(MDArray::ALIAS, "VoSystem::Any::Holder<MDArray::" #ALIAS ">")

VO_TINY_VECTOR_HOLDER(ShortPair)
VO_TINY_VECTOR_HOLDER(ShortTriple)
VO_TINY_VECTOR_HOLDER(UnsignedShortPair)
VO_TINY_VECTOR_HOLDER(UnsignedShortTriple)
VO_TINY_VECTOR_HOLDER(IntPair)
VO_TINY_VECTOR_HOLDER(IntTriple)
VO_TINY_VECTOR_HOLDER(UnsignedIntPair)
VO_TINY_VECTOR_HOLDER(UnsignedIntTriple)
VO_TINY_VECTOR_HOLDER(FloatPair)
VO_TINY_VECTOR_HOLDER(FloatTriple)
VO_TINY_VECTOR_HOLDER(DoublePair)
VO_TINY_VECTOR_HOLDER(DoubleTriple)

#undef VO_TINY_VECTOR_HOLDER

namespace MDArray
{

bool RegisterTinyVectorHolders()
{
  return true;
}

}  // namespace MDArray
