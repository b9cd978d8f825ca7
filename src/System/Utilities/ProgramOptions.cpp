// The handle on the process-wide program option store.

#include "System/Utilities/ProgramOptions.h"

namespace VoSystem
{

ProgramOptions::ProgramOptions() : impl_(ProgramOptionsImpl::Instance()) {}

ProgramOptions::ProgramOptions(const boost::filesystem::path& file,
                               ProgramOptionsImpl::Priorities priority)
    : impl_(ProgramOptionsImpl::Instance())
{
  impl_->AddConfigFile(file, priority);
}

ProgramOptions::ProgramOptions(const boost::program_options::options_description& group)
    : impl_(ProgramOptionsImpl::Instance())
{
  impl_->AddOptions(group);
}

ProgramOptions::~ProgramOptions() = default;

void ProgramOptions::SetupCommandLine(int argc, const char* const* argv) const
{
  impl_->SetupCommandLine(argc, argv);
}

void ProgramOptions::AddOptions(const boost::program_options::options_description& group) const
{
  impl_->AddOptions(group);
}

void ProgramOptions::PrintUsage() const
{
  impl_->PrintUsage();
}

bool ProgramOptions::Ready() const
{
  return impl_->Ready();
}

bool ProgramOptions::Has(const std::string& name) const
{
  return impl_->Has(name);
}

bool ProgramOptions::SwitchEnabled(const std::string& name) const
{
  const boost::optional<bool> value = impl_->Get<bool>(name);
  return value && *value;
}

ProgramOptionsImpl& ProgramOptions::Impl() const
{
  return *impl_;
}

}  // namespace VoSystem
