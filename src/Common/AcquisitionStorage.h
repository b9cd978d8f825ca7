// The acquisition storage as a scan archive sees it: the abstract base of the storages whose
// description the archive keeps in its storage metadata document. It contributes no fields
// to that document; the concrete storage class is named by its export key.
#pragma once

#include <boost/serialization/access.hpp>
#include <boost/serialization/export.hpp>

namespace VoRecon
{

class AcquisitionStorage
{
public:
  virtual ~AcquisitionStorage() = 0;

  template <class Archive>
  void serialize(Archive&, unsigned int)
  {
  }
};

}  // namespace VoRecon

BOOST_CLASS_EXPORT_KEY2(VoRecon::AcquisitionStorage, "VoRecon::AcquisitionStorage")
