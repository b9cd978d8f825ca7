// A process-wide creator for one combination of result and argument types. The legacy
// download data would create its scan object through it; nothing binds a creator by default.
#pragma once

#include "System/Exceptions/CommonExceptionBaseT.h"
#include "System/Threading/Singleton.h"
#include "System/Utilities/CodeLocation.h"

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>

#include <atomic>
#include <type_traits>

namespace VoSystem
{

namespace FactoryDetail
{
template <class R, class A1, class A2, class A3>
struct Signature
{
  using Type = R(A1 const&, A2 const&, A3 const&);
};
template <class R, class A1, class A2>
struct Signature<R, A1, A2, void>
{
  using Type = R(A1 const&, A2 const&);
};
}  // namespace FactoryDetail

template <class R, class A1, class A2, class A3 = void>
class DynamicFactory
{
public:
  using Creator = boost::function<typename FactoryDetail::Signature<R, A1, A2, A3>::Type>;

  static boost::shared_ptr<DynamicFactory> const& Instance()
  {
    static boost::shared_ptr<DynamicFactory> inst_handle;
    static std::atomic<bool> inst_hint(StaticMutex::AtomicInitValue());
    return CreateSingletonOnce(inst_handle, inst_hint,
                               []
                               { return boost::shared_ptr<DynamicFactory>(new DynamicFactory); });
  }

  // Binds (or, with an empty function, unbinds) the creator. Call it before other threads
  // create through the factory: Create takes no lock.
  void Bind(Creator const& creator) { myCreator = creator; }

  bool IsBound() const { return !myCreator.empty(); }

  template <class X = A3, class = typename std::enable_if<std::is_void<X>::value>::type>
  R Create(A1 const& a1, A2 const& a2) const
  {
    CheckBound();
    return myCreator(a1, a2);
  }

  template <class X = A3, class = typename std::enable_if<!std::is_void<X>::value>::type>
  R Create(A1 const& a1, A2 const& a2, X const& a3) const
  {
    CheckBound();
    return myCreator(a1, a2, a3);
  }

private:
  DynamicFactory() {}

  void CheckBound() const
  {
    if (myCreator.empty())
    {
      // Reported at the fixed location of Create that callers match, whichever call gets here.
      throw CommonExceptionBaseT<DefaultExceptionInfo>(
          FixedCodeLocation("DynamicFactory", 110, "Create"),
          "No creator function bound to this DynamicFactory.", true);
    }
  }

  Creator myCreator;
};

}  // namespace VoSystem
