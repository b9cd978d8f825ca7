#include "System/Exceptions/ExceptionOptions.h"

#include <boost/program_options/options_description.hpp>
#include <boost/program_options/value_semantic.hpp>

#include "System/Threading/Singleton.h"
#include "System/Trace/TraceBuffer.h"
#include "System/Trace/TraceLevel.h"
#include "System/Utilities/ProgramOptions.h"

namespace VoSystem
{

namespace
{
char const* const ourAllowCoresKey = "VoSystem.Exceptions.AllowExceptionCores";
}

boost::once_flag ExceptionOptions::ProgramOptionsOnce = BOOST_ONCE_INIT;

ExceptionOptions::ExceptionOptions()
    : myTrace("ExceptionOptions", 100), myCoreGenerationDisabled(false)
{
  // A declaration that throws leaves the once-flag unset: the next construction repeats it.
  boost::call_once(ProgramOptionsOnce, &ExceptionOptions::InitializeProgramOptions);
  bool const allow = AllowExceptionCoreGeneration();
  myTrace.Buffer().Trace(TraceLevel::Info, VO_CODE_LOCATION,
                         "ExceptionOptions Initialized. AllowExceptionCores = %s",
                         allow ? "true" : "false");
}

ExceptionOptions::~ExceptionOptions() {}

ExceptionOptions* ExceptionOptions::Instance()
{
  static boost::shared_ptr<ExceptionOptions> inst_handle;
  static std::atomic<bool> inst_hint(StaticMutex::AtomicInitValue());
  return CreateSingletonOnce(inst_handle, inst_hint,
                             []
                             { return boost::shared_ptr<ExceptionOptions>(new ExceptionOptions); })
      .get();
}

void ExceptionOptions::InitializeProgramOptions()
{
  namespace po = boost::program_options;
  po::options_description description("Exception options");
  description.add_options()(ourAllowCoresKey, po::bool_switch(),
                            "Set to true to allow core generation in an exception constructor");
  ProgramOptions().AddOptions(description);
}

bool ExceptionOptions::AllowExceptionCoreGeneration() const
{
  // Until the command line and the option files are read the switch has its default, off: an
  // exception made before then (a run refused at its start under a memory limit) asks the store
  // nothing, which would answer with an assertion of its own.
  ProgramOptions const options;
  return options.Ready() && options.SwitchEnabled(ourAllowCoresKey);
}

void ExceptionOptions::DisableExceptionCoreGeneration()
{
  boost::mutex::scoped_lock lock(myLock);
  myCoreGenerationDisabled = true;
  myTrace.Buffer().Trace(TraceLevel::Info, VO_CODE_LOCATION, "Exception Core Generation Disabled");
}

bool ExceptionOptions::CoreGenerationDisabled() const
{
  return myCoreGenerationDisabled;
}

}  // namespace VoSystem
