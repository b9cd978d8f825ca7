/*
 * Tests the active-object facade, its implementation interface, events and event delegates.
 * RecordingObject, installed through the binding constructor by RecordingBinding, appends one line
 * per received call to the shared Calls() log, so a test can compare the exact sequence of calls
 * the facade forwards. A bare ActiveObjectIF is checked to throw NotImplementedException from each
 * default, carrying that default's own function name and location. An unbound ActiveObject facade
 * is checked to fail every client operation. The Event tests cover opcode defaults, cloning and
 * the binary and pointer serialization forms, and the delegate tests cover converting a posted
 * event to the delegate's argument type.
 */
#include "System/Services/ActiveObject.h"
#include "System/Services/ActiveObjectDelegate.h"
#include "System/Services/ActiveObjectIF.h"
#include "System/Services/ActiveThreadsIF.h"
#include "System/Services/ActiveWorker.h"
#include "System/Services/Event.h"
#include "System/Services/EventSerialization.h"
#include "support/BinaryRoundTrip.h"
#include "support/ErrorOf.h"
#include "support/ExceptionKinds.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <boost/serialization/shared_ptr.hpp>

#include <cstdint>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

namespace
{

using VoSystem::UniqueStringOpcode;
using VoSystem::Services::ActiveObject;
using VoSystem::Services::ActiveObjectDelegate;
using VoSystem::Services::ActiveObjectDelegateBase;
using VoSystem::Services::ActiveObjectIF;
using VoSystem::Services::ActiveObjectThread;
using VoSystem::Services::ActiveThreadsIF;
using VoSystem::Services::ActiveTimerIF;
using VoSystem::Services::ActiveWorker;
using VoSystem::Services::Event;
using VoSystem::Services::FormBound;
using VoSystem::Services::NetworkEndpoint;
using VoSystem::Services::NetworkEndpointSet;

// Function-local static, so the log outlives each test. A test that reads it clears it first,
// after the facade is made, so that only the calls under test remain.
std::vector<std::string>& Calls()
{
  static std::vector<std::string> calls;
  return calls;
}

// Uses the opcode's name rather than its index, so recorded lines read like "CreateProducer A".
std::string Text(UniqueStringOpcode const& opcode)
{
  return opcode.Name();
}

// An implementation that records each call with its arguments.
class RecordingObject : public ActiveObjectIF
{
public:
  // ImplConstructTag selects the implementation constructor. The binding below passes "impl of "
  // plus the facade's name, and that becomes the prefix of every recorded line.
  explicit RecordingObject(std::string const& name) : ActiveObjectIF(name, ImplConstructTag()) {}

  void DoChangeThread(ActiveObjectThread const& thread) override
  {
    Record("DoChangeThread " + thread.Name());
  }
  void DoProduce(UniqueStringOpcode const& opcode,
                 boost::shared_ptr<Event const> const& event) override
  {
    // Records the event's opcode number. A Produce call made without an event shows up here as
    // Event::InvalidOpcode, which is 2147483647, as the expected list in
    // ClientOperationsReachTheImplementation shows.
    Record("DoProduce " + Text(opcode) + " " + std::to_string(event->Opcode()));
  }
  void DoConsumeInternally(UniqueStringOpcode const& opcode,
                           boost::shared_ptr<Event const> const& event) override
  {
    Record("DoConsumeInternally " + Text(opcode) + " " + std::to_string(event->Opcode()));
  }
  void CreateProducer(UniqueStringOpcode const& opcode) override
  {
    Record("CreateProducer " + Text(opcode));
  }
  void CreateProducer(UniqueStringOpcode const& opcode, UniqueStringOpcode const& second,
                      NetworkEndpoint const&) override
  {
    Record("CreateProducer " + Text(opcode) + " " + Text(second) + " endpoint");
  }
  void CreateProducer(UniqueStringOpcode const& opcode, UniqueStringOpcode const& second,
                      NetworkEndpointSet const&) override
  {
    Record("CreateProducer " + Text(opcode) + " " + Text(second) + " set");
  }
  void CreateForwardingConsumer(UniqueStringOpcode const& opcode,
                                UniqueStringOpcode const& second) override
  {
    Record("CreateForwardingConsumer " + Text(opcode) + " " + Text(second));
  }
  void CreateForwardingConsumer(UniqueStringOpcode const& opcode, UniqueStringOpcode const& second,
                                UniqueStringOpcode const& third) override
  {
    Record("CreateForwardingConsumer " + Text(opcode) + " " + Text(second) + " " + Text(third));
  }
  void CreateForwardingConsumer(UniqueStringOpcode const& opcode, UniqueStringOpcode const& second,
                                NetworkEndpoint const&, UniqueStringOpcode const& third) override
  {
    Record("CreateForwardingConsumer " + Text(opcode) + " " + Text(second) + " endpoint " +
           Text(third));
  }
  void CreateForwardingConsumer(UniqueStringOpcode const& opcode, UniqueStringOpcode const& second,
                                NetworkEndpointSet const&, UniqueStringOpcode const& third) override
  {
    Record("CreateForwardingConsumer " + Text(opcode) + " " + Text(second) + " set " + Text(third));
  }
  void DoUnregisterProducer(UniqueStringOpcode const& opcode) override
  {
    Record("DoUnregisterProducer " + Text(opcode));
  }
  void DoUnregisterConsumer(UniqueStringOpcode const& opcode) override
  {
    Record("DoUnregisterConsumer " + Text(opcode));
  }
  void DoChangeProduceDestination(UniqueStringOpcode const& opcode, NetworkEndpoint const&) override
  {
    Record("DoChangeProduceDestination " + Text(opcode) + " endpoint");
  }
  void DoChangeProduceDestination(UniqueStringOpcode const& opcode,
                                  NetworkEndpointSet const&) override
  {
    Record("DoChangeProduceDestination " + Text(opcode) + " set");
  }
  void DoStartTimer(int timer) override { Record("DoStartTimer " + std::to_string(timer)); }
  void DoStopTimer(int timer) override { Record("DoStopTimer " + std::to_string(timer)); }
  void DoRestartTimer(int timer) override { Record("DoRestartTimer " + std::to_string(timer)); }
  void DoChangeTimerTimeout(int timer, boost::posix_time::time_duration const& timeout) override
  {
    Record("DoChangeTimerTimeout " + std::to_string(timer) + " " +
           std::to_string(timeout.total_milliseconds()));
  }
  void DoChangeTimerRunMode(int timer, ActiveTimerIF::Mode mode) override
  {
    Record("DoChangeTimerRunMode " + std::to_string(timer) +
           (mode == ActiveTimerIF::Periodic ? " periodic" : " once"));
  }
  // The method is const, so it cannot call the non-const Record and pushes to the log directly.
  // Returning 42 lets the test check that the facade hands the implementation's count back
  // unchanged.
  unsigned int DoGetNumOfConsumers(UniqueStringOpcode const& opcode) const override
  {
    Calls().push_back(Name() + ": DoGetNumOfConsumers " + Text(opcode));
    return 42;
  }

private:
  // Prefixes each entry with this object's name, so the log shows which implementation received
  // the call.
  void Record(std::string const& call) { Calls().push_back(Name() + ": " + call); }
};

// While it lives, every facade formed gets a RecordingObject. The destructor unbinds, so later
// tests, such as the unbound-facade test, see no binding.
class RecordingBinding
{
public:
  RecordingBinding()
  {
    // The factory receives the facade's name. For example, "Client" yields an implementation named
    // "impl of Client".
    ActiveObjectIF::BindingConstructor::Instance()->Bind(
        [](std::string const& name)
        { return boost::shared_ptr<ActiveObjectIF>(new RecordingObject("impl of " + name)); });
  }
  ~RecordingBinding() { ActiveObjectIF::BindingConstructor::Instance()->Unbind(); }
};

// A derived event, as posted calls are.
class Numbered : public Event
{
public:
  // Extra exists only in the derived class. Whether it survives tells if a clone or a delegate
  // conversion kept the derived part.
  Numbered(int opcode, int extra) : Event(opcode), myExtra(extra) {}
  int Extra() const { return myExtra; }

private:
  int myExtra;
};

TEST(ActiveObjectIFTest, DefaultsReportNotImplementedAtTheirOwnLocations)
{
  // Built straight from the implementation constructor with no overrides, so every Do method below
  // reaches the base default.
  ActiveObjectIF bare("bare", ActiveObjectIF::ImplConstructTag());
  EXPECT_EQ("bare", bare.Name());
  UniqueStringOpcode const op("DefaultsOp", 0);
  boost::shared_ptr<Event const> const event = boost::make_shared<Event const>(3);
  // The null delegate, the empty endpoints and the thread serve only to fill argument lists; each
  // default throws without needing them to be valid.
  boost::shared_ptr<ActiveObjectDelegateBase> const delegate;
  NetworkEndpoint const endpoint;
  NetworkEndpointSet const endpoints;
  boost::posix_time::time_duration const second = boost::posix_time::seconds(1);
  ActiveThreadsIF const threads{ActiveThreadsIF::ImplConstructTag()};
  boost::shared_ptr<ActiveObjectThread> const thread =
      threads.CreateThread(ActiveObjectThread::Normal, 0, 1, "t");
  // function and line are the location that the matching default in ActiveObjectIF is expected to
  // report.
  struct Case
  {
    char const* function;
    int line;
    std::function<void()> call;
  };
  std::vector<Case> const cases = {
      {"DoChangeThread", 32,
       [&]
       {
         bare.DoChangeThread(*thread);
       }},
      {"CreateProducer", 37,
       [&]
       {
         bare.CreateProducer(op);
       }},
      {"CreateProducer", 42,
       [&]
       {
         bare.CreateProducer(op, op, endpoint);
       }},
      {"CreateProducer", 47,
       [&]
       {
         bare.CreateProducer(op, op, endpoints);
       }},
      {"CreateForwardingConsumer", 52,
       [&]
       {
         bare.CreateForwardingConsumer(op, op);
       }},
      {"CreateForwardingConsumer", 57,
       [&]
       {
         bare.CreateForwardingConsumer(op, op, op);
       }},
      {"CreateForwardingConsumer", 62,
       [&]
       {
         bare.CreateForwardingConsumer(op, op, endpoint, op);
       }},
      {"CreateForwardingConsumer", 67,
       [&]
       {
         bare.CreateForwardingConsumer(op, op, endpoints, op);
       }},
      {"CreateConsumer", 72,
       [&]
       {
         bare.CreateConsumer(op, delegate);
       }},
      {"CreateConsumer", 77,
       [&]
       {
         bare.CreateConsumer(op, op, delegate);
       }},
      {"CreateTimedConsumer", 82,
       [&]
       {
         bare.CreateTimedConsumer(delegate, second, ActiveTimerIF::OneShot);
       }},
      {"CreateInternalConsumer", 87,
       [&]
       {
         bare.CreateInternalConsumer(op, delegate);
       }},
      {"DoUnregisterProducer", 92,
       [&]
       {
         bare.DoUnregisterProducer(op);
       }},
      {"DoUnregisterConsumer", 97,
       [&]
       {
         bare.DoUnregisterConsumer(op);
       }},
      {"DoChangeProduceDestination", 102,
       [&]
       {
         bare.DoChangeProduceDestination(op, endpoint);
       }},
      {"DoChangeProduceDestination", 107,
       [&]
       {
         bare.DoChangeProduceDestination(op, endpoints);
       }},
      {"DoStartTimer", 112,
       [&]
       {
         bare.DoStartTimer(5);
       }},
      {"DoStopTimer", 117,
       [&]
       {
         bare.DoStopTimer(5);
       }},
      {"DoRestartTimer", 122,
       [&]
       {
         bare.DoRestartTimer(5);
       }},
      {"DoChangeTimerTimeout", 127,
       [&]
       {
         bare.DoChangeTimerTimeout(5, second);
       }},
      {"DoChangeTimerRunMode", 132,
       [&]
       {
         bare.DoChangeTimerRunMode(5, ActiveTimerIF::Periodic);
       }},
      {"DoProduce", 137,
       [&]
       {
         bare.DoProduce(op, event);
       }},
      {"DoConsumeInternally", 142,
       [&]
       {
         bare.DoConsumeInternally(op, event);
       }},
      {"DoGetNumOfConsumers", 147,
       [&]
       {
         bare.DoGetNumOfConsumers(op);
       }},
  };
  for (Case const& c : cases)
  {
    // Both the name and the expected location go into the trace, because CreateProducer and
    // CreateForwardingConsumer each appear once per overload.
    SCOPED_TRACE(std::string(c.function) + " " + std::to_string(c.line));
    try
    {
      c.call();
      // Reached only if the default returned normally instead of throwing.
      ADD_FAILURE() << "no exception";
    }
    catch (VoTest::NotImplementedException const& error)
    {
      EXPECT_STREQ("ActiveObjectIF", error.Location().FileName());
      EXPECT_EQ(c.line, error.Location().LineNumber());
      EXPECT_STREQ(c.function, error.Location().FunctionName());
      // Each default also asks for a core.
      EXPECT_TRUE(error.CoreRequested());
    }
  }
}

TEST(ActiveObjectTest, UnboundFacadeFailsEveryClientOperationInOrder)
{
  // No binding is in place here, so the facade forms without an implementation.
  boost::shared_ptr<ActiveObject> const object = FormBound(new ActiveObject("Lonely"));
  EXPECT_FALSE(object->ImplementationReference());
  UniqueStringOpcode const op("LonelyOp", 0);
  std::vector<std::function<void()>> const calls = {
      [&] { object->RegisterAsProducer(op); },
      [&] { object->RegisterAsForwardingConsumer(op, op, NetworkEndpointSet()); },
      [&] { object->Produce(op); },
      [&] { object->ConsumeInternally(op); },
      [&] { object->NumberOfConsumers(op); },
      [&] { object->ChangeTimerRunMode(1, ActiveTimerIF::OneShot); },
  };
  for (std::function<void()> const& call : calls)
  {
    // Each operation fails with the same tail naming the facade, "Lonely", whatever its arguments.
    EXPECT_THAT(VoTest::ErrorOf<VoTest::NotImplementedException>(call),
                ::testing::EndsWith(
                    "| This method is not implemented No implementation is bound to Lonely."));
  }
  // The failure names the client operation that was called.
  EXPECT_THAT(VoTest::ErrorOf<VoTest::NotImplementedException>([&] { object->Produce(op); }),
              ::testing::HasSubstr("|ActiveObject:"));
  EXPECT_THAT(VoTest::ErrorOf<VoTest::NotImplementedException>([&] { object->Produce(op); }),
              ::testing::HasSubstr("|Produce|"));
}

// The binding must exist before FormBound, so that the facade gets a RecordingObject.
TEST(ActiveObjectTest, ClientOperationsReachTheImplementation)
{
  RecordingBinding bound;
  boost::shared_ptr<ActiveObject> const object = FormBound(new ActiveObject("Client"));
  // Cleared after forming, so only the client calls below are compared.
  Calls().clear();
  UniqueStringOpcode const a("A", 0);
  UniqueStringOpcode const b("B", 0);
  UniqueStringOpcode const c("C", 0);
  NetworkEndpoint const endpoint;
  NetworkEndpointSet const endpoints;

  object->RegisterAsProducer(a);
  object->RegisterAsProducer(a, endpoint, b);
  // Without a second opcode, the producer overload passes the first opcode twice: "A" arrives as
  // "CreateProducer A A endpoint".
  object->RegisterAsProducer(a, endpoint);
  object->RegisterAsProducer(a, endpoints, b);
  object->RegisterAsProducer(a, endpoints);
  object->RegisterAsForwardingConsumer(a, b);
  object->RegisterAsForwardingConsumer(a, b, c);
  object->RegisterAsForwardingConsumer(a, b, endpoint, c);
  // Without a third opcode, the second one is used again: this call arrives as
  // "CreateForwardingConsumer A B endpoint B".
  object->RegisterAsForwardingConsumer(a, b, endpoint);
  object->RegisterAsForwardingConsumer(a, b, endpoints, c);
  object->RegisterAsForwardingConsumer(a, b, endpoints);
  object->UnregisterAsProducer(a);
  object->UnregisterAsConsumer(b);
  object->ChangeProduceDestination(a, endpoint);
  object->ChangeProduceDestination(a, endpoints);
  object->Produce(a, boost::make_shared<Event const>(7));
  // Produce without an event still forwards an event, one whose opcode is Event::InvalidOpcode.
  object->Produce(a);
  // ConsumeInternally also takes a non-const Event.
  object->ConsumeInternally(b, boost::make_shared<Event>(8));
  object->ConsumeInternally(b);
  EXPECT_EQ(42u, object->NumberOfConsumers(c));
  object->StartTimer(1);
  object->StopTimer(2);
  object->RestartTimer(3);
  // 250 ms arrives unchanged and is recorded as total_milliseconds, 250.
  object->ChangeTimerTimeout(4, boost::posix_time::milliseconds(250));
  object->ChangeTimerRunMode(5, ActiveTimerIF::Periodic);

  std::string const i = "impl of Client: ";
  std::vector<std::string> const expected = {
      i + "CreateProducer A",
      i + "CreateProducer A B endpoint",
      i + "CreateProducer A A endpoint",
      i + "CreateProducer A B set",
      i + "CreateProducer A A set",
      i + "CreateForwardingConsumer A B",
      i + "CreateForwardingConsumer A B C",
      i + "CreateForwardingConsumer A B endpoint C",
      i + "CreateForwardingConsumer A B endpoint B",
      i + "CreateForwardingConsumer A B set C",
      i + "CreateForwardingConsumer A B set B",
      i + "DoUnregisterProducer A",
      i + "DoUnregisterConsumer B",
      i + "DoChangeProduceDestination A endpoint",
      i + "DoChangeProduceDestination A set",
      i + "DoProduce A 7",
      i + "DoProduce A 2147483647",
      i + "DoConsumeInternally B 8",
      i + "DoConsumeInternally B 2147483647",
      i + "DoGetNumOfConsumers C",
      i + "DoStartTimer 1",
      i + "DoStopTimer 2",
      i + "DoRestartTimer 3",
      i + "DoChangeTimerTimeout 4 250",
      i + "DoChangeTimerRunMode 5 periodic",
  };
  // Equality of the whole vector checks that each client call made exactly one implementation
  // call, in the same order.
  EXPECT_EQ(expected, Calls());
}

TEST(EventTest, OpcodeAndClone)
{
  // InvalidOpcode is the largest 32-bit int, the number seen for event-less calls above.
  EXPECT_EQ(2147483647, Event::InvalidOpcode);
  EXPECT_EQ(Event::InvalidOpcode, Event().Opcode());
  // Negative opcodes are kept as given.
  EXPECT_EQ(-4, Event(-4).Opcode());

  boost::shared_ptr<Event const> const original = boost::make_shared<Numbered>(9, 100);
  // Clone returns a non-const event even from a const original.
  boost::shared_ptr<Event> const clone = original->Clone();
  ASSERT_TRUE(clone);
  EXPECT_EQ(9, clone->Opcode());
  // Derived events do not clone their own part: the clone is a plain Event.
  EXPECT_EQ(typeid(Event), typeid(*clone));
  // Its shared-from-this link is its own.
  EXPECT_EQ(clone, clone->shared_from_this());
  // The original was made by make_shared, so shared_from_this yields the same owner.
  EXPECT_EQ(original, original->shared_from_this());
}

TEST(EventTest, BinaryFormIsTheOpcodeAlone)
{
  // no_header drops the archive header, leaving only the type information and the event body.
  std::string const seven = VoTest::SaveBinary(Event(7), boost::archive::no_header);
  ASSERT_GE(seven.size(), 4u);
  std::int32_t stored = 0;
  // The last four bytes are read as a host-order int32 and must equal the opcode, 7.
  std::memcpy(&stored, seven.data() + seven.size() - 4, 4);
  EXPECT_EQ(7, stored);
  EXPECT_EQ(7, VoTest::FromBinary<Event>(seven, boost::archive::no_header).Opcode());

  // The body is those 4 bytes: another opcode changes nothing before them.
  std::string const other = VoTest::SaveBinary(Event(-2), boost::archive::no_header);
  // Same size and same prefix for 7 and -2, so only the last four bytes depend on the opcode.
  ASSERT_EQ(seven.size(), other.size());
  EXPECT_EQ(seven.substr(0, seven.size() - 4), other.substr(0, other.size() - 4));
  std::memcpy(&stored, other.data() + other.size() - 4, 4);
  EXPECT_EQ(-2, stored);
}

TEST(EventTest, PointerFormCarriesTheExportKey)
{
  boost::shared_ptr<Event> const event = boost::make_shared<Event>(123);
  // The export key is the fully qualified class name. Saving through a shared_ptr writes it, and
  // loading uses it to rebuild the Event.
  EXPECT_STREQ("VoSystem::Services::Event", boost::serialization::guid<Event>());
  std::string const bytes = VoTest::SaveBinary(event);
  boost::shared_ptr<Event> const loaded = VoTest::FromBinary<boost::shared_ptr<Event>>(bytes);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(123, loaded->Opcode());
}

TEST(ActiveObjectDelegateTest, CallsItsFunctionWithTheConvertedEvent)
{
  std::vector<int> seen;
  // Run casts the event to Numbered before calling the function.
  ActiveObjectDelegate<Numbered const&> const numbered([&](Numbered const& event)
                                                       { seen.push_back(event.Extra()); });
  // Numbered(1, 55) reaches the function as a Numbered, so its Extra, 55, is recorded.
  numbered.Run(boost::make_shared<Numbered const>(1, 55));
  EXPECT_EQ(std::vector<int>{55}, seen);

  // An event of another class, or none (a default Event), cannot be converted.
  EXPECT_THROW(numbered.Run(boost::make_shared<Event const>(1)), std::bad_cast);
  EXPECT_THROW(numbered.Run(boost::shared_ptr<Event const>()), std::bad_cast);

  ActiveObjectDelegate<Event const&> const plain([&](Event const& event)
                                                 { seen.push_back(event.Opcode()); });
  // With an Event argument type, a null pointer still reaches the function, as a default Event
  // whose opcode is InvalidOpcode.
  plain.Run(boost::shared_ptr<Event const>());
  EXPECT_EQ(Event::InvalidOpcode, seen.back());

  // An empty function is only found out when Run calls it, and then it throws bad_function_call.
  ActiveObjectDelegate<Event const&> const empty{boost::function<void(Event const&)>()};
  EXPECT_THROW(empty.Run(boost::make_shared<Event const>(2)), boost::bad_function_call);

  ActiveObjectDelegate<Event const&> const failing(
      [](Event const&) { throw std::runtime_error("consumer failed"); });
  // An exception from the function passes out of Run unchanged, message included.
  EXPECT_EQ("consumer failed", VoTest::ErrorOf<std::runtime_error>(
                                   [&] { failing.Run(boost::make_shared<Event const>(3)); }));
}

TEST(ActiveObjectDelegateTest, WorkerDelegateRefusesAPlainEvent)
{
  int runs = 0;
  // The argument type is the worker's DelegateEvent, so Run must cast the posted event to it
  // before the function can run.
  ActiveObjectDelegate<ActiveWorker::DelegateEvent const&> const delegate(
      [&runs](ActiveWorker::DelegateEvent const& event)
      {
        ++runs;
        event.Run();
      });
  // The cast fails before the function is called, so runs stays 0.
  EXPECT_THROW(delegate.Run(boost::make_shared<Event const>(1)), std::bad_cast);
  EXPECT_EQ(0, runs);
}

}  // namespace
