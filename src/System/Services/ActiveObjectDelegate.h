// The consumers' side of event delivery: delegates that call a function with an event.
#pragma once

#include <typeinfo>

#include <boost/function.hpp>
#include <boost/make_shared.hpp>
#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>

#include "System/Services/Event.h"

namespace VoSystem
{
namespace Services
{

// What an active object's implementation calls, on the object's thread, for each event
// that a consumer receives.
class ActiveObjectDelegateBase : private boost::noncopyable
{
public:
  virtual ~ActiveObjectDelegateBase() = default;
  virtual void Run(boost::shared_ptr<Event const> const& event) const = 0;
};

// Calls a function with the event as Arg, a constant reference to an event class.
template <class Arg>
class ActiveObjectDelegate : public ActiveObjectDelegateBase
{
public:
  explicit ActiveObjectDelegate(boost::function<void(Arg)> const& function) : myFunction(function)
  {
  }

  // An empty pointer stands for a default Event. An event of another class raises
  // std::bad_cast, an empty function boost::bad_function_call; what the function raises
  // passes through.
  void Run(boost::shared_ptr<Event const> const& event) const override
  {
    boost::shared_ptr<Event const> const given = event ? event : boost::make_shared<Event const>();
    Arg converted = dynamic_cast<Arg>(*given);
    if (myFunction.empty())
    {
      throw boost::bad_function_call();
    }
    myFunction(converted);
  }

private:
  boost::function<void(Arg)> myFunction;
};

}  // namespace Services
}  // namespace VoSystem
