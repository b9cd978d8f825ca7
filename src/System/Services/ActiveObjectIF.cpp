/*
 * Supplies the base class's side of binding and the default for every implementation operation. A
 * facade constructed with only a name enlists in the binding and delists on destruction, and its
 * Implementation and Rebind look the implementation up by that same name; the tagged constructor,
 * used for implementation objects, skips enlisting. Each default operation ignores its arguments
 * and throws NotImplementedException through one helper, with a fixed location that tells the
 * operation apart, so an implementation has to override only what it supports.
 */
#include "System/Services/ActiveObjectIF.h"

namespace VoSystem
{
namespace Services
{

namespace
{

// The defaults report at the locations they have always been reported with (this file's
// name, a line per operation, the operation's name), which logs and callers match.
[[noreturn]] void ObjectNotImplemented(int line, char const* function)
{
  // Throws on every call, so none of the defaults ever returns to its caller.
  throw NotImplementedException(FixedCodeLocation("ActiveObjectIF", line, function), true);
}

}  // namespace

// Enlisting runs after the member initialiser has set myName.
ActiveObjectIF::ActiveObjectIF(std::string const& name) : myName(name)
{
  EnlistFacade();
}

// The tag only selects this overload: nothing is enlisted, and the tag's value is not used.
ActiveObjectIF::ActiveObjectIF(std::string const& name, ImplConstructTag const& /*tag*/)
    : myName(name)
{
}

// Takes the object out of the binding's list before myName is destroyed.
ActiveObjectIF::~ActiveObjectIF()
{
  DelistFacade();
}

void ActiveObjectIF::Rebind() const
{
  // Uses the stored name, so the new implementation is made for the same name as the first.
  RebindWith(myName);
}

ActiveObjectIF& ActiveObjectIF::Implementation(CodeLocation const& location) const
{
  // Passing both the location and the name lets the failure name the calling site and the object.
  return BoundImplementation(location, myName);
}

void ActiveObjectIF::DoChangeThread(ActiveObjectThread const& /*thread*/)
{
  // Each default ignores its parameters, whose names are commented out, and throws.
  ObjectNotImplemented(32, "DoChangeThread");
}

void ActiveObjectIF::DoProduce(UniqueStringOpcode const& /*opcode*/,
                               boost::shared_ptr<Event const> const& /*event*/)
{
  ObjectNotImplemented(137, "DoProduce");
}

void ActiveObjectIF::DoConsumeInternally(UniqueStringOpcode const& /*opcode*/,
                                         boost::shared_ptr<Event const> const& /*event*/)
{
  ObjectNotImplemented(142, "DoConsumeInternally");
}

// The three CreateProducer defaults carry distinct numbers, so a report shows which overload was
// called.
void ActiveObjectIF::CreateProducer(UniqueStringOpcode const& /*opcode*/)
{
  ObjectNotImplemented(37, "CreateProducer");
}

void ActiveObjectIF::CreateProducer(UniqueStringOpcode const& /*opcode*/,
                                    UniqueStringOpcode const& /*second*/,
                                    NetworkEndpoint const& /*endpoint*/)
{
  ObjectNotImplemented(42, "CreateProducer");
}

void ActiveObjectIF::CreateProducer(UniqueStringOpcode const& /*opcode*/,
                                    UniqueStringOpcode const& /*second*/,
                                    NetworkEndpointSet const& /*endpoints*/)
{
  ObjectNotImplemented(47, "CreateProducer");
}

// Likewise for the four CreateForwardingConsumer overloads.
void ActiveObjectIF::CreateForwardingConsumer(UniqueStringOpcode const& /*opcode*/,
                                              UniqueStringOpcode const& /*second*/)
{
  ObjectNotImplemented(52, "CreateForwardingConsumer");
}

void ActiveObjectIF::CreateForwardingConsumer(UniqueStringOpcode const& /*opcode*/,
                                              UniqueStringOpcode const& /*second*/,
                                              UniqueStringOpcode const& /*third*/)
{
  ObjectNotImplemented(57, "CreateForwardingConsumer");
}

void ActiveObjectIF::CreateForwardingConsumer(UniqueStringOpcode const& /*opcode*/,
                                              UniqueStringOpcode const& /*second*/,
                                              NetworkEndpoint const& /*endpoint*/,
                                              UniqueStringOpcode const& /*third*/)
{
  ObjectNotImplemented(62, "CreateForwardingConsumer");
}

void ActiveObjectIF::CreateForwardingConsumer(UniqueStringOpcode const& /*opcode*/,
                                              UniqueStringOpcode const& /*second*/,
                                              NetworkEndpointSet const& /*endpoints*/,
                                              UniqueStringOpcode const& /*third*/)
{
  ObjectNotImplemented(67, "CreateForwardingConsumer");
}

// The default neither runs nor stores the delegate.
void ActiveObjectIF::CreateConsumer(UniqueStringOpcode const& /*opcode*/,
                                    boost::shared_ptr<ActiveObjectDelegateBase> const& /*delegate*/)
{
  ObjectNotImplemented(72, "CreateConsumer");
}

void ActiveObjectIF::CreateConsumer(UniqueStringOpcode const& /*opcode*/,
                                    UniqueStringOpcode const& /*second*/,
                                    boost::shared_ptr<ActiveObjectDelegateBase> const& /*delegate*/)
{
  ObjectNotImplemented(77, "CreateConsumer");
}

void ActiveObjectIF::DoUnregisterProducer(UniqueStringOpcode const& /*opcode*/)
{
  ObjectNotImplemented(92, "DoUnregisterProducer");
}

void ActiveObjectIF::DoUnregisterConsumer(UniqueStringOpcode const& /*opcode*/)
{
  ObjectNotImplemented(97, "DoUnregisterConsumer");
}

void ActiveObjectIF::DoChangeProduceDestination(UniqueStringOpcode const& /*opcode*/,
                                                NetworkEndpoint const& /*endpoint*/)
{
  ObjectNotImplemented(102, "DoChangeProduceDestination");
}

void ActiveObjectIF::DoChangeProduceDestination(UniqueStringOpcode const& /*opcode*/,
                                                NetworkEndpointSet const& /*endpoints*/)
{
  ObjectNotImplemented(107, "DoChangeProduceDestination");
}

// The timeout and mode are dropped along with the delegate.
void ActiveObjectIF::CreateTimedConsumer(
    boost::shared_ptr<ActiveObjectDelegateBase> const& /*delegate*/,
    boost::posix_time::time_duration const& /*timeout*/, ActiveTimerIF::Mode /*mode*/)
{
  ObjectNotImplemented(82, "CreateTimedConsumer");
}

void ActiveObjectIF::CreateInternalConsumer(
    UniqueStringOpcode const& /*opcode*/,
    boost::shared_ptr<ActiveObjectDelegateBase> const& /*delegate*/)
{
  ObjectNotImplemented(87, "CreateInternalConsumer");
}

// The timer defaults fail for any number, whatever timer it names.
void ActiveObjectIF::DoStartTimer(int /*timer*/)
{
  ObjectNotImplemented(112, "DoStartTimer");
}

void ActiveObjectIF::DoStopTimer(int /*timer*/)
{
  ObjectNotImplemented(117, "DoStopTimer");
}

void ActiveObjectIF::DoRestartTimer(int /*timer*/)
{
  ObjectNotImplemented(122, "DoRestartTimer");
}

// The timeout is never inspected by the default.
void ActiveObjectIF::DoChangeTimerTimeout(int /*timer*/,
                                          boost::posix_time::time_duration const& /*timeout*/)
{
  ObjectNotImplemented(127, "DoChangeTimerTimeout");
}

void ActiveObjectIF::DoChangeTimerRunMode(int /*timer*/, ActiveTimerIF::Mode /*mode*/)
{
  ObjectNotImplemented(132, "DoChangeTimerRunMode");
}

// The only const default and the only one that returns a value; it compiles without a return
// statement because the helper is [[noreturn]].
unsigned int ActiveObjectIF::DoGetNumOfConsumers(UniqueStringOpcode const& /*opcode*/) const
{
  ObjectNotImplemented(147, "DoGetNumOfConsumers");
}

}  // namespace Services
}  // namespace VoSystem
