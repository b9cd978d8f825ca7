// The reconstruction's handle on the process-wide option store: the first handle made in a
// process registers the reconstruction option files, so that their values answer every
// later lookup.
#pragma once

#include <atomic>
#include <mutex>

#include <boost/filesystem/path.hpp>
#include <boost/program_options/options_description.hpp>

#include "System/Utilities/ProgramOptions.h"

namespace VoRecon
{

class ProgramOptions : public VoSystem::ProgramOptions
{
public:
  // A run-once guard that stays clear when its work throws, so that the next caller retries.
  class OnceFlag
  {
  public:
    template <class Function>
    void Run(Function function)
    {
      if (myDone.load(std::memory_order_acquire))
      {
        return;
      }
      std::lock_guard<std::mutex> lock(myMutex);
      if (myDone.load(std::memory_order_relaxed))
      {
        return;
      }
      function();
      myDone.store(true, std::memory_order_release);
    }
    bool Done() const { return myDone.load(std::memory_order_acquire); }

  private:
    std::atomic<bool> myDone{false};
    std::mutex myMutex;
  };

  ProgramOptions();
  explicit ProgramOptions(boost::program_options::options_description const& group);
  ProgramOptions(boost::filesystem::path const& file,
                 VoSystem::ProgramOptionsImpl::Priorities priority);
  ~ProgramOptions() override;

  // Registers the file at priority Application.
  void AddApplicationConfigFile(boost::filesystem::path const& file) const;
  // Declares the group and registers the file at priority Application under one hold of the
  // store's lock.
  void AddApplicationConfigFile(boost::filesystem::path const& file,
                                boost::program_options::options_description const& group) const;

  // Declares "VoRecon.QuorvantaOptions" and "VoRecon.QuorvantaPlatformOptions" and registers
  // the files they name at priority Recon. The constructors run it once per process.
  static void InitializeConfigFile();

  // The two default option files: $TOPDIR (or "/vobs") + "/recon/Quorvanta/Config/" +
  // "Quorvanta" [+ "LinuxSim"] + ".voopts".
  static boost::filesystem::path DefaultOptionsFile();
  static boost::filesystem::path DefaultPlatformOptionsFile();

  static OnceFlag OnceInitFlag;
};

}  // namespace VoRecon
