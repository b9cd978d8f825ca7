// The objects an input archive made through pointers.
#include "System/Serialization/MadeObjects.h"

#include <string>

#include <boost/serialization/void_cast.hpp>

#include "System/Exceptions/CommonExceptionBaseT.h"
#include "System/Utilities/CodeLocation.h"

namespace VoSystem
{

void MadeObjects::Insert(void const* object, boost::serialization::extended_type_info const& type)
{
  // A later object at the same address (the earlier one ended with a failed load) replaces it.
  myObjects[object] = &type;
}

bool MadeObjects::Holds(void const* pointer,
                        boost::serialization::extended_type_info const& type) const
{
  // An object of the class itself, or of a derived class whose base part lies at its start.
  std::unordered_map<void const*,
                     boost::serialization::extended_type_info const*>::const_iterator const found =
      myObjects.find(pointer);
  if (found != myObjects.end() &&
      boost::serialization::void_upcast(*found->second, type, found->first) == pointer)
  {
    return true;
  }
  // A derived class whose base part lies further in.
  for (std::pair<void const* const, boost::serialization::extended_type_info const*> const& made :
       myObjects)
  {
    if (boost::serialization::void_upcast(*made.second, type, made.first) == pointer)
    {
      return true;
    }
  }
  return false;
}

void MadeObjects::Refuse(boost::serialization::extended_type_info const& type)
{
  char const* const key = type.get_key();
  throw CommonExceptionBaseT<DefaultExceptionInfo>(
      VO_CODE_LOCATION,
      "A pointer to %s in the document refers to an object that the document made as another "
      "class.",
      std::string(key != nullptr ? key : type.get_debug_info()), false);
}

}  // namespace VoSystem
