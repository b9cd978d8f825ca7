// Loading and asking a switch set.

#include "System/Utilities/SwitchSet.h"

#include <vector>

#include <boost/optional.hpp>
#include <boost/program_options/options_description.hpp>
#include <boost/program_options/value_semantic.hpp>
#include <boost/thread/locks.hpp>
#include <boost/thread/recursive_mutex.hpp>

#include "System/Utilities/ConfigurationFile.h"
#include "System/Utilities/ProgramOptions.h"

namespace po = boost::program_options;

namespace VoSystem
{

namespace
{
// Declared as a list so that each occurrence of N.Key adds one name.
typedef std::vector<std::string> KeyList;
}  // namespace

// Both flags start false, so a set with no flags answers from its key list alone. Load runs
// without the lock because no other thread can see the object yet.
SwitchConfig::SwitchConfig(std::string const& name, boost::filesystem::path const& file)
    : myAllEnabled(false), myAllDisabled(false)
{
  Load(name, file);
}

SwitchConfig::~SwitchConfig() {}

void SwitchConfig::Load(std::string const& name, boost::filesystem::path const& file)
{
  // For the name "Trace" these are "Trace.AllDisabled", "Trace.AllEnabled" and "Trace.Key".
  std::string const allDisabledKey = name + ".AllDisabled";
  std::string const allEnabledKey = name + ".AllEnabled";
  std::string const keyKey = name + ".Key";

  // One description serves both the store query and the file parse, so both accept the same three
  // options. 80 and 40 are the line width and description width of the help text.
  po::options_description group(name, 80, 40);
  group.add_options()(allDisabledKey.c_str(), po::value<bool>(), "")(
      allEnabledKey.c_str(), po::value<bool>(), "")(keyKey.c_str(), po::value<KeyList>(), "");
  ProgramOptions const store(group);

  KeyList storeKeys;
  boost::optional<bool> storeAllDisabled;
  boost::optional<bool> storeAllEnabled;
  {
    // One consistent view of the store for all three reads.
    boost::recursive_mutex::scoped_lock storeLock(store.Impl().Lock());
    if (store.Has(keyKey))
    {
      store.Get(keyKey, storeKeys);
    }
    // This stays an empty optional when the store lacks the flag, and that absence is what lets
    // the file decide further down.
    storeAllDisabled = store.Get<bool>(allDisabledKey);
    storeAllEnabled = store.Get<bool>(allEnabledKey);
  }

  // The file is parsed after the store lock is released.
  ConfigurationFile const switchFile(file, group);
  KeyList fileKeys;
  switchFile.Get(keyKey, fileKeys);

  // A set, so a name given by both sources counts once. The keys are kept even when a flag below
  // settles everything, so clearing that flag later brings them into play.
  myEnabledKeys.insert(storeKeys.begin(), storeKeys.end());
  myEnabledKeys.insert(fileKeys.begin(), fileKeys.end());

  // The first flag that turns true settles the set; the store is asked before the file, and
  // the file only for a flag the store does not give.
  if (storeAllDisabled)
  {
    // A store value of false is still recorded, and it keeps the file's copy of the same flag from
    // being read.
    myAllDisabled = *storeAllDisabled;
    if (myAllDisabled)
    {
      return;
    }
  }
  if (storeAllEnabled)
  {
    myAllEnabled = *storeAllEnabled;
    if (myAllEnabled)
    {
      return;
    }
  }
  // Example: the store gives AllEnabled=false and no AllDisabled, and the file gives
  // AllDisabled=true. Then myAllEnabled becomes false, this branch sets myAllDisabled and Load
  // returns, so Load never leaves both flags true.
  if (!storeAllDisabled && switchFile.Has(allDisabledKey))
  {
    myAllDisabled = switchFile.SwitchEnabled(allDisabledKey);
    if (myAllDisabled)
    {
      return;
    }
  }
  if (!storeAllEnabled && switchFile.Has(allEnabledKey))
  {
    myAllEnabled = switchFile.SwitchEnabled(allEnabledKey);
  }
}

void SwitchConfig::EnableAll(bool on)
{
  boost::mutex::scoped_lock lock(myLock);
  // Turning one flag on clears the other, which keeps both from being true together.
  myAllEnabled = on;
  if (on)
  {
    myAllDisabled = false;
  }
}

void SwitchConfig::DisableAll(bool on)
{
  boost::mutex::scoped_lock lock(myLock);
  myAllDisabled = on;
  if (on)
  {
    myAllEnabled = false;
  }
}

void SwitchConfig::Enable(std::string const& key)
{
  boost::mutex::scoped_lock lock(myLock);
  // The key set matters only while neither flag is set, so a key enabled under AllDisabled takes
  // effect once that flag is cleared.
  myEnabledKeys.insert(key);
}

void SwitchConfig::Disable(std::string const& key)
{
  boost::mutex::scoped_lock lock(myLock);
  // Erasing a name that is absent does nothing.
  myEnabledKeys.erase(key);
}

bool SwitchConfig::IsEnabled(std::string const& key) const
{
  // myLock is mutable so that const readers can lock it.
  boost::mutex::scoped_lock lock(myLock);
  if (myAllDisabled)
  {
    return false;
  }
  if (myAllEnabled)
  {
    return true;
  }
  return myEnabledKeys.count(key) != 0;
}

bool SwitchConfig::IsDisabled(std::string const& key) const
{
  // The lock is taken inside IsEnabled; boost::mutex is not recursive, so neither call may be made
  // while myLock is held.
  return !IsEnabled(key);
}

}  // namespace VoSystem
