// The object that an input archive made through a pointer and was filling when the load
// failed. Boost.Serialization leaves such an object to nobody: its delete_created_pointers
// frees only objects whose load finished, which shared pointers already own. The kinds read
// through pointers register what the archive constructs (VO_TRACK_POINTER_LOADS, and the
// holder kinds of Any); the reader of a document opens a scope around its one load through a
// pointer, and a scope left by an exception destroys the first object made within it, which
// releases whatever of it was filled.
#pragma once

#include <cstddef>

#include <boost/serialization/access.hpp>

namespace VoSystem
{

class PendingLoads
{
public:
  // Records an object that an archive has just constructed in its own storage; outside any
  // scope nothing is recorded (the reader owns what it loads).
  template <class T>
  static void Constructed(T* object)
  {
    Record(object, [](void* pointer) { delete static_cast<T*>(pointer); });
  }

  // Around one load through a pointer. Kept: the loaded objects are owned by the pointers
  // that received them, and the records are dropped. Left without Keep (an exception): the
  // first object recorded since the scope opened is destroyed.
  class Scope
  {
  public:
    Scope();
    ~Scope();
    Scope(Scope const&) = delete;
    Scope& operator=(Scope const&) = delete;
    void Keep();

  private:
    std::size_t myDepth;
    bool myKept;
  };

private:
  static void Record(void* object, void (*destroy)(void*));
};

}  // namespace VoSystem

// Constructs Type as the archive's default construction does, and records it: declare it in
// Type's namespace, where the archive library looks for it.
#define VO_TRACK_POINTER_LOADS(Type)                                                     \
  template <class Archive>                                                               \
  void load_construct_data(Archive& /*archive*/, Type* object, unsigned int /*version*/) \
  {                                                                                      \
    ::boost::serialization::access::construct(object);                                   \
    ::VoSystem::PendingLoads::Constructed(object);                                       \
  }
