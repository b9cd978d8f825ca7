#include "Control/Param.h"

#include <boost/optional.hpp>
#include <boost/program_options/options_description.hpp>
#include <boost/program_options/value_semantic.hpp>
#include <boost/thread/recursive_mutex.hpp>

#include "Common/ProgramOptions.h"
#include "Common/ReconException.h"
#include "System/Exceptions/CommonExceptionBaseT.h"
#include "System/Utilities/CodeLocation.h"

namespace VoRecon
{
namespace Control
{

namespace
{

char const* const SafeSerializationKey = "VoRecon.SafeParamCollectionSerialization";

bool ReadSafeSerializationOption()
{
  namespace po = boost::program_options;
  po::options_description group;
  group.add_options()(SafeSerializationKey, po::bool_switch()->default_value(false),
                      "Enables safe serialization of param collections.");
  VoRecon::ProgramOptions options;
  options.AddOptions(group);
  boost::recursive_mutex::scoped_lock lock(options.Impl().Lock());
  if (!options.Impl().Has(SafeSerializationKey))
  {
    return false;
  }
  boost::optional<bool> const value = options.Impl().Get<bool>(SafeSerializationKey);
  return value ? *value : false;
}

}  // namespace

Param::Param() : myValue(), myType(Details::TypeOther), myName("Unknown") {}

Param::Param(std::string const& name) : myValue(), myType(Details::TypeOther), myName(name) {}

Param::~Param() = default;

void Param::ThrowBadCast(std::string const& name, VoSystem::AnyException const& error)
{
  // Names the reading template that throws through this helper, not this function.
  throw VoSystem::CommonExceptionBaseT<VoSystem::BadCastExceptionInfo>(
      VoSystem::FixedCodeLocation("Param", __LINE__, "ValueAsStrict"), "Parameter %s: %s", name,
      std::string(error.what()), true);
}

std::string Param::ConversionText(std::exception const& error) const
{
  return "Parameter " + myName + ": " + error.what();
}

void Param::ThrowKindMismatch()
{
  // Names the setter template that throws through this helper, not this function.
  throw VoSystem::CommonExceptionBaseT<VoRecon::ReconExceptionInfo>(
      VoSystem::FixedCodeLocation("Param", __LINE__, "ValueStrict"), "", true);
}

bool Param::SafeCollectionSerialization()
{
  // Read once per process; a failed read (option store not ready) is retried next time.
  static ProgramOptions::OnceFlag flag;
  static bool enabled = false;
  flag.Run([] { enabled = ReadSafeSerializationOption(); });
  return enabled;
}

}  // namespace Control
}  // namespace VoRecon
