// Updates of a running acquisition: the polymorphic base of the scanner's realtime updates,
// and the plain map of named update texts that the acquisition storage keeps.
#pragma once

#include <map>
#include <string>

#include <boost/noncopyable.hpp>
#include <boost/serialization/access.hpp>
#include <boost/serialization/export.hpp>

#include "System/Utilities/SafeCast.h"
#include "System/Utilities/StringHashKey.h"

namespace VoRecon
{

class AcquisitionUpdate : public VoSystem::SafeCast, private boost::noncopyable
{
public:
  AcquisitionUpdate();
  ~AcquisitionUpdate() override;

  // Writes nothing. Compiled in CommonArchive.cpp.
  template <class Archive>
  void serialize(Archive& archive, unsigned int version);
};

class AcquisitionUpdateMap
{
public:
  typedef std::map<VoSystem::StringHashKey, std::string> Map;

  AcquisitionUpdateMap();

  // Inserts the entries of other whose keys are absent here; present entries keep their text.
  void Add(AcquisitionUpdateMap const& other);

  Map& Entries() { return myMap; }
  Map const& Entries() const { return myMap; }

  // "Map"; XML archives only. Compiled in CommonArchive.cpp.
  template <class Archive>
  void serialize(Archive& archive, unsigned int version);

private:
  Map myMap;
};

}  // namespace VoRecon

BOOST_CLASS_EXPORT_KEY2(VoRecon::AcquisitionUpdate, "VoRecon::AcquisitionUpdate")
