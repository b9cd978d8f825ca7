// The process-wide facade over DCMTK's global data dictionary: whether a tag has an entry and
// which VR it has.
#pragma once

#include <boost/filesystem/path.hpp>

#include "Dicom/VRType.h"

namespace VoDicom
{

// No state of its own; lookups take the dictionary's read lock, Load its write lock.
class Dictionary
{
public:
  static Dictionary const& Instance();

  // Whether the dictionary has a public entry for the tag.
  bool Has(unsigned short group, unsigned short element) const;
  // The entry's VR, Unknown without an entry.
  VRType Type(unsigned short group, unsigned short element) const;
  // Loads one more dictionary file; false when it cannot be read.
  bool Load(boost::filesystem::path const& path) const;
};

}  // namespace VoDicom
