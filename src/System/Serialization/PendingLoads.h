// The object that an input archive made through a pointer and was filling when the load
// failed. Boost.Serialization leaves such an object to nobody: its delete_created_pointers
// frees only objects whose load finished, which shared pointers already own. The kinds read
// through pointers record what the archive constructs for them (VO_OWN_LOAD_ENDS_ON_FAILURE)
// and start their serialize (or load) with a PendingLoads::OwnLoad: when that load is left by
// an exception, the object it was filling is destroyed, which releases whatever of it was
// filled. An object whose own load finished belongs to whatever member or pointer received
// it; only the object of a reader's one load through a pointer (PendingLoads::Scope) can be
// finished and still owned by nobody, when what the archive reads after it fails.
#pragma once

#include <functional>

#include <boost/serialization/access.hpp>

namespace VoSystem
{

class PendingLoads
{
public:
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

  // Around a reader's one load into the shared pointer `target`. Left by an exception while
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

}  // namespace VoSystem

// Constructs Type as the archive's default construction does, and records it, for a kind
// whose serialize starts with a PendingLoads::OwnLoad: declare it in Type's namespace, where
// the archive library looks for it.
#define VO_OWN_LOAD_ENDS_ON_FAILURE(Type)                                                \
  template <class Archive>                                                               \
  void load_construct_data(Archive& /*archive*/, Type* object, unsigned int /*version*/) \
  {                                                                                      \
    ::boost::serialization::access::construct(object);                                   \
    ::VoSystem::PendingLoads::Constructed(object);                                       \
  }
