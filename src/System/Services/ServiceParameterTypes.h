// Types that the service interfaces only pass through to their implementation: this system
// looks into none of them, and an implementation that needs content derives its own.
#pragma once

#include <vector>

#include <boost/shared_ptr.hpp>

namespace VoSystem
{

// The processors a thread may run on.
class Affinity
{
public:
  virtual ~Affinity() = default;
};

namespace Services
{

// An activity tracer applied to a thread.
class TracerEvent
{
public:
  virtual ~TracerEvent() = default;
};

// A network destination of produced events.
class NetworkEndpoint
{
public:
  virtual ~NetworkEndpoint() = default;
};

// Several network destinations, in the order they were added.
class NetworkEndpointSet
{
public:
  void Add(boost::shared_ptr<NetworkEndpoint const> const& endpoint)
  {
    myEndpoints.push_back(endpoint);
  }
  std::vector<boost::shared_ptr<NetworkEndpoint const>> const& Endpoints() const
  {
    return myEndpoints;
  }

private:
  std::vector<boost::shared_ptr<NetworkEndpoint const>> myEndpoints;
};

// Timers of active objects.
class ActiveTimerIF
{
public:
  // How a timer runs: once, or again after every timeout.
  enum Mode
  {
    OneShot,
    Periodic
  };
};

}  // namespace Services
}  // namespace VoSystem
