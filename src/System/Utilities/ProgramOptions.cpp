// The handle on the process-wide program option store.

#include "System/Utilities/ProgramOptions.h"

namespace VoSystem
{

// Every handle refers to the one store from ProgramOptionsImpl::Instance, so options added through
// one handle are seen through all.
ProgramOptions::ProgramOptions() : myImpl(ProgramOptionsImpl::Instance()) {}

ProgramOptions::ProgramOptions(const boost::filesystem::path& file,
                               ProgramOptionsImpl::Priorities priority)
    : myImpl(ProgramOptionsImpl::Instance())
{
  // Registers the file with the store when the handle is made; the priority decides how its values
  // rank among other sources.
  myImpl->AddConfigFile(file, priority);
}

ProgramOptions::ProgramOptions(const boost::program_options::options_description& group)
    : myImpl(ProgramOptionsImpl::Instance())
{
  // Adds the group to the shared store, not just to this handle.
  myImpl->AddOptions(group);
}

ProgramOptions::~ProgramOptions() = default;

void ProgramOptions::SetupCommandLine(int argc, const char* const* argv) const
{
  myImpl->SetupCommandLine(argc, argv);
}

void ProgramOptions::AddOptions(const boost::program_options::options_description& group) const
{
  myImpl->AddOptions(group);
}

void ProgramOptions::PrintUsage() const
{
  myImpl->PrintUsage();
}

bool ProgramOptions::Ready() const
{
  return myImpl->Ready();
}

bool ProgramOptions::Has(const std::string& name) const
{
  return myImpl->Has(name);
}

bool ProgramOptions::SwitchEnabled(const std::string& name) const
{
  const boost::optional<bool> value = myImpl->Get<bool>(name);
  // False when Get returns no value; true only for a present value of true.
  return value && *value;
}

ProgramOptionsImpl& ProgramOptions::Impl() const
{
  // Exposes the store itself, for example its Lock, as PathRegistry::UpdatePath uses for a read
  // under lock.
  return *myImpl;
}

}  // namespace VoSystem
