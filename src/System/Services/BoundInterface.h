// Service facades bound to implementations that a factory makes.
#pragma once

#include <atomic>
#include <list>
#include <string>

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/mutex.hpp>

#include "System/Exceptions/CommonExceptionBaseT.h"
#include "System/Threading/Singleton.h"
#include "System/Utilities/CodeLocation.h"

namespace VoSystem
{
namespace Services
{

namespace Details
{

// The deleter of the handles that FormBound makes. It never deletes the facade: it drops
// the facade's implementation (or the facade's hold on itself), and the facade goes with
// whoever owns it last.
struct BoundDeleter
{
  template <class T>
  void operator()(T* object) const;
};

}  // namespace Details

template <class T>
boost::shared_ptr<T> FormBound(T* object);

// One per interface and process: the factory that makes implementations, and the facades
// made while no factory was bound, which get theirs when one is bound. The third argument
// plays no part.
template <class Interface, class Factory, class Unused = unsigned int>
class ImplBindingConstructor
{
public:
  typedef boost::function<Factory> FactoryFunction;

  // The binding constructor of the interface, created on the first call. It outlives every
  // facade: facades leave the waiting list in their destructors, also at process exit.
  static ImplBindingConstructor* Instance()
  {
    static boost::shared_ptr<ImplBindingConstructor>& inst_handle =
        *new boost::shared_ptr<ImplBindingConstructor>;
    static std::atomic<bool> inst_hint(StaticMutex::AtomicInitValue());
    return CreateSingletonOnce(
               inst_handle, inst_hint,
               [] { return boost::shared_ptr<ImplBindingConstructor>(new ImplBindingConstructor); })
        .get();
  }

  ImplBindingConstructor(ImplBindingConstructor const&) = delete;
  ImplBindingConstructor& operator=(ImplBindingConstructor const&) = delete;

  // A new facade: listed at the back of the waiting list while no factory is bound.
  // Returns whether one is bound (the facade then rebinds itself).
  bool Enlist(Interface* facade)
  {
    boost::mutex::scoped_lock lock(myMutex);
    if (!myBound)
    {
      myWaiting.push_back(facade);
    }
    return myBound;
  }

  // A facade that goes: never reached through the list again.
  void Delist(Interface const* facade)
  {
    boost::mutex::scoped_lock lock(myMutex);
    myWaiting.remove_if([facade](Interface const* listed) { return listed == facade; });
  }

  // A copy of the factory, empty when none is bound.
  FactoryFunction CurrentFactory() const
  {
    boost::mutex::scoped_lock lock(myMutex);
    return myFactory;
  }

  // Binds a factory: facades made from now on get their implementation at construction,
  // and every facade of the waiting list gets one now, in order of creation, and leaves the
  // list. Facades of the list must not be released on other threads meanwhile. A factory
  // that throws leaves that facade and those after it listed, and the exception propagates.
  void Bind(FactoryFunction const& factory)
  {
    std::list<Interface*> waiting;
    {
      boost::mutex::scoped_lock lock(myMutex);
      myFactory = factory;
      myBound = true;
      waiting.swap(myWaiting);
    }
    while (!waiting.empty())
    {
      try
      {
        waiting.front()->Rebind();
      }
      catch (...)
      {
        boost::mutex::scoped_lock lock(myMutex);
        myWaiting.splice(myWaiting.begin(), waiting);
        throw;
      }
      waiting.pop_front();
    }
  }

  // Forgets the factory: facades made from now on wait again. Facades that have an
  // implementation keep it.
  void Unbind()
  {
    boost::mutex::scoped_lock lock(myMutex);
    myFactory.clear();
    myBound = false;
  }

  bool IsBound() const
  {
    boost::mutex::scoped_lock lock(myMutex);
    return myBound;
  }

  // The facades waiting for an implementation, oldest first.
  std::list<Interface*> Waiting() const
  {
    boost::mutex::scoped_lock lock(myMutex);
    return myWaiting;
  }

private:
  ImplBindingConstructor() : myWaiting(), myFactory(), myBound(false), myMutex() {}

  std::list<Interface*> myWaiting;
  FactoryFunction myFactory;
  bool myBound;
  mutable boost::mutex myMutex;
};

// The base of every service interface class. An object of the interface is either a facade,
// which forwards every service call to its implementation, or an implementation, another
// object of a class derived from the interface, made by the bound factory.
//
// Ownership: the user's handle (FormBound) never deletes a facade. While the facade has no
// implementation it owns itself; once it has one, the implementation owns it, so that the
// implementation can call back into the facade after the user has let go.
template <class Interface, class Factory>
class BoundInterface
{
public:
  // Selects the constructor of an implementation object, which registers nothing.
  struct ImplConstructTag
  {
  };

  typedef ImplBindingConstructor<Interface, Factory, unsigned int> BindingConstructor;

  BoundInterface(BoundInterface const&) = delete;
  BoundInterface& operator=(BoundInterface const&) = delete;

  virtual ~BoundInterface()
  {
    myImplementation.reset();
    mySelf.reset();
    myOwner.reset();
  }

  // In an implementation: the facade it serves (owning). Empty in facades.
  boost::shared_ptr<Interface> const& OwnerReference() const { return myOwner; }
  // In a facade without implementation: the facade itself, once a handle was formed.
  boost::shared_ptr<Interface> const& SelfReference() const { return mySelf; }
  // In a facade: its implementation, empty until one is bound.
  boost::shared_ptr<Interface> const& ImplementationReference() const { return myImplementation; }

protected:
  BoundInterface() : myOwner(), mySelf(), myImplementation() {}

  // The facade constructor's registration; called at the end of the interface's facade
  // constructor, which must declare Rebind().
  void EnlistFacade()
  {
    Interface* const facade = static_cast<Interface*>(this);
    if (BindingConstructor::Instance()->Enlist(facade))
    {
      facade->Rebind();
    }
  }

  // Called from the interface's destructor, so that the waiting list never holds a
  // destroyed facade.
  void DelistFacade() { BindingConstructor::Instance()->Delist(static_cast<Interface*>(this)); }

  // Makes a new implementation with the bound factory and installs it. Throws
  // boost::bad_function_call when no factory is bound; a factory that throws leaves the
  // references as they were.
  template <class... Arguments>
  void RebindWith(Arguments const&... arguments) const
  {
    typename BindingConstructor::FactoryFunction const factory =
        BindingConstructor::Instance()->CurrentFactory();
    if (factory.empty())
    {
      throw boost::bad_function_call();
    }
    boost::shared_ptr<Interface> const implementation = factory(arguments...);
    if (!implementation)
    {
      throw NotImplementedException(VO_CODE_LOCATION, "The factory made no implementation.", false);
    }
    // Released last: the previous implementation may own this facade.
    boost::shared_ptr<Interface> const previous = myImplementation;
    myImplementation = implementation;
    if (mySelf)
    {
      implementation->myOwner = mySelf;
      mySelf.reset();
    }
    else if (previous && previous->myOwner.get() == this)
    {
      // A bound facade keeps its owner: the new implementation takes it over.
      implementation->myOwner = previous->myOwner;
      previous->myOwner.reset();
    }
  }

  // The implementation that a forwarding operation calls; a facade without one fails with
  // the not-implemented exception at the forwarding site, naming the facade.
  Interface& BoundImplementation(CodeLocation const& location, std::string const& facade) const
  {
    if (!myImplementation)
    {
      throw NotImplementedException(location, "No implementation is bound to %s.", facade, false);
    }
    return *myImplementation;
  }

private:
  template <class T>
  friend boost::shared_ptr<T> FormBound(T* object);
  friend struct Details::BoundDeleter;

  // FormBound: the implementation, or else the facade itself, takes ownership.
  void AdoptFacade(Interface* facade)
  {
    boost::shared_ptr<Interface> const owning(facade);
    if (myImplementation)
    {
      myImplementation->myOwner = owning;
    }
    else
    {
      mySelf = owning;
    }
  }

  // The handle's deleter. The facade may be deleted by the last line that runs here.
  void ReleaseFacade()
  {
    if (myImplementation)
    {
      boost::shared_ptr<Interface> implementation;
      implementation.swap(myImplementation);
      implementation.reset();
    }
    else if (mySelf)
    {
      boost::shared_ptr<Interface> self;
      self.swap(mySelf);
      self.reset();
    }
  }

  mutable boost::shared_ptr<Interface> myOwner;
  mutable boost::shared_ptr<Interface> mySelf;
  mutable boost::shared_ptr<Interface> myImplementation;
};

// Turns a newly created facade into the handle that users hold and copy.
template <class T>
boost::shared_ptr<T> FormBound(T* object)
{
  boost::shared_ptr<T> handle(object, Details::BoundDeleter());
  object->AdoptFacade(object);
  return handle;
}

// A new facade of class T made from the arguments, as a user's handle.
template <class T, class... Arguments>
boost::shared_ptr<T> MakeBound(Arguments const&... arguments)
{
  return FormBound(new T(arguments...));
}

template <class T>
void Details::BoundDeleter::operator()(T* object) const
{
  if (object == nullptr)
  {
    return;
  }
  try
  {
    object->ReleaseFacade();
  }
  catch (...)
  {
    // The last handle goes on whatever thread releases it; nothing may escape here.
  }
}

}  // namespace Services
}  // namespace VoSystem
