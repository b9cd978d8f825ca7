/*
 * Keeps parameters in a map ordered by key. Add refuses a null pointer, an empty name or a key
 * already present, while Combine overwrites entries with equal keys. Get returns a reference to
 * the stored pointer, which stays valid only while that entry remains in the map.
 */
#include "Control/ParamCollection.h"

#include "Common/ReconException.h"
#include "System/Exceptions/CommonExceptionBaseT.h"
#include "System/Utilities/CodeLocation.h"

namespace VoRecon
{
namespace Control
{

ParamCollection::ParamCollection() : myMap() {}

ParamCollection::ParamCollection(Map const& map) : myMap(map) {}

ParamCollection::~ParamCollection() = default;

void ParamCollection::Keys(std::set<ParamKey>& keys) const
{
  keys.clear();
  for (Map::value_type const& entry : myMap)
  {
    // The map is already in key order, so the end hint lets each insert take constant time.
    keys.insert(keys.end(), entry.first);
  }
}

boost::shared_ptr<Param> const& ParamCollection::Get(ParamKey const& key) const
{
  Map::const_iterator const found = myMap.find(key);
  if (found == myMap.end())
  {
    throw VoSystem::CommonExceptionBaseT<ReconExceptionInfo>(
        VO_CODE_LOCATION, "Param with key %s not found.", key.Name(), true);
  }
  // A key can be present with a null pointer, because the map constructor and Combine do not check
  // entries.
  if (!found->second)
  {
    throw VoSystem::CommonExceptionBaseT<ReconExceptionInfo>(
        VO_CODE_LOCATION, "Trying to get Param with key %s. The Param exists, but has no value.",
        key.Name(), true);
  }
  return found->second;
}

void ParamCollection::Validate(Param const& param) const
{
  if (param.Name().empty())
  {
    throw VoSystem::CommonExceptionBaseT<ReconExceptionInfo>(
        VO_CODE_LOCATION, "Trying to add a Param with no name!", true);
  }
}

void ParamCollection::Add(ParamKey const& key, boost::shared_ptr<Param> const& param)
{
  if (!param)
  {
    // No caller passes one; a null entry would only fail later, far from its cause.
    throw VoSystem::CommonExceptionBaseT<ReconExceptionInfo>(
        VO_CODE_LOCATION, "Trying to add Param with key %s without a Param.", key.Name(), true);
  }
  // Validation runs before the duplicate check, so an unnamed parameter is reported as unnamed
  // even under a key that is already present.
  Validate(*param);
  if (myMap.find(key) != myMap.end())
  {
    // The message names the new parameter, whose name need not match the key's name.
    throw VoSystem::CommonExceptionBaseT<ReconExceptionInfo>(
        VO_CODE_LOCATION, "Trying to add Param with name %s to ParamCollection. It already exists.",
        param->Name(), true);
  }
  myMap.insert(Map::value_type(key, param));
}

void ParamCollection::Combine(ParamCollection const& other)
{
  for (Map::value_type const& entry : other.myMap)
  {
    Map::iterator const found = myMap.find(entry.first);
    if (found != myMap.end())
    {
      // Only the pointer is replaced, so both collections now share the same Param object.
      found->second = entry.second;
    }
    else
    {
      myMap.insert(entry);
    }
  }
}

}  // namespace Control
}  // namespace VoRecon
