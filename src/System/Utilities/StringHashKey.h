#pragma once

#include <boost/serialization/access.hpp>
#include <boost/serialization/split_member.hpp>
#include <boost/thread/recursive_mutex.hpp>

#include <iosfwd>
#include <map>
#include <string>

namespace VoSystem
{

// A name together with a 64-bit hash of it: keys order and compare by one integer
// comparison while the name stays available for printing and archives. Every key built
// from a name registers it in a process-wide table, so within one process a hash stands
// for exactly one name; a colliding name is rejected at construction.
class StringHashKey
{
public:
  StringHashKey();
  StringHashKey(char const* name);
  StringHashKey(std::string const& name);
  // The hash is stored as given, even when it differs from Hash(name).
  StringHashKey(char const* name, unsigned long hash);
  StringHashKey(std::string const& name, unsigned long hash);
  virtual ~StringHashKey();

  StringHashKey(StringHashKey const&) = default;
  StringHashKey& operator=(StringHashKey const&) = default;

  // Boost's hash-range combination over the characters taken as signed chars; 0 for
  // the empty name.
  static unsigned long Hash(std::string const& name);

  // Registers the name's hash, or throws when the hash is taken by another name.
  static bool CheckName(std::string const& name);

  static std::map<unsigned long, std::string>& HashCollection();
  static boost::recursive_mutex& HashCollectionMutex();

  std::string const& Name() const { return name; }
  unsigned long GetHash() const { return hash; }

  // "name:hash".
  std::ostream& Print(std::ostream& stream) const;

  // Orders by hash only.
  bool operator<(StringHashKey const& other) const { return hash < other.hash; }

  // Archive form: "Name", then "Hash"; loading recomputes the hash from the name.
  // Compiled for the XML and binary archives in StringHashKeySerialization.cpp.
  template <class Archive>
  void save(Archive& archive, unsigned int version) const;
  template <class Archive>
  void load(Archive& archive, unsigned int version);
  BOOST_SERIALIZATION_SPLIT_MEMBER()

private:
  friend class boost::serialization::access;

  std::string name;
  unsigned long hash;
};

}  // namespace VoSystem
