// The objects that an input archive made through pointers, with the classes it made them as.
// The archive library resolves a pointer that the document marks as a reference to an object
// read earlier by the object's number alone, whatever class the pointer's own element names,
// so a damaged document can hand a pointer of one class an object of another. The kinds read
// through pointers (VO_OWN_LOAD_ENDS_ON_FAILURE) record every object that an archive makes for
// them, and a shared pointer to such a kind takes only an object recorded as its own class or
// as a class derived from it, before the library's shared-pointer bookkeeping touches it.
#pragma once

#include <unordered_map>

#include <boost/serialization/extended_type_info.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/shared_ptr.hpp>
#include <boost/serialization/shared_ptr_helper.hpp>
#include <boost/serialization/singleton.hpp>
#include <boost/serialization/type_info_implementation.hpp>
#include <boost/shared_ptr.hpp>

namespace VoSystem
{

class MadeObjects
{
public:
  // Records, in the archive, an object that it has just made through a pointer as a T.
  template <class Archive, class T>
  static void Add(Archive& archive, T* object)
  {
    archive.template get_helper<MadeObjects>(Key()).Insert(object, TypeOf<T>());
  }

  // A shared pointer to T, written as the library writes it; read as the library reads it,
  // except that an object the archive did not make as a T (or as a class derived from T) is
  // refused.
  template <class Archive, class T>
  static void Serialize(Archive& archive, boost::shared_ptr<T>& pointer, unsigned int version)
  {
    if constexpr (Archive::is_loading::value)
    {
      T* object = nullptr;
      archive >> boost::serialization::make_nvp("px", object);
      if (object != nullptr &&
          !archive.template get_helper<MadeObjects>(Key()).Holds(object, TypeOf<T>()))
      {
        Refuse(TypeOf<T>());
      }
      archive
          .template get_helper<boost::serialization::shared_ptr_helper<boost::shared_ptr>>(
              boost::serialization::shared_ptr_helper_id)
          .reset(pointer, object);
    }
    else
    {
      boost::shared_ptr<T> const& written = pointer;
      boost::serialization::save(archive, written, version);
    }
  }

private:
  template <class T>
  static boost::serialization::extended_type_info const& TypeOf()
  {
    return boost::serialization::singleton<
        typename boost::serialization::type_info_implementation<T>::type>::get_const_instance();
  }

  void Insert(void const* object, boost::serialization::extended_type_info const& type);
  // Whether the pointer is that of a recorded object of the class or of a class derived
  // from it.
  bool Holds(void const* pointer, boost::serialization::extended_type_info const& type) const;
  [[noreturn]] static void Refuse(boost::serialization::extended_type_info const& type);

  // The archive keeps its helpers by key: the address of a private object.
  static void* Key()
  {
    static char key = 0;
    return &key;
  }

  std::unordered_map<void const*, boost::serialization::extended_type_info const*> myObjects;
};

}  // namespace VoSystem
