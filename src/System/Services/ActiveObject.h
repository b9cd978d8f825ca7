// The client side of an active object.
#pragma once

#include <string>

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/shared_ptr.hpp>

#include "System/Services/ActiveObjectIF.h"

namespace VoSystem
{
namespace Services
{

// A facade over an active object's implementation: every client operation calls the
// corresponding operation of the implementation and returns what it returns. A facade
// without an implementation fails each of them with the not-implemented exception. Users
// hold it through the handle that FormBound or MakeBound makes.
class ActiveObject : public ActiveObjectIF
{
public:
  // Takes the object's name, which picks the implementation the bound factory makes; explicit, so
  // a string never converts implicitly to a facade.
  explicit ActiveObject(std::string const& name);
  // Overrides the base destructor, which takes the facade off the binding's list.
  ~ActiveObject() override;

  // Every operation is const: it acts on the implementation, and the facade adds no state of its
  // own.
  void ChangeThread(ActiveObjectThread const& thread) const;

  // Register with the opcode alone, with one endpoint or with an endpoint set; overloads without
  // the trailing opcode repeat the first.
  void RegisterAsProducer(UniqueStringOpcode const& opcode) const;
  void RegisterAsProducer(UniqueStringOpcode const& opcode, NetworkEndpoint const& endpoint,
                          UniqueStringOpcode const& second) const;
  void RegisterAsProducer(UniqueStringOpcode const& opcode, NetworkEndpoint const& endpoint) const;
  void RegisterAsProducer(UniqueStringOpcode const& opcode, NetworkEndpointSet const& endpoints,
                          UniqueStringOpcode const& second) const;
  void RegisterAsProducer(UniqueStringOpcode const& opcode,
                          NetworkEndpointSet const& endpoints) const;

  // The forwarding overloads take one or two opcodes after the first; where an endpoint or set is
  // given without a third, the second is repeated as third.
  void RegisterAsForwardingConsumer(UniqueStringOpcode const& opcode,
                                    UniqueStringOpcode const& second) const;
  void RegisterAsForwardingConsumer(UniqueStringOpcode const& opcode,
                                    UniqueStringOpcode const& second,
                                    UniqueStringOpcode const& third) const;
  void RegisterAsForwardingConsumer(UniqueStringOpcode const& opcode,
                                    UniqueStringOpcode const& second,
                                    NetworkEndpoint const& endpoint,
                                    UniqueStringOpcode const& third) const;
  void RegisterAsForwardingConsumer(UniqueStringOpcode const& opcode,
                                    UniqueStringOpcode const& second,
                                    NetworkEndpoint const& endpoint) const;
  void RegisterAsForwardingConsumer(UniqueStringOpcode const& opcode,
                                    UniqueStringOpcode const& second,
                                    NetworkEndpointSet const& endpoints,
                                    UniqueStringOpcode const& third) const;
  void RegisterAsForwardingConsumer(UniqueStringOpcode const& opcode,
                                    UniqueStringOpcode const& second,
                                    NetworkEndpointSet const& endpoints) const;

  // Unregistering and redirecting take just the opcode and pass it on; what happens for an
  // unregistered one is up to the implementation.
  void UnregisterAsProducer(UniqueStringOpcode const& opcode) const;
  void UnregisterAsConsumer(UniqueStringOpcode const& opcode) const;
  void ChangeProduceDestination(UniqueStringOpcode const& opcode,
                                NetworkEndpoint const& endpoint) const;
  void ChangeProduceDestination(UniqueStringOpcode const& opcode,
                                NetworkEndpointSet const& endpoints) const;

  // An empty event pointer is passed on as it is.
  void Produce(UniqueStringOpcode const& opcode, boost::shared_ptr<Event const> const& event) const;
  // Produces a default Event (opcode Event::InvalidOpcode).
  void Produce(UniqueStringOpcode const& opcode) const;
  void ConsumeInternally(UniqueStringOpcode const& opcode,
                         boost::shared_ptr<Event> const& event) const;
  // Consumes a default Event (opcode Event::InvalidOpcode).
  void ConsumeInternally(UniqueStringOpcode const& opcode) const;
  // Counts what the implementation reports for the opcode; throws, rather than giving zero, when
  // the facade has no implementation.
  unsigned int NumberOfConsumers(UniqueStringOpcode const& opcode) const;

  // Timers are named by an int and passed on to the implementation as given.
  void StartTimer(int timer) const;
  void StopTimer(int timer) const;
  void RestartTimer(int timer) const;
  void ChangeTimerTimeout(int timer, boost::posix_time::time_duration const& timeout) const;
  // The mode is ActiveTimerIF::Mode, passed on unchanged.
  void ChangeTimerRunMode(int timer, ActiveTimerIF::Mode mode) const;
};

}  // namespace Services
}  // namespace VoSystem
