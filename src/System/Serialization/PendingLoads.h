// The object that an input archive made through a pointer and was filling when the load
// failed. Boost.Serialization leaves such an object to nobody: its delete_created_pointers
// frees only objects whose load finished, which shared pointers already own. The kinds read
// through pointers record what the archive constructs for them (VO_OWN_LOAD_ENDS_ON_FAILURE)
// and start their serialize (or load) with a PendingLoads::OwnLoad: when that load is left by
// an exception, the object it was filling is destroyed, which releases whatever of it was
// filled. An object whose own load finished belongs to whatever member or pointer received
// it once the pointer's load is over; between the two the archive still reads the end of the
// pointer's element, and when that fails the finished object is owned by nobody. Every load
// of a pointer to such a kind therefore runs in a PendingLoads::Scope: the reader's one load,
// each pointer member (SerializePointer) and each pointer item of a vector
// (SerializePointerVector).
#pragma once

#include <functional>

#include <boost/serialization/access.hpp>

#include "System/Serialization/MadeObjects.h"
#include <boost/serialization/nvp.hpp>
#include <boost/weak_ptr.hpp>

namespace VoSystem
{

class PendingLoads
{
public:
  // Whether the object was recorded as made and its load is under way (it ends itself if
  // that load fails).
  static bool Recorded(void const* object);

  // Records an object that an archive has just constructed in its own storage.
  template <class T>
  static void Constructed(T* object)
  {
    Record(object, [](void* pointer) { Destroy(static_cast<T*>(pointer), 0); });
  }

  // The first statement of such a kind's serialize. The outermost guard of a recorded object
  // (a base class's serialize runs inside the derived one's, at the same address) claims its
  // record; left by an exception, it destroys the object, which nothing owns yet and which
  // the archive never touches again. Saving and loads into an existing object find no record.
  class OwnLoad
  {
  public:
    explicit OwnLoad(void const* object);
    ~OwnLoad();
    OwnLoad(OwnLoad const&) = delete;
    OwnLoad& operator=(OwnLoad const&) = delete;

  private:
    std::size_t myRecord;
    int myExceptions;
  };

  // Around one load into the shared or weak pointer `target`. Left by an exception while
  // the target is still empty, it destroys the first object made within it if that object's
  // own load had finished (the archive failed on what followed it, before handing it over).
  class Scope
  {
  public:
    template <class Pointer>
    explicit Scope(Pointer const& target)
        : Scope(std::function<bool()>([&target] { return static_cast<bool>(target); }))
    {
    }
    template <class T>
    explicit Scope(boost::weak_ptr<T> const& target)
        : Scope(std::function<bool()>([&target] { return !target.expired(); }))
    {
    }
    explicit Scope(std::function<bool()> handedOver);
    ~Scope();
    Scope(Scope const&) = delete;
    Scope& operator=(Scope const&) = delete;

  private:
    std::function<bool()> myHandedOver;
    std::size_t myStart;
    int myExceptions;
  };

private:
  // A kind shared from itself may already be owned while its load runs: an object that
  // refers back to it through a shared or weak pointer (a block to its storage) hands it to
  // the archive's shared pointers, which release it themselves.
  template <class T>
  static auto Destroy(T* object, int) -> decltype(object->weak_from_this(), void())
  {
    if (object->weak_from_this().expired())
    {
      delete object;
    }
  }
  template <class T>
  static void Destroy(T* object, long)
  {
    delete object;
  }

  static void Record(void* object, void (*destroy)(void*));
};

// A shared or weak pointer member of a kind read through pointers: written as the library
// writes it, read in a PendingLoads::Scope of its own.
template <class Archive, class Pointer>
void SerializePointer(Archive& archive, char const* name, Pointer& pointer)
{
  if constexpr (Archive::is_loading::value)
  {
    PendingLoads::Scope const pending(pointer);
    archive >> boost::serialization::make_nvp(name, pointer);
  }
  else
  {
    archive << boost::serialization::make_nvp(name, pointer);
  }
}

}  // namespace VoSystem

// Constructs Type as the archive's default construction does, and records it, for a kind
// whose serialize starts with a PendingLoads::OwnLoad; shared pointers to Type take only
// objects that the archive made as a Type (MadeObjects). Declare it in Type's namespace,
// where the archive library looks for both.
#define VO_OWN_LOAD_ENDS_ON_FAILURE(Type)                                                    \
  template <class Archive>                                                                   \
  void load_construct_data(Archive& archive, Type* object, unsigned int /*version*/)         \
  {                                                                                          \
    ::boost::serialization::access::construct(object);                                       \
    ::VoSystem::PendingLoads::Constructed(object);                                           \
    ::VoSystem::MadeObjects::Add(archive, object);                                           \
  }                                                                                          \
  template <class Archive>                                                                   \
  void serialize(Archive& archive, ::boost::shared_ptr<Type>& pointer, unsigned int version) \
  {                                                                                          \
    ::VoSystem::MadeObjects::Serialize(archive, pointer, version);                           \
  }
