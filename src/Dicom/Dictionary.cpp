#include "Dicom/Dictionary.h"

#include <atomic>

#include "dcmtk/config/osconfig.h"  // first of every DCMTK include

#include "dcmtk/dcmdata/dcdict.h"
#include "dcmtk/dcmdata/dcdicent.h"

#include <boost/shared_ptr.hpp>

#include "Dicom/DcmtkVR.h"
#include "System/Threading/Singleton.h"

namespace VoDicom
{

namespace
{

// The public entry of the tag, looked up under the dictionary's read lock; the VR is taken
// while the lock is held.
bool Lookup(unsigned short group, unsigned short element, DcmEVR& vr)
{
  DcmDataDictionary const& dictionary = dcmDataDict.rdlock();
  DcmDictEntry const* const entry = dictionary.findEntry(DcmTagKey(group, element), nullptr);
  if (entry != nullptr)
  {
    vr = entry->getEVR();
  }
  dcmDataDict.rdunlock();
  return entry != nullptr;
}

}  // namespace

Dictionary const& Dictionary::Instance()
{
  static boost::shared_ptr<Dictionary> handle;
  static std::atomic<bool> hint(VoSystem::StaticMutex::AtomicInitValue());
  return *VoSystem::CreateSingletonOnce(
      handle, hint, [] { return boost::shared_ptr<Dictionary>(new Dictionary); });
}

bool Dictionary::Has(unsigned short group, unsigned short element) const
{
  DcmEVR vr = EVR_UN;
  return Lookup(group, element, vr);
}

VRType Dictionary::Type(unsigned short group, unsigned short element) const
{
  DcmEVR vr = EVR_UN;
  return Lookup(group, element, vr) ? TranslateVR(vr) : VRType::Unknown;
}

bool Dictionary::Load(boost::filesystem::path const& path) const
{
  DcmDataDictionary& dictionary = dcmDataDict.wrlock();
  bool const loaded = dictionary.loadDictionary(path.string().c_str(), OFTrue);
  dcmDataDict.wrunlock();
  return loaded;
}

}  // namespace VoDicom
