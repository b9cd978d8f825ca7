// A switch set: for a family of named features, which are switched on.
#pragma once

#include <set>
#include <string>

#include <boost/filesystem/path.hpp>
#include <boost/noncopyable.hpp>
#include <boost/thread/mutex.hpp>

namespace VoSystem
{

// A set named N answers from the options N.AllDisabled (bool), N.AllEnabled (bool) and N.Key
// (one name per occurrence), read from the program option store and from a switch file of
// its own. A flag in the store beats the same flag in the switch file; the keys of both are
// united. Loaded once, in the constructor; later changes are made in memory only.
class SwitchConfig : private boost::noncopyable
{
public:
  // The option store must be set up. A switch file that cannot be opened gives nothing; one
  // the parser rejects throws the parser's error.
  SwitchConfig(std::string const& name, boost::filesystem::path const& file);
  virtual ~SwitchConfig();

  // On: every key enabled (and not all disabled). Off: only the all-enabled flag is cleared.
  void EnableAll(bool on);
  // On: every key disabled (and not all enabled). Off: only the all-disabled flag is cleared.
  void DisableAll(bool on);
  void Enable(std::string const& key);
  void Disable(std::string const& key);

  // All disabled beats all enabled, which beats the list of keys (exact comparison).
  bool IsEnabled(std::string const& key) const;
  bool IsDisabled(std::string const& key) const;

private:
  void Load(std::string const& name, boost::filesystem::path const& file);

  bool myAllEnabled;
  bool myAllDisabled;
  std::set<std::string> myEnabledKeys;
  mutable boost::mutex myLock;
};

}  // namespace VoSystem
