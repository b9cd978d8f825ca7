// The service interface of active objects.
#pragma once

#include <string>

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/shared_ptr.hpp>

#include "System/Services/ActiveObjectDelegate.h"
#include "System/Services/ActiveObjectThread.h"
#include "System/Services/BoundInterface.h"
#include "System/Services/Event.h"
#include "System/Services/ServiceParameterTypes.h"
#include "System/Services/UniqueStringOpcode.h"

namespace VoSystem
{
namespace Services
{

class ActiveObjectIF;

typedef BoundInterface<ActiveObjectIF, boost::shared_ptr<ActiveObjectIF>(std::string const&)>
    ActiveObjectBinding;

// A named object whose work runs as events on its own thread. The operations below are what
// an implementation provides; a facade (ActiveObject) forwards its client operations to the
// implementation that the bound factory made for its name. Every operation that an
// implementation does not override reports that it is not implemented.
class ActiveObjectIF : public ActiveObjectBinding
{
public:
  // The facade constructor: gets its implementation at once when a factory is bound, else
  // waits in the binding constructor's list.
  explicit ActiveObjectIF(std::string const& name);
  // The constructor of implementation objects: no binding.
  ActiveObjectIF(std::string const& name, ImplConstructTag const& tag);
  ~ActiveObjectIF() override;

  // Installs a new implementation made for this object's name by the bound factory;
  // boost::bad_function_call when none is bound.
  void Rebind() const;

  std::string const& Name() const { return myName; }

  virtual void DoChangeThread(ActiveObjectThread const& thread);
  virtual void DoProduce(UniqueStringOpcode const& opcode,
                         boost::shared_ptr<Event const> const& event);
  virtual void DoConsumeInternally(UniqueStringOpcode const& opcode,
                                   boost::shared_ptr<Event const> const& event);
  virtual void CreateProducer(UniqueStringOpcode const& opcode);
  virtual void CreateProducer(UniqueStringOpcode const& opcode, UniqueStringOpcode const& second,
                              NetworkEndpoint const& endpoint);
  virtual void CreateProducer(UniqueStringOpcode const& opcode, UniqueStringOpcode const& second,
                              NetworkEndpointSet const& endpoints);
  virtual void CreateForwardingConsumer(UniqueStringOpcode const& opcode,
                                        UniqueStringOpcode const& second);
  virtual void CreateForwardingConsumer(UniqueStringOpcode const& opcode,
                                        UniqueStringOpcode const& second,
                                        UniqueStringOpcode const& third);
  virtual void CreateForwardingConsumer(UniqueStringOpcode const& opcode,
                                        UniqueStringOpcode const& second,
                                        NetworkEndpoint const& endpoint,
                                        UniqueStringOpcode const& third);
  virtual void CreateForwardingConsumer(UniqueStringOpcode const& opcode,
                                        UniqueStringOpcode const& second,
                                        NetworkEndpointSet const& endpoints,
                                        UniqueStringOpcode const& third);
  virtual void CreateConsumer(UniqueStringOpcode const& opcode,
                              boost::shared_ptr<ActiveObjectDelegateBase> const& delegate);
  virtual void CreateConsumer(UniqueStringOpcode const& opcode, UniqueStringOpcode const& second,
                              boost::shared_ptr<ActiveObjectDelegateBase> const& delegate);
  virtual void DoUnregisterProducer(UniqueStringOpcode const& opcode);
  virtual void DoUnregisterConsumer(UniqueStringOpcode const& opcode);
  virtual void DoChangeProduceDestination(UniqueStringOpcode const& opcode,
                                          NetworkEndpoint const& endpoint);
  virtual void DoChangeProduceDestination(UniqueStringOpcode const& opcode,
                                          NetworkEndpointSet const& endpoints);
  virtual void CreateTimedConsumer(boost::shared_ptr<ActiveObjectDelegateBase> const& delegate,
                                   boost::posix_time::time_duration const& timeout,
                                   ActiveTimerIF::Mode mode);
  virtual void CreateInternalConsumer(UniqueStringOpcode const& opcode,
                                      boost::shared_ptr<ActiveObjectDelegateBase> const& delegate);
  virtual void DoStartTimer(int timer);
  virtual void DoStopTimer(int timer);
  virtual void DoRestartTimer(int timer);
  virtual void DoChangeTimerTimeout(int timer, boost::posix_time::time_duration const& timeout);
  virtual void DoChangeTimerRunMode(int timer, ActiveTimerIF::Mode mode);
  virtual unsigned int DoGetNumOfConsumers(UniqueStringOpcode const& opcode) const;

protected:
  // The implementation that a facade's client operations call; a facade without one fails
  // with the not-implemented exception at the calling site, naming the object.
  ActiveObjectIF& Implementation(CodeLocation const& location) const;

private:
  std::string myName;
};

}  // namespace Services
}  // namespace VoSystem
