// Held kinds that stand for those of other modules: a test unit registers them as such a
// module would, through the export macros of AnySerialization.h.
#pragma once

#include <boost/serialization/access.hpp>
#include <boost/serialization/nvp.hpp>

#include <cstdint>

namespace VoSystemTest
{

// Registered for XML archives only (AnyTestKindsXml.cpp).
enum XmlOnlyMode : std::int32_t
{
  XmlOnlyModeFirst = 1001,
  XmlOnlyModeSecond = 8943
};

// Registered for XML and binary archives (AnyTestKinds.cpp).
struct TestPoint
{
  int x = 0;
  double y = 0.0;

  bool operator==(TestPoint const& other) const { return x == other.x && y == other.y; }

  template <class Archive>
  void serialize(Archive& archive, unsigned int)
  {
    archive& boost::serialization::make_nvp("X", x);
    archive& boost::serialization::make_nvp("Y", y);
  }
};

// Held, but registered by no unit.
enum class UnregisteredMode : std::int32_t
{
  Only = 7
};

bool RegisterTestPointHolder();
bool RegisterXmlOnlyModeHolder();

}  // namespace VoSystemTest
