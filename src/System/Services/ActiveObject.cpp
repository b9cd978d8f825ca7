/*
 * Implements the facade's client operations, each by asking Implementation for the object bound to
 * this facade's name and calling the matching operation on it with the same arguments.
 * VO_CODE_LOCATION hands over the calling site, so a facade without an implementation fails there
 * with the not-implemented exception. Shorter overloads that repeat an opcode or make a default
 * event call a fuller overload instead of the implementation. Nothing is kept between calls, so
 * each call looks the implementation up again.
 */
#include "System/Services/ActiveObject.h"

#include <boost/make_shared.hpp>

namespace VoSystem
{
namespace Services
{

// The base constructor enlists this object as a facade, so it gets an implementation for the name
// at once when a factory is bound.
ActiveObject::ActiveObject(std::string const& name) : ActiveObjectIF(name) {}

// Defaulted: the base destructor delists the facade.
ActiveObject::~ActiveObject() = default;

void ActiveObject::ChangeThread(ActiveObjectThread const& thread) const
{
  Implementation(VO_CODE_LOCATION).DoChangeThread(thread);
}

void ActiveObject::RegisterAsProducer(UniqueStringOpcode const& opcode) const
{
  Implementation(VO_CODE_LOCATION).CreateProducer(opcode);
}

// The facade takes the endpoint before the second opcode, the implementation after it; the order
// is swapped here.
void ActiveObject::RegisterAsProducer(UniqueStringOpcode const& opcode,
                                      NetworkEndpoint const& endpoint,
                                      UniqueStringOpcode const& second) const
{
  Implementation(VO_CODE_LOCATION).CreateProducer(opcode, second, endpoint);
}

void ActiveObject::RegisterAsProducer(UniqueStringOpcode const& opcode,
                                      NetworkEndpoint const& endpoint) const
{
  // The one opcode serves as both: RegisterAsProducer(A, e) registers as (A, e, A).
  RegisterAsProducer(opcode, endpoint, opcode);
}

void ActiveObject::RegisterAsProducer(UniqueStringOpcode const& opcode,
                                      NetworkEndpointSet const& endpoints,
                                      UniqueStringOpcode const& second) const
{
  Implementation(VO_CODE_LOCATION).CreateProducer(opcode, second, endpoints);
}

void ActiveObject::RegisterAsProducer(UniqueStringOpcode const& opcode,
                                      NetworkEndpointSet const& endpoints) const
{
  // Same filling as the single-endpoint overload, with the whole endpoint set.
  RegisterAsProducer(opcode, endpoints, opcode);
}

void ActiveObject::RegisterAsForwardingConsumer(UniqueStringOpcode const& opcode,
                                                UniqueStringOpcode const& second) const
{
  Implementation(VO_CODE_LOCATION).CreateForwardingConsumer(opcode, second);
}

void ActiveObject::RegisterAsForwardingConsumer(UniqueStringOpcode const& opcode,
                                                UniqueStringOpcode const& second,
                                                UniqueStringOpcode const& third) const
{
  Implementation(VO_CODE_LOCATION).CreateForwardingConsumer(opcode, second, third);
}

void ActiveObject::RegisterAsForwardingConsumer(UniqueStringOpcode const& opcode,
                                                UniqueStringOpcode const& second,
                                                NetworkEndpoint const& endpoint,
                                                UniqueStringOpcode const& third) const
{
  // Here the order already matches the implementation's: the endpoint sits between the second and
  // the third opcode.
  Implementation(VO_CODE_LOCATION).CreateForwardingConsumer(opcode, second, endpoint, third);
}

void ActiveObject::RegisterAsForwardingConsumer(UniqueStringOpcode const& opcode,
                                                UniqueStringOpcode const& second,
                                                NetworkEndpoint const& endpoint) const
{
  // The second opcode also serves as the third: (A, B, e) forwards as (A, B, e, B).
  RegisterAsForwardingConsumer(opcode, second, endpoint, second);
}

void ActiveObject::RegisterAsForwardingConsumer(UniqueStringOpcode const& opcode,
                                                UniqueStringOpcode const& second,
                                                NetworkEndpointSet const& endpoints,
                                                UniqueStringOpcode const& third) const
{
  Implementation(VO_CODE_LOCATION).CreateForwardingConsumer(opcode, second, endpoints, third);
}

void ActiveObject::RegisterAsForwardingConsumer(UniqueStringOpcode const& opcode,
                                                UniqueStringOpcode const& second,
                                                NetworkEndpointSet const& endpoints) const
{
  // As above, the second opcode stands in for the third, here with the endpoint set.
  RegisterAsForwardingConsumer(opcode, second, endpoints, second);
}

void ActiveObject::UnregisterAsProducer(UniqueStringOpcode const& opcode) const
{
  Implementation(VO_CODE_LOCATION).DoUnregisterProducer(opcode);
}

void ActiveObject::UnregisterAsConsumer(UniqueStringOpcode const& opcode) const
{
  Implementation(VO_CODE_LOCATION).DoUnregisterConsumer(opcode);
}

void ActiveObject::ChangeProduceDestination(UniqueStringOpcode const& opcode,
                                            NetworkEndpoint const& endpoint) const
{
  Implementation(VO_CODE_LOCATION).DoChangeProduceDestination(opcode, endpoint);
}

void ActiveObject::ChangeProduceDestination(UniqueStringOpcode const& opcode,
                                            NetworkEndpointSet const& endpoints) const
{
  Implementation(VO_CODE_LOCATION).DoChangeProduceDestination(opcode, endpoints);
}

void ActiveObject::Produce(UniqueStringOpcode const& opcode,
                           boost::shared_ptr<Event const> const& event) const
{
  // The event pointer is passed on unchanged; an empty one is not replaced here.
  Implementation(VO_CODE_LOCATION).DoProduce(opcode, event);
}

void ActiveObject::Produce(UniqueStringOpcode const& opcode) const
{
  // Each call allocates its own default event.
  Produce(opcode, boost::make_shared<Event const>());
}

void ActiveObject::ConsumeInternally(UniqueStringOpcode const& opcode,
                                     boost::shared_ptr<Event> const& event) const
{
  // The pointer to a modifiable Event converts to the pointer to a constant Event that the
  // implementation takes.
  Implementation(VO_CODE_LOCATION).DoConsumeInternally(opcode, event);
}

void ActiveObject::ConsumeInternally(UniqueStringOpcode const& opcode) const
{
  ConsumeInternally(opcode, boost::make_shared<Event>());
}

unsigned int ActiveObject::NumberOfConsumers(UniqueStringOpcode const& opcode) const
{
  // Returns the implementation's count unchanged; without an implementation it throws instead of
  // returning a value.
  return Implementation(VO_CODE_LOCATION).DoGetNumOfConsumers(opcode);
}

void ActiveObject::StartTimer(int timer) const
{
  // The timer number goes to the implementation as given; no range is checked here.
  Implementation(VO_CODE_LOCATION).DoStartTimer(timer);
}

void ActiveObject::StopTimer(int timer) const
{
  Implementation(VO_CODE_LOCATION).DoStopTimer(timer);
}

void ActiveObject::RestartTimer(int timer) const
{
  Implementation(VO_CODE_LOCATION).DoRestartTimer(timer);
}

void ActiveObject::ChangeTimerTimeout(int timer,
                                      boost::posix_time::time_duration const& timeout) const
{
  // The new timeout is passed as given; nothing about the timer's state is checked here.
  Implementation(VO_CODE_LOCATION).DoChangeTimerTimeout(timer, timeout);
}

void ActiveObject::ChangeTimerRunMode(int timer, ActiveTimerIF::Mode mode) const
{
  Implementation(VO_CODE_LOCATION).DoChangeTimerRunMode(timer, mode);
}

}  // namespace Services
}  // namespace VoSystem
