#include "System/Services/UniqueStringOpcode.h"

#include <cstdint>
#include <string>

#include <boost/make_shared.hpp>

#include "System/Exceptions/CommonExceptionBaseT.h"
#include "System/Threading/Singleton.h"
#include "System/Utilities/Assert.h"

namespace VoSystem
{

namespace
{

// The combining step of Boost's hash_combine, in 64-bit arithmetic.
void Combine(std::uint64_t& seed, std::uint64_t value)
{
  seed ^= value + 0x9e3779b9ULL + (seed << 6) + (seed >> 2);
}

// The locations below are the ones these failures have always been reported with; logs
// and callers match them, wherever the code now stands.
CodeLocation SelfTestLocation(int line)
{
  return FixedCodeLocation("UniqueStringOpcode", line, "SelfTest");
}

void CheckSize(std::size_t expected, std::size_t actual, int line)
{
  Assert<TestException>(expected == actual, SelfTestLocation(line), "expected %s != actual %s",
                        std::to_string(expected), std::to_string(actual));
}

}  // namespace

UniqueStringOpcode::UniqueStringOpcode() : myName(), myIndex(0), myHash(0), myEntry() {}

UniqueStringOpcode::UniqueStringOpcode(std::string const& name, unsigned int index)
    : myName(name), myIndex(index), myHash(0), myEntry()
{
  myHash = GenerateCachedOpcode();
  Registry::Instance()->Register(*this);
}

std::size_t UniqueStringOpcode::GenerateCachedOpcode() const
{
  std::uint64_t nameHash = 0;
  for (char const character : myName)
  {
    // Characters count as signed bytes widened to 64 bits, as hash_range sees them.
    Combine(nameHash, static_cast<std::uint64_t>(
                          static_cast<std::int64_t>(static_cast<signed char>(character))));
  }
  std::uint64_t seed = 0;
  Combine(seed, nameHash);
  Combine(seed, static_cast<std::uint64_t>(myIndex));
  return static_cast<std::size_t>(seed);
}

void UniqueStringOpcode::Populate(UniqueStringOpcode const& other)
{
  myHash = other.myHash;
  myName = other.myName;
  myIndex = other.myIndex;
}

bool UniqueStringOpcode::Equals(UniqueStringOpcode const& other) const
{
  return myName == other.myName && myHash == other.myHash && myIndex == other.myIndex;
}

std::string UniqueStringOpcode::ToString() const
{
  return myName + ":" + std::to_string(myIndex) + ":" + std::to_string(myHash);
}

// The registry.

boost::shared_ptr<UniqueStringOpcode::Registry> const& UniqueStringOpcode::Registry::Instance()
{
  static boost::shared_ptr<Registry> inst_handle;
  static std::atomic<bool> inst_hint(StaticMutex::AtomicInitValue());
  return CreateSingletonOnce(inst_handle, inst_hint,
                             [] { return boost::shared_ptr<Registry>(new Registry); });
}

UniqueStringOpcode::Registry::Registry() = default;

UniqueStringOpcode::Registry::~Registry()
{
  myEntries.clear();
}

void UniqueStringOpcode::Registry::Register(UniqueStringOpcode& opcode)
{
  // All three are released after the lock: each may hold the last reference to an entry,
  // whose destructor unregisters under this very (non-recursive) mutex. The new entry is one
  // of them when the map cannot take it.
  boost::shared_ptr<Entry const> previous;
  boost::shared_ptr<Entry const> existing;
  boost::shared_ptr<Entry const> entry;
  boost::mutex::scoped_lock lock(myMutex);
  auto const found = myEntries.find(opcode.myHash);
  if (found == myEntries.end())
  {
    // One allocation for the entry and its count: when it fails, no entry exists whose
    // destructor would run here.
    entry = boost::make_shared<Entry>(opcode);
    myEntries.emplace(opcode.myHash, entry);
    previous.swap(opcode.myEntry);
    opcode.myEntry = entry;
    return;
  }
  existing = found->second.lock();
  if (!existing)
  {
    // Its last holder is on the way out and has not yet unregistered it.
    return;
  }
  if (!existing->Equals(opcode))
  {
    // The location is the one this refusal has always been reported with.
    throw DefaultException(FixedCodeLocation("UniqueStringOpcode", 91, "Register"),
                           "Registered opcode [%s] does not match new opcode [%s].",
                           existing->ToString(), opcode.ToString(), false);
  }
  previous.swap(opcode.myEntry);
  opcode.myEntry = existing;
}

void UniqueStringOpcode::Registry::Unregister(UniqueStringOpcode const& opcode)
{
  boost::mutex::scoped_lock lock(myMutex);
  myEntries.erase(opcode.myHash);
}

void UniqueStringOpcode::Registry::SelfTest()
{
  myEntries.clear();
  UniqueStringOpcode const permanent("Permanent", 0);
  CheckSize(1, SizeUnlocked(), 114);
  {
    boost::scoped_ptr<UniqueStringOpcode> original(new UniqueStringOpcode("Original", 1));
    CheckSize(2, SizeUnlocked(), 117);
    {
      UniqueStringOpcode const copy(*original);
      CheckSize(2, SizeUnlocked(), 120);
    }
    CheckSize(2, SizeUnlocked(), 122);
    original.reset();
    CheckSize(1, SizeUnlocked(), 124);
  }
}

std::size_t UniqueStringOpcode::Registry::Size() const
{
  boost::mutex::scoped_lock lock(myMutex);
  return myEntries.size();
}

bool UniqueStringOpcode::Registry::Contains(std::size_t hash) const
{
  boost::mutex::scoped_lock lock(myMutex);
  return myEntries.count(hash) != 0;
}

// The registry's entries.

UniqueStringOpcode::Registry::Entry::Entry(UniqueStringOpcode const& opcode)
    : myRegistry(Registry::Instance()), myOpcode(new UniqueStringOpcode)
{
  myOpcode->Populate(opcode);
}

UniqueStringOpcode::Registry::Entry::~Entry()
{
  try
  {
    myRegistry->Unregister(*myOpcode);
  }
  catch (...)
  {
    // A destructor must not throw. Only locking can fail here, and the expired element
    // then stays in the map.
  }
}

bool UniqueStringOpcode::Registry::Entry::Equals(UniqueStringOpcode const& opcode) const
{
  return myOpcode->Equals(opcode);
}

std::string UniqueStringOpcode::Registry::Entry::ToString() const
{
  return myOpcode->ToString();
}

}  // namespace VoSystem
