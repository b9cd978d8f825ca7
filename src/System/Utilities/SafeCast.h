// A polymorphic base whose As<T>() downcasts to a derived class and, on a wrong type,
// throws the system's bad-cast exception naming both types.
#pragma once

#include "System/Exceptions/CommonExceptionBaseT.h"
#include "System/Utilities/CodeLocation.h"

#include <typeinfo>

namespace VoSystem
{

class SafeCast
{
public:
  SafeCast() {}
  virtual ~SafeCast();

  template <class T>
  T& As()
  {
    T* result = dynamic_cast<T*>(this);
    if (result == nullptr)
    {
      ThrowBadCast(typeid(*this).name(), typeid(T).name());
    }
    return *result;
  }

  template <class T>
  T const& As() const
  {
    return const_cast<SafeCast*>(this)->As<T>();
  }

private:
  [[noreturn]] static void ThrowBadCast(char const* dynamicType, char const* requested);
};

}  // namespace VoSystem
