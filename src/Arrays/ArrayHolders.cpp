// Registers the array kinds of a VoSystem::Any under their export keys for the XML and
// binary archives (the tiny-vector kinds: TinyVectorHolders.cpp). Their value form is the
// array library's (ArrayArchive.h).
#include "Arrays/ArrayHolders.h"

#include "System/Serialization/BinaryInputArchive.h"
#include <boost/archive/binary_oarchive.hpp>
#include "System/Serialization/XmlInputArchive.h"
#include <boost/archive/xml_oarchive.hpp>

#include "Arrays/ArrayArchive.h"
#include "System/Utilities/AnySerialization.h"

// One line per kind: the alias name is the key's own spelling.
#define VO_ARRAY_HOLDER(ALIAS) \
  VO_ANY_HOLDER_EXPORT_XML_BINARY(MDArray::ALIAS, "VoSystem::Any::Holder<MDArray::" #ALIAS ">")

VO_ARRAY_HOLDER(ShortVector)
VO_ARRAY_HOLDER(ShortMatrix)
VO_ARRAY_HOLDER(ShortCube)
VO_ARRAY_HOLDER(UnsignedShortVector)
VO_ARRAY_HOLDER(UnsignedShortMatrix)
VO_ARRAY_HOLDER(UnsignedShortCube)
VO_ARRAY_HOLDER(IntVector)
VO_ARRAY_HOLDER(IntMatrix)
VO_ARRAY_HOLDER(IntCube)
VO_ARRAY_HOLDER(UnsignedIntVector)
VO_ARRAY_HOLDER(UnsignedIntMatrix)
VO_ARRAY_HOLDER(UnsignedIntCube)
VO_ARRAY_HOLDER(FloatVector)
VO_ARRAY_HOLDER(FloatMatrix)
VO_ARRAY_HOLDER(FloatCube)
VO_ARRAY_HOLDER(DoubleVector)
VO_ARRAY_HOLDER(DoubleMatrix)
VO_ARRAY_HOLDER(DoubleCube)
VO_ARRAY_HOLDER(ComplexFloatVector)

#undef VO_ARRAY_HOLDER

namespace MDArray
{

bool RegisterArrayHolders()
{
  return RegisterTinyVectorHolders() && VoSystem::RegisterBasicAnyHolders();
}

}  // namespace MDArray
