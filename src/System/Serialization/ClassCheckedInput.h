// What the system's input archives (XmlInputArchive, BinaryInputArchive) add to Boost's readers
// of the same formats: they check the class number of every pointer element before the archive
// library uses it. Boost 1.74's basic_iarchive takes that number from the document as an index
// into its class table unchecked, so a damaged or hostile document (a number past the next free
// one, or one that names a class with no pointer reader) makes it read outside the table. These
// archives keep their own copy of the class table, numbered the way the library numbers it, and
// refuse such a number with an archive_exception instead.
#pragma once

#include <map>
#include <vector>

#include <boost/archive/basic_archive.hpp>
#include <boost/archive/detail/basic_iserializer.hpp>
#include <boost/archive/detail/basic_pointer_iserializer.hpp>
#include <boost/serialization/extended_type_info.hpp>

namespace VoSystem
{

// The class table of one input archive, as the archive library builds it: a class gets the
// next number when it is first registered or first loaded, and a pointer element's number is
// either one of those, the null-pointer tag, or the next number for a class the element names.
class ArchiveClassNumbers
{
public:
  typedef boost::archive::detail::basic_iserializer Serializer;
  typedef boost::archive::detail::basic_pointer_iserializer PointerSerializer;
  typedef PointerSerializer const* (*Finder)(boost::serialization::extended_type_info const&);

  // A class the library registers (explicitly, or on loading its first object).
  void Register(Serializer const& serializer);

  // A pointer element starts: its declared type's reader (null for an abstract type) and the
  // lookup of the readers of exported classes.
  void BeginPointer(PointerSerializer const* declared, Finder finder);

  // The pointer element's class number, just read. Throws when the library could not use it.
  void CheckClassId(boost::archive::class_id_type id);

  // The exported class name that follows a new class number, just read.
  void CheckClassName(char const* key);

private:
  struct TypeLess
  {
    bool operator()(boost::serialization::extended_type_info const* left,
                    boost::serialization::extended_type_info const* right) const
    {
      return *left < *right;
    }
  };

  [[noreturn]] static void Refuse();
  int Add(Serializer const& serializer);

  std::map<boost::serialization::extended_type_info const*, int, TypeLess> myNumbers;
  std::vector<Serializer const*> mySerializers;
  PointerSerializer const* myDeclared = nullptr;
  Finder myFinder = nullptr;
  Serializer const* myLastRegistered = nullptr;
  bool myInPointer = false;
  bool myNameDue = false;
};

// The objects an input archive makes through pointers. The library makes an object of the
// class the document names, loads it, and only then casts it to the pointer's declared type.
// Where the object's load fails, or no cast exists, it throws and leaves the new object to
// nobody. Such an object is destroyed here, unless it is a kind that PendingLoads looks after
// (recorded when it was made), which ends itself.
class ArchivePointerLoads
{
public:
  typedef boost::archive::detail::basic_iserializer Serializer;

  // A pointer load starts.
  void Begin();
  // An object load starts: the first within a pointer load is the object the pointer made.
  void ObjectLoad(void* object, Serializer const& serializer);
  // The pointer load returned; otherClass: its object is not of the declared type, so the
  // library casts it next.
  void End(bool otherClass);
  // The pointer load failed.
  void Abandon();
  // The load around the pointer finished (the cast held) or failed (an object not yet cast
  // is released).
  void Finished();
  void Failed();

private:
  struct Made
  {
    void* object;
    Serializer const* serializer;
    bool looked;  // PendingLoads looks after it
  };
  static void Release(Made const& made);

  std::vector<Made> myLoads;
  Made myUncast{nullptr, nullptr, false};
};

// The hooks both archives put between the archive library and the document: every class
// registration and object load is mirrored in the class table, the numbers a pointer
// element reads are checked against it, and an object made for a pointer that cannot take
// it is released. Archive is the most derived archive class, Impl
// Boost's implementation base for it.
template <class Archive, class Impl>
class ClassCheckedInput : public Impl
{
public:
  void register_basic_serializer(ArchiveClassNumbers::Serializer const& serializer)
  {
    myClasses.Register(serializer);
    Impl::register_basic_serializer(serializer);
  }

  void load_object(void* object, ArchiveClassNumbers::Serializer const& serializer)
  {
    myClasses.Register(serializer);
    myPointerLoads.ObjectLoad(object, serializer);
    Impl::load_object(object, serializer);
  }

  ArchiveClassNumbers::PointerSerializer const* load_pointer(
      void*& object, ArchiveClassNumbers::PointerSerializer const* declared,
      ArchiveClassNumbers::Finder finder)
  {
    myClasses.BeginPointer(declared, finder);
    myPointerLoads.Begin();
    ArchiveClassNumbers::PointerSerializer const* made = nullptr;
    try
    {
      made = Impl::load_pointer(object, declared, finder);
    }
    catch (...)
    {
      myPointerLoads.Abandon();
      throw;
    }
    myPointerLoads.End(made != declared);
    return made;
  }

  template <class T>
  void load_override(T& value)
  {
    try
    {
      Impl::load_override(value);
    }
    catch (...)
    {
      myPointerLoads.Failed();
      throw;
    }
    myPointerLoads.Finished();
  }

  void load_override(boost::archive::class_id_type& id)
  {
    Impl::load_override(id);
    myClasses.CheckClassId(id);
  }

  void load_override(boost::archive::class_name_type& name)
  {
    Impl::load_override(name);
    myClasses.CheckClassName(name);
  }

protected:
  template <class Source>
  ClassCheckedInput(Source& source, unsigned int flags) : Impl(source, flags)
  {
  }

private:
  ArchiveClassNumbers myClasses;
  ArchivePointerLoads myPointerLoads;
};

}  // namespace VoSystem
