// The base of every control source: the object that turns one scan's download data into the
// scan's processing control. Derived sources build the control and enter parameters through
// the helpers here; all of them trace into the shared channel "ControlSource".
#pragma once

#include <new>
#include <string>

#include <boost/enable_shared_from_this.hpp>
#include <boost/make_shared.hpp>
#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>

#include "Control/Param.h"
#include "Control/ProcessingControl.h"
#include "System/Trace/Trace.h"
#include "System/Utilities/SafeCast.h"

namespace VoRecon
{

class DownloadData;

namespace Control
{

class RealtimeUpdate;

class ControlSource : public VoSystem::SafeCast,
                      public boost::enable_shared_from_this<ControlSource>,
                      private boost::noncopyable
{
public:
  ControlSource();
  ~ControlSource() override;

  // Builds and returns a complete processing control for the scan.
  virtual boost::shared_ptr<ProcessingControl> CreateQuorvantaProcessingControl() const = 0;
  // Hands the scan's download data over; the base keeps nothing.
  virtual void Initialize(boost::shared_ptr<VoRecon::DownloadData const> const& downloadData);
  // Applies one realtime update; the base supports none and throws.
  virtual void UpdateProcessingControl(ProcessingControl& control, RealtimeUpdate& update) const;

  // The process-wide channel "ControlSource" (500 entries), made on first use.
  static boost::shared_ptr<VoSystem::Trace> const& OurTrace();
  boost::shared_ptr<VoSystem::Trace> const& ControlTrace() const { return myTrace; }

  // Adds a new parameter; a present or empty name throws the store's exception, running out
  // of memory the default exception naming the parameter.
  template <class T>
  void CreateAndAddParam(ProcessingControl& control, std::string const& name, T const& value) const
  {
    try
    {
      control.Add(boost::make_shared<Param>(name, value));
    }
    catch (std::bad_alloc const&)
    {
      ThrowAllocationFailure(name);
    }
  }

  // Adds a parameter, removing any parameter of that name first.
  template <class T>
  void AddOrReplaceParam(ProcessingControl& control, std::string const& name, T const& value) const
  {
    control.Erase(name);
    control.Add(boost::make_shared<Param>(name, value));
  }

private:
  [[noreturn]] static void ThrowAllocationFailure(std::string const& name);

  boost::shared_ptr<VoSystem::Trace> myTrace;
};

}  // namespace Control
}  // namespace VoRecon
