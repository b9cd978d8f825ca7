// The class table of an input archive and the checks of a pointer element's class numbers.
#include "System/Serialization/ClassCheckedInput.h"

#include "System/Serialization/PendingLoads.h"

#include <boost/archive/archive_exception.hpp>
#include <boost/serialization/throw_exception.hpp>

namespace VoSystem
{

void ArchiveClassNumbers::Refuse()
{
  // The archive library's own report of a damaged document's class information.
  boost::serialization::throw_exception(
      boost::archive::archive_exception(boost::archive::archive_exception::unregistered_class));
}

int ArchiveClassNumbers::Add(Serializer const& serializer)
{
  auto const found = myNumbers.find(&serializer.get_eti());
  if (found != myNumbers.end())
  {
    return found->second;
  }
  int const number = static_cast<int>(mySerializers.size());
  myNumbers.emplace(&serializer.get_eti(), number);
  mySerializers.push_back(&serializer);
  return number;
}

void ArchiveClassNumbers::Register(Serializer const& serializer)
{
  // The items of a collection load one class after another: its lookup is done once.
  if (&serializer != myLastRegistered)
  {
    Add(serializer);
    myLastRegistered = &serializer;
  }
}

void ArchiveClassNumbers::BeginPointer(PointerSerializer const* declared, Finder finder)
{
  myDeclared = declared;
  myFinder = finder;
  myInPointer = true;
  myNameDue = false;
}

void ArchiveClassNumbers::CheckClassId(boost::archive::class_id_type id)
{
  if (!myInPointer)
  {
    return;
  }
  myInPointer = false;
  int const number = id;
  int const next = static_cast<int>(mySerializers.size());
  if (number == -1)  // the null pointer
  {
    return;
  }
  if (number < 0 || number > next)
  {
    Refuse();
  }
  if (number < next)
  {
    // A class the archive knows: the library makes the object through that class's pointer
    // reader, which a class only ever loaded as a member does not have.
    if (mySerializers[number]->get_bpis_ptr() == nullptr)
    {
      Refuse();
    }
    return;
  }
  // The next number: a class new to the archive. The library takes it to be the declared
  // type, or, for a polymorphic or abstract declared type, the exported class whose name
  // follows. A non-polymorphic declared type is registered already, under a smaller number.
  if (myDeclared != nullptr && !myDeclared->get_basic_serializer().is_polymorphic())
  {
    Refuse();
  }
  myNameDue = true;
}

void ArchiveClassNumbers::CheckClassName(char const* key)
{
  if (!myNameDue)
  {
    return;
  }
  myNameDue = false;
  boost::serialization::extended_type_info const* const type =
      key[0] == '\0' ? nullptr : boost::serialization::extended_type_info::find(key);
  if (type == nullptr)
  {
    return;  // the library refuses an unknown name itself
  }
  PointerSerializer const* const reader = myFinder == nullptr ? nullptr : myFinder(*type);
  // The named class must be readable through this archive, and new to it: the library gives
  // it the next number, which the element's number must be.
  if (reader == nullptr || myNumbers.count(&reader->get_basic_serializer().get_eti()) != 0)
  {
    Refuse();
  }
  Add(reader->get_basic_serializer());
}

void ArchivePointerLoads::Begin()
{
  myLoads.push_back(Made{nullptr, nullptr, false});
}

void ArchivePointerLoads::ObjectLoad(void* object, Serializer const& serializer)
{
  if (!myLoads.empty() && myLoads.back().object == nullptr)
  {
    myLoads.back() = Made{object, &serializer, PendingLoads::Recorded(object)};
  }
}

void ArchivePointerLoads::End(bool otherClass)
{
  Made const made = myLoads.back();
  myLoads.pop_back();
  // A pointer to an object loaded before makes nothing; only a new object is owned by
  // nobody until the cast hands it over.
  myUncast = otherClass ? made : Made{nullptr, nullptr, false};
}

void ArchivePointerLoads::Abandon()
{
  Made const made = myLoads.back();
  myLoads.pop_back();
  Release(made);
}

void ArchivePointerLoads::Finished()
{
  myUncast = Made{nullptr, nullptr, false};
}

void ArchivePointerLoads::Failed()
{
  Made const made = myUncast;
  myUncast = Made{nullptr, nullptr, false};
  Release(made);
}

void ArchivePointerLoads::Release(Made const& made)
{
  if (made.object != nullptr && !made.looked)
  {
    made.serializer->destroy(made.object);
  }
}

}  // namespace VoSystem
