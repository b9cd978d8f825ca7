// The key of a parameter in a collection: its name with the name's 64-bit hash. Keys order
// and compare by hash alone, so collections are ordered by the hashes of their names.
#pragma once

#include <string>

#include "System/Utilities/StringHashKey.h"

namespace VoRecon
{
namespace Control
{

class ParamKey : public VoSystem::StringHashKey
{
public:
  // Empty name, hash 0, nothing registered: the target of an archive read.
  ParamKey();
  // Hashes the name and registers it; a different name with the same hash throws.
  ParamKey(std::string const& name);
  ParamKey(char const* name);
  ~ParamKey() override;

  ParamKey(ParamKey const&) = default;
  ParamKey& operator=(ParamKey const&) = default;

  // The archive form is that of the base: "Name", then "Hash", the hash recomputed from the
  // name on reading.
};

}  // namespace Control
}  // namespace VoRecon
