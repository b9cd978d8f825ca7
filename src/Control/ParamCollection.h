// The parameters of one store, keyed by name hash. Entries are ordered by the unsigned hash
// of their names: iteration, Keys and archives follow that order.
#pragma once

#include <map>
#include <set>

#include <boost/noncopyable.hpp>
#include <boost/serialization/access.hpp>
#include <boost/serialization/split_member.hpp>
#include <boost/shared_ptr.hpp>

#include "Control/Param.h"
#include "Control/ParamKey.h"

namespace VoRecon
{
namespace Control
{

class ProcessingControl;

class ParamCollection : private boost::noncopyable
{
public:
  typedef std::map<ParamKey, boost::shared_ptr<Param>> Map;

  ParamCollection();
  // Same keys, same (shared) parameter objects.
  explicit ParamCollection(Map const& map);
  virtual ~ParamCollection();

  // Replaces the content of keys by the collection's keys.
  void Keys(std::set<ParamKey>& keys) const;

  // The stored pointer of the key's hash; an absent key or a null entry throws the
  // reconstruction exception naming the key.
  boost::shared_ptr<Param> const& Get(ParamKey const& key) const;

  // Refuses a parameter without a name and a key whose hash is present.
  void Add(ParamKey const& key, boost::shared_ptr<Param> const& param);
  void Validate(Param const& param) const;

  // Entries of other replace those of the same hash here; other is unchanged.
  void Combine(ParamCollection const& other);

  Map const& Entries() const { return myMap; }

  // Archive forms (ControlArchive.cpp): "MapSize", then "Key"/"Param" per entry.
  template <class Archive>
  static void Serialize(Archive& archive, Map const& map);
  template <class Archive>
  static void Deserialize(Archive& archive, Map& map);
  // Copies into out every entry of in that can be written on its own; traces the others.
  template <class Archive>
  static void TestSerialization(Map const& in, Map& out);

  template <class Archive>
  void save(Archive& archive, unsigned int version) const;
  template <class Archive>
  void load(Archive& archive, unsigned int version);
  BOOST_SERIALIZATION_SPLIT_MEMBER()

private:
  friend class boost::serialization::access;
  friend class ProcessingControl;

  Map myMap;
};

}  // namespace Control
}  // namespace VoRecon
