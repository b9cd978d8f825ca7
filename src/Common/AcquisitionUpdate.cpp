#include "Common/AcquisitionUpdate.h"

namespace VoRecon
{

AcquisitionUpdate::AcquisitionUpdate() {}

AcquisitionUpdate::~AcquisitionUpdate() = default;

AcquisitionUpdateMap::AcquisitionUpdateMap() : myMap() {}

void AcquisitionUpdateMap::Add(AcquisitionUpdateMap const& other)
{
  // insert keeps an entry already present.
  for (Map::value_type const& entry : other.myMap)
  {
    myMap.insert(entry);
  }
}

}  // namespace VoRecon
