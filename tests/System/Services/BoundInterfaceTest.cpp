// The binding of facades to implementations, on a small interface of the test's own.
#include "System/Services/BoundInterface.h"
#include "support/ErrorOf.h"
#include "support/ExceptionKinds.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/function.hpp>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{

using VoSystem::Services::BoundInterface;
using VoSystem::Services::FormBound;
using VoSystem::Services::MakeBound;

// Which objects of the interface were destroyed, by name.
std::vector<std::string>& Destroyed()
{
  // A function-local static, so every test shares one log; SetUp clears it, so each test sees only
  // the names destroyed during that test.
  static std::vector<std::string> destroyed;
  return destroyed;
}

// True only when the name was logged exactly once, so a facade destroyed twice would also read as
// false.
bool WasDestroyed(std::string const& name)
{
  return std::count(Destroyed().begin(), Destroyed().end(), name) == 1;
}

class Greeter;
// Facade and implementation share the type Greeter; the factory takes the facade's name and
// returns the implementation as a shared pointer.
typedef BoundInterface<Greeter, boost::shared_ptr<Greeter>(std::string const&)> GreeterBinding;

class Greeter : public GreeterBinding
{
public:
  // The facade constructor enlists the object, as the tests show: with no factory bound it waits
  // on the list, with one bound it is bound here, and a throwing factory makes this constructor
  // throw.
  explicit Greeter(std::string const& name) : myName(name) { EnlistFacade(); }
  // The tag form skips enlisting, so objects the factory makes as implementations never land on
  // the waiting list themselves.
  Greeter(std::string const& name, ImplConstructTag const&) : myName(name) {}
  ~Greeter() override
  {
    // Delisting comes before logging, so a destroyed facade is never reached through the waiting
    // list again.
    DelistFacade();
    Destroyed().push_back(myName);
  }

  // Passes the facade's name to the bound factory; with none bound this throws
  // boost::bad_function_call.
  void Rebind() const { RebindWith(myName); }

  std::string const& Name() const { return myName; }

  // The client operation: forwarded to the implementation.
  std::string Greet() const { return BoundImplementation(VO_CODE_LOCATION, myName).DoGreet(); }

  // Greet calls this on the object returned by BoundImplementation; LoudGreeter overrides it, so a
  // result shows which implementation answered.
  virtual std::string DoGreet() const { return "default"; }

private:
  std::string myName;
};

class LoudGreeter : public Greeter
{
public:
  // The tag constructor makes a loud greeter an implementation only: it never enlists as a facade.
  explicit LoudGreeter(std::string const& name) : Greeter(name, ImplConstructTag()) {}
  // An implementation named "impl of bound" answers "HELLO impl of bound".
  std::string DoGreet() const override { return "HELLO " + Name(); }
};

// A facade class with a two-argument constructor, for MakeBound.
class NamedGreeter : public Greeter
{
public:
  // Joins the two arguments, so ("worker", 7) gives the name "worker7"; it goes through the
  // enlisting constructor, so the result is a facade.
  NamedGreeter(std::string const& first, int number) : Greeter(first + std::to_string(number)) {}
};

// One binding constructor shared by all tests; TearDown unbinds it, so a factory from one test
// never reaches the next.
Greeter::BindingConstructor& Binder()
{
  return *Greeter::BindingConstructor::Instance();
}

// Binds a factory of loud greeters (named "impl of" the facade's name) for the test's span.
class Bound
{
public:
  // By default the factory names its implementation "impl of " plus the facade's name.
  explicit Bound(boost::function<boost::shared_ptr<Greeter>(std::string const&)> factory =
                     [](std::string const& name)
                 { return boost::shared_ptr<Greeter>(new LoudGreeter("impl of " + name)); })
  {
    // Binding at once binds every waiting facade, so an exception from the factory leaves this
    // constructor.
    Binder().Bind(factory);
  }
  ~Bound() { Binder().Unbind(); }
};

bool Waiting(Greeter const* facade)
{
  std::list<Greeter*> const waiting = Binder().Waiting();
  return std::count(waiting.begin(), waiting.end(), facade) == 1;
}

class BoundInterfaceTest : public ::testing::Test
{
protected:
  void SetUp() override { Destroyed().clear(); }
  void TearDown() override { Binder().Unbind(); }
};

TEST_F(BoundInterfaceTest, UnboundFacadeWaitsOwnsItselfAndGoesWithItsHandle)
{
  // No factory is bound, so the facade enlists and waits, with neither an implementation nor a
  // self reference yet.
  Greeter* const raw = new Greeter("unbound");
  EXPECT_FALSE(raw->ImplementationReference());
  EXPECT_FALSE(raw->SelfReference());
  EXPECT_TRUE(Waiting(raw));

  // With no implementation, FormBound makes the facade own itself through its self reference; it
  // has no owner.
  boost::shared_ptr<Greeter> handle = FormBound(raw);
  EXPECT_EQ(raw, raw->SelfReference().get());
  EXPECT_FALSE(raw->OwnerReference());

  // A call without implementation fails in order, naming the facade.
  EXPECT_THAT(VoTest::ErrorOf<VoTest::NotImplementedException>([&] { handle->Greet(); }),
              ::testing::EndsWith("|Greet| This method is not implemented "
                                  "No implementation is bound to unbound."));

  // The facade lives while any handle to it lives and is destroyed with the last one.
  boost::shared_ptr<Greeter> copy = handle;
  handle.reset();
  EXPECT_FALSE(WasDestroyed("unbound"));
  copy.reset();
  EXPECT_TRUE(WasDestroyed("unbound"));
  // Never reached through the list again.
  EXPECT_TRUE(Binder().Waiting().empty());
}

TEST_F(BoundInterfaceTest, FacadeMadeWhileBoundIsOwnedByItsImplementation)
{
  Bound bound;
  // Made while a factory is bound, so the implementation is created during construction and the
  // facade never waits.
  boost::shared_ptr<Greeter> handle = MakeBound<Greeter>(std::string("bound"));
  Greeter* const facade = handle.get();
  EXPECT_FALSE(Waiting(facade));
  ASSERT_TRUE(facade->ImplementationReference());
  EXPECT_EQ("HELLO impl of bound", handle->Greet());
  EXPECT_FALSE(facade->SelfReference());
  // Ownership runs from implementation to facade: the implementation's owner reference points back
  // here and the self reference is dropped.
  EXPECT_EQ(facade, facade->ImplementationReference()->OwnerReference().get());

  // Something else keeps the implementation: the facade lives on with it.
  boost::shared_ptr<Greeter> implementation = facade->ImplementationReference();
  // Dropping the handle clears the facade's implementation reference, but the implementation,
  // still held, keeps the facade alive.
  handle.reset();
  EXPECT_FALSE(facade->ImplementationReference());
  EXPECT_FALSE(WasDestroyed("bound"));
  EXPECT_EQ("bound", facade->Name());

  implementation.reset();
  EXPECT_TRUE(WasDestroyed("bound"));
  EXPECT_TRUE(WasDestroyed("impl of bound"));
}

TEST_F(BoundInterfaceTest, ReleasingTheOnlyHandleOfABoundFacadeDeletesBoth)
{
  Bound bound;
  boost::shared_ptr<Greeter> handle = MakeBound<Greeter>(std::string("short"));
  // With no other holder, the single handle owned both objects.
  handle.reset();
  EXPECT_TRUE(WasDestroyed("short"));
  EXPECT_TRUE(WasDestroyed("impl of short"));
}

TEST_F(BoundInterfaceTest, BindingRebindsTheWaitingFacadesInOrder)
{
  // Both wait with self references, in the order they were made.
  boost::shared_ptr<Greeter> first = FormBound(new Greeter("first"));
  boost::shared_ptr<Greeter> second = FormBound(new Greeter("second"));
  {
    // Destroyed at the end of this scope and delisted, so only two facades wait.
    boost::shared_ptr<Greeter> gone = FormBound(new Greeter("gone"));
  }
  std::list<Greeter*> const waiting = Binder().Waiting();
  ASSERT_EQ(2u, waiting.size());
  EXPECT_EQ(first.get(), waiting.front());
  EXPECT_EQ(second.get(), waiting.back());

  std::vector<std::string> made;
  // The factory runs once for each waiting facade, in list order, and the list is emptied.
  Bound bound(
      [&](std::string const& name)
      {
        made.push_back(name);
        return boost::shared_ptr<Greeter>(new LoudGreeter("impl of " + name));
      });
  EXPECT_EQ((std::vector<std::string>{"first", "second"}), made);
  EXPECT_TRUE(Binder().Waiting().empty());

  // The self references moved into the implementations.
  EXPECT_FALSE(first->SelfReference());
  EXPECT_EQ(first.get(), first->ImplementationReference()->OwnerReference().get());
  EXPECT_EQ("HELLO impl of second", second->Greet());

  // Now owned through its implementation, so releasing the handle destroys both, as with
  // MakeBound.
  second.reset();
  EXPECT_TRUE(WasDestroyed("second"));
  EXPECT_TRUE(WasDestroyed("impl of second"));
}

TEST_F(BoundInterfaceTest, RebindMovesSelfOwnershipIntoTheNewImplementation)
{
  boost::shared_ptr<Greeter> handle = FormBound(new Greeter("rebound"));
  Binder().Bind([](std::string const& name)
                { return boost::shared_ptr<Greeter>(new LoudGreeter("one for " + name)); });
  EXPECT_EQ("HELLO one for rebound", handle->Greet());

  // A second rebind of a bound facade keeps it alive: the owner moves on with it.
  Binder().Bind([](std::string const& name)
                { return boost::shared_ptr<Greeter>(new LoudGreeter("two for " + name)); });
  // The new factory makes "two for rebound"; the old implementation dies while the facade
  // survives, because ownership has moved to the new one.
  handle->Rebind();
  EXPECT_TRUE(WasDestroyed("one for rebound"));
  EXPECT_FALSE(WasDestroyed("rebound"));
  EXPECT_EQ("HELLO two for rebound", handle->Greet());
  EXPECT_EQ(handle.get(), handle->ImplementationReference()->OwnerReference().get());

  handle.reset();
  EXPECT_TRUE(WasDestroyed("rebound"));
}

TEST_F(BoundInterfaceTest, RebindWithoutFactoryRaisesBadFunctionCall)
{
  // A stack facade with no factory bound, so the rebind has nothing to call.
  Greeter facade("plain");
  EXPECT_THROW(facade.Rebind(), boost::bad_function_call);
  // The failed rebind sets no implementation.
  EXPECT_FALSE(facade.ImplementationReference());
}

TEST_F(BoundInterfaceTest, FactoryThatThrowsLeavesTheReferencesAlone)
{
  boost::shared_ptr<Greeter> handle = FormBound(new Greeter("kept"));
  Greeter* const facade = handle.get();
  // Bind passes on the factory's exception; the waiting facade keeps its self reference and stays
  // on the list.
  EXPECT_THROW(Binder().Bind([](std::string const&) -> boost::shared_ptr<Greeter>
                             { throw std::runtime_error("no implementation today"); }),
               std::runtime_error);
  EXPECT_EQ(facade, facade->SelfReference().get());
  EXPECT_FALSE(facade->ImplementationReference());
  EXPECT_TRUE(Waiting(facade));

  // A facade made while the factory throws is not made at all.
  EXPECT_THROW(Greeter("never"), std::runtime_error);
  // The throwing factory is still bound, so the constructor throws before the object is complete;
  // its destructor never runs and nothing is logged.
  EXPECT_FALSE(WasDestroyed("never"));
  // Only "kept" remains waiting; nothing of the failed facade was enlisted.
  EXPECT_EQ(1u, Binder().Waiting().size());
}

TEST_F(BoundInterfaceTest, DeleterOnNullDoesNothing)
{
  // A shared pointer holding null with BoundDeleter must be destroyable without calling into any
  // object.
  boost::shared_ptr<Greeter> const none(static_cast<Greeter*>(nullptr),
                                        VoSystem::Services::Details::BoundDeleter());
  EXPECT_FALSE(none);
}

TEST_F(BoundInterfaceTest, MakeBoundPassesEveryArgument)
{
  // A char array, forwarded by MakeBound to a constructor that converts it to std::string.
  char const name[] = "worker";
  boost::shared_ptr<NamedGreeter> handle = MakeBound<NamedGreeter>(name, 7);
  EXPECT_EQ("worker7", handle->Name());
  // No factory is bound here, so the new facade owns itself.
  EXPECT_EQ(handle.get(), handle->SelfReference().get());
}

}  // namespace
