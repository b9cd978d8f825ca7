// The keys under which active objects produce and consume events.
#pragma once

#include <cstddef>
#include <map>
#include <string>

#include <boost/scoped_ptr.hpp>
#include <boost/serialization/access.hpp>
#include <boost/serialization/split_member.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/weak_ptr.hpp>

namespace VoSystem
{

// A readable name and a small index, reduced to a 64-bit hash that is the opcode proper.
// Opcodes compare by value; the process also keeps a registry of every registered opcode by
// hash, so that a different opcode with the hash of a live one is refused. Copies and equal
// opcodes share one registry entry, which leaves the registry with the last of them.
class UniqueStringOpcode
{
public:
  // The process-wide table from hash to the entry of the opcode registered under it.
  class Registry
  {
  public:
    // One registered opcode value: a private, unregistered copy of the opcode. Holds the
    // registry, which therefore lives as long as any entry.
    class Entry
    {
    public:
      explicit Entry(UniqueStringOpcode const& opcode);
      // Unregisters the hash; a failure to do so is dropped.
      ~Entry();
      Entry(Entry const&) = delete;
      Entry& operator=(Entry const&) = delete;

      bool Equals(UniqueStringOpcode const& opcode) const;
      std::string ToString() const;

    private:
      boost::shared_ptr<Registry> myRegistry;
      boost::scoped_ptr<UniqueStringOpcode> myOpcode;
    };

    // The registry, created on first use under the static mutex.
    static boost::shared_ptr<Registry> const& Instance();

    ~Registry();
    Registry(Registry const&) = delete;
    Registry& operator=(Registry const&) = delete;

    // Gives the opcode the entry of its hash, making one when the hash is free. Throws the
    // default exception when a live entry under that hash holds a different opcode; the
    // opcode is then left unchanged.
    void Register(UniqueStringOpcode& opcode);

    // Removes whatever the map holds under the opcode's hash.
    void Unregister(UniqueStringOpcode const& opcode);

    // Checks the counting rules on an emptied map; throws the test exception on a wrong
    // count. Takes no lock: nothing else may create or destroy opcodes meanwhile.
    void SelfTest();

    // The number of hashes in the map, live or expiring.
    std::size_t Size() const;
    // Whether the map holds an element under the hash.
    bool Contains(std::size_t hash) const;

  private:
    Registry();

    std::size_t SizeUnlocked() const { return myEntries.size(); }

    mutable boost::mutex myMutex;
    std::map<unsigned long, boost::weak_ptr<Entry const>> myEntries;
  };

  // Empty name, index 0, hash 0; not registered.
  UniqueStringOpcode();
  // Registered from here on; throws when the hash belongs to a different live opcode.
  UniqueStringOpcode(std::string const& name, unsigned int index);

  // The hash of name and index (Boost's hash_range over the name's signed characters,
  // combined with the index).
  std::size_t GenerateCachedOpcode() const;

  // Takes hash, name and index of the other opcode; keeps its own registry entry.
  void Populate(UniqueStringOpcode const& other);

  // Same name bytes, same hash and same index.
  bool Equals(UniqueStringOpcode const& other) const;

  // "name:index:hash".
  std::string ToString() const;

  std::string const& Name() const { return myName; }
  unsigned int Index() const { return myIndex; }
  std::size_t Hash() const { return myHash; }
  boost::shared_ptr<Registry::Entry const> const& RegistryEntry() const { return myEntry; }

  // Archive form: "Name", "Index", "Hash"; a loaded opcode is registered under the stored
  // hash. Compiled for the XML and binary archives in UniqueStringOpcodeSerialization.cpp.
  template <class Archive>
  void save(Archive& archive, unsigned int version) const;
  template <class Archive>
  void load(Archive& archive, unsigned int version);
  BOOST_SERIALIZATION_SPLIT_MEMBER()

private:
  friend class boost::serialization::access;

  std::string myName;
  unsigned int myIndex;
  std::size_t myHash;
  boost::shared_ptr<Registry::Entry const> myEntry;
};

}  // namespace VoSystem
