#include "System/Utilities/StringHashKey.h"

#include "System/Exceptions/CommonExceptionBaseT.h"
#include "System/Utilities/CodeLocation.h"

#include <cstdint>
#include <ostream>

namespace VoSystem
{

StringHashKey::StringHashKey() : name(), hash(0) {}

StringHashKey::StringHashKey(char const* name) : StringHashKey(std::string(name)) {}

StringHashKey::StringHashKey(std::string const& name) : name(name), hash(Hash(name))
{
  CheckName(this->name);
}

StringHashKey::StringHashKey(char const* name, unsigned long hash)
    : StringHashKey(std::string(name), hash)
{
}

StringHashKey::StringHashKey(std::string const& name, unsigned long hash) : name(name), hash(hash)
{
  CheckName(this->name);
}

StringHashKey::~StringHashKey() = default;

unsigned long StringHashKey::Hash(std::string const& name)
{
  // Boost's hash_combine step over the characters as signed chars, widened with sign
  // extension; stored files and keys rely on exactly these values.
  std::uint64_t seed = 0;
  for (char const c : name)
  {
    std::uint64_t const value =
        static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<signed char>(c)));
    seed ^= value + 0x9e3779b9ULL + (seed << 6) + (seed >> 2);
  }
  return seed;
}

bool StringHashKey::CheckName(std::string const& name)
{
  boost::recursive_mutex::scoped_lock lock(HashCollectionMutex());
  unsigned long const hash = Hash(name);
  std::map<unsigned long, std::string>& collection = HashCollection();
  auto const found = collection.find(hash);
  if (found == collection.end())
  {
    collection.emplace(hash, name);
  }
  else if (found->second != name)
  {
    // The formatter takes the width from the argument, so "%u" prints the 64-bit hashes
    // whole; the text stays as collision reports have always read.
    // A collision is reported at this fixed location, which callers match.
    throw CommonExceptionBaseT<DefaultExceptionInfo>(
        FixedCodeLocation("StringHashKey", 86, "CheckName"),
        "Check Failed - Hash:Name [%u:%s] does not match existing [%u:%s]", hash, name,
        found->first, found->second, true);
  }
  return true;
}

std::map<unsigned long, std::string>& StringHashKey::HashCollection()
{
  // Never destroyed, like the mutex below: keys may still be made while other statics
  // are destroyed at exit.
  static std::map<unsigned long, std::string>* const hashCollection =
      new std::map<unsigned long, std::string>;
  return *hashCollection;
}

boost::recursive_mutex& StringHashKey::HashCollectionMutex()
{
  static boost::recursive_mutex* const hashCollectionMutex = new boost::recursive_mutex;
  return *hashCollectionMutex;
}

std::ostream& StringHashKey::Print(std::ostream& stream) const
{
  return stream << name << ":" << hash;
}

}  // namespace VoSystem
