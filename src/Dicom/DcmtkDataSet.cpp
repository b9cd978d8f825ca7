/*
 * Implements the DICOM data set over DCMTK: a DcmFileFormat held through myFile carries the meta
 * information and the data set, and each typed Insert, Get, Remove and sequence call becomes a
 * DcmItem put or find on that data set or on one of its sequence items. Helpers in the anonymous
 * namespace carry the shared patterns: IsSkipped applies the SkipEmpty policy, PutString fits DS
 * text, and GetValue, GetArray and InsertArray dispatch through DCMTK member pointers. Save writes
 * through a DCMTK output stream whose consumer feeds a temporary sibling file, which is committed
 * only after a clean write. Load reads into a fresh object and swaps it in only on success. The
 * first default construction checks, under a mutex and once per process, that DCMTK has a
 * dictionary loaded.
 */
#include "Dicom/DcmtkDataSet.h"

#include <cstddef>
#include <limits>
#include <stdexcept>
#include <string>

#include "dcmtk/config/osconfig.h"  // first of every DCMTK include

#include "dcmtk/dcmdata/dcdict.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcostrma.h"
#include "dcmtk/dcmdata/dcwcache.h"
#include "dcmtk/dcmdata/dcsequen.h"
#include "dcmtk/dcmdata/dctag.h"
#include "dcmtk/dcmdata/dcvrfl.h"
#include "dcmtk/dcmdata/dcvrof.h"

#include <boost/io/quoted.hpp>

#include "Dicom/DataSet.h"
#include "Dicom/DcmtkVR.h"
#include "Dicom/Dictionary.h"
#include "Dicom/Network.h"
#include "Dicom/ValueFormat.h"
#include "System/Trace/Trace.h"
#include "System/Utilities/TemporarySiblingFile.h"

namespace VoDicom
{

// Serializes the once-only dictionary check in the default constructor; every default construction
// takes this lock.
boost::mutex DcmtkDataSet::ourMutex;
// With boost::call_once, an Init that throws leaves the flag unset, so the next default
// construction runs the check again.
boost::once_flag DcmtkDataSet::ourFlag = BOOST_ONCE_INIT;

namespace
{

// Callers OR this with the put, so an empty value under SkipEmpty reports success without the put
// ever being made.
bool IsSkipped(bool empty, InsertPolicy policy)
{
  return empty && policy == InsertPolicy::SkipEmpty;
}

// Without a VR, DCMTK's tag constructor takes the VR from its dictionary entry for the group and
// element.
DcmTag MakeTag(unsigned short group, unsigned short element)
{
  return DcmTag(group, element);
}

// The given VR, translated to DCMTK's enum by TranslateVR, replaces the dictionary's, so an
// unknown or private tag still gets a definite VR.
DcmTag MakeTag(unsigned short group, unsigned short element, VRType vr)
{
  return DcmTag(group, element, DcmVR(TranslateVR(vr)));
}

// DCMTK's put of a text, replacing an element already present; a DS value is first fitted to
// the characters its VR allows, keeping its most significant digits.
bool PutString(DcmItem& item, DcmTag const& tag, std::string const& value)
{
  if (tag.getEVR() == EVR_DS)
  {
    return item.putAndInsertString(tag, FitDecimalString(value).c_str()).good();
  }
  return item.putAndInsertString(tag, value.c_str()).good();
}

// The path as boost writes it: in double quotes, with & before every quote or ampersand.
std::string Quoted(boost::filesystem::path const& path)
{
  std::ostringstream text;
  // For the path a"b the result is "a&"b", with the whole text wrapped in double quotes.
  text << boost::io::quoted(path.string(), '&');
  return text.str();
}

// The end of DCMTK's output streams that writes into a temporary sibling file: every byte is
// taken at once, and the first failed write keeps the system's reason in the file's Error()
// and stops the stream.
class SiblingFileConsumer : public DcmConsumer
{
public:
  // Only a reference is held; the file must outlive the consumer, as it does in Save, where both
  // are locals.
  explicit SiblingFileConsumer(VoSystem::TemporarySiblingFile& file) : myFile(file) {}

  bool Failed() const { return myFailed; }

  OFBool good() const override { return !myFailed; }
  OFCondition status() const override { return myFailed ? EC_InvalidStream : EC_Normal; }
  OFBool isFlushed() const override { return OFTrue; }
  // Reports unlimited room so DCMTK never holds bytes back; after a failure 0 tells the stream
  // that nothing more can be taken.
  offile_off_t avail() const override
  {
    return myFailed ? 0 : std::numeric_limits<offile_off_t>::max();
  }
  offile_off_t write(void const* buffer, offile_off_t length) override
  {
    // A non-positive length writes nothing and returns 0 without counting as a failure.
    if (myFailed || length <= 0)
    {
      return 0;
    }
    // On a failed write, the system's reason stays in the file's Error(), where Save reads it;
    // returning 0 together with good() turning false stops DCMTK's writer.
    if (!myFile.Write(buffer, static_cast<std::size_t>(length)))
    {
      myFailed = true;
      return 0;
    }
    return length;
  }
  void flush() override {}

private:
  VoSystem::TemporarySiblingFile& myFile;
  bool myFailed = false;
};

// Gives DcmOutputStream the consumer as the end of its chain; the consumer must outlive the
// stream.
class SiblingFileStream : public DcmOutputStream
{
public:
  explicit SiblingFileStream(SiblingFileConsumer& consumer) : DcmOutputStream(&consumer) {}
};

// Traces the failed save and throws its message: the fixed text, the file and the reason.
[[noreturn]] void FailSave(boost::filesystem::path const& path, std::string const& reason)
{
  // The trace shows the boost-quoted path, while the thrown message shows the raw path in
  // brackets, e.g. Cannot save the File! [/a/b.dcm]: No space left on device.
  DataSet::Trace()->Buffer().Trace(VoSystem::TraceLevel::Error, VO_CODE_LOCATION,
                                   "Cannot save %s: %s", Quoted(path).c_str(), reason.c_str());
  throw std::runtime_error("Cannot save the File! [" + path.string() + "]: " + reason);
}

// Copies an array that DCMTK found into the vector; an absent or empty element empties it.
template <class E, class D>
bool AssignArray(std::vector<E>& values, OFCondition const& status, D const* data,
                 unsigned long count)
{
  // A bad status, a null pointer or a zero count each clear the vector, so a failed get never
  // leaves values from an earlier call.
  if (status.bad() || data == nullptr || count == 0)
  {
    values.clear();
    return false;
  }
  // Each value is converted with static_cast, so a std::vector<char> receives DCMTK's Uint8 values
  // as char.
  values.resize(count);
  for (unsigned long i = 0; i < count; ++i)
  {
    values[i] = static_cast<E>(data[i]);
  }
  return true;
}

// DCMTK's finds and puts of one value type, called below with their default arguments: the
// first value, at the data set's own level, replacing an element already present.
template <class Found>
using FindValue = OFCondition (DcmItem::*)(DcmTagKey const&, Found&, unsigned long, OFBool);
template <class Found>
using FindArray = OFCondition (DcmItem::*)(DcmTagKey const&, Found const*&, unsigned long*, OFBool);
template <class Found>
using PutArray = OFCondition (DcmItem::*)(DcmTag const&, Found const*, unsigned long, OFBool);

// A single value is assigned only when DCMTK finds it.
template <class Found, class T>
bool GetValue(DcmItem& item, FindValue<Found> find, unsigned short group, unsigned short element,
              T& value)
{
  // The caller's variable is written only on success, so an absent tag keeps whatever default the
  // caller set.
  Found found = 0;
  // Position 0 and searchIntoSub OFFalse: the first value of the element, looked up only at the
  // item's own level.
  bool const ok = (item.*find)(DcmTagKey(group, element), found, 0, OFFalse).good();
  if (ok)
  {
    value = found;
  }
  return ok;
}

template <class Found, class E>
bool GetArray(DcmItem& item, FindArray<Found> find, unsigned short group, unsigned short element,
              std::vector<E>& values)
{
  Found const* data = nullptr;
  unsigned long count = 0;
  // Same lookup rules as GetValue: the whole array, at the item's top level only, with the count
  // returned by DCMTK.
  OFCondition const status = (item.*find)(DcmTagKey(group, element), data, &count, OFFalse);
  return AssignArray(values, status, data, count);
}

// Under SkipEmpty a count of 0 is a success that touches nothing.
template <class Found>
bool InsertArray(DcmItem& item, PutArray<Found> put, DcmTag const& tag, Found const* values,
                 unsigned long count, InsertPolicy policy)
{
  // replaceOld OFTrue replaces an element already at the tag; with a count of 0 and a policy other
  // than SkipEmpty the put is still made.
  return IsSkipped(count == 0, policy) || (item.*put)(tag, values, count, OFTrue).good();
}

}  // namespace

// Checks DCMTK's global dictionary, which the program must have loaded before the first default
// construction.
void DcmtkDataSet::Init()
{
  if (!dcmDataDict.isDictionaryLoaded())
  {
    throw std::runtime_error("No DICOM Dictionary Loaded. Verify DCMTK Dictionary!");
  }
}

DcmtkDataSet::DcmtkDataSet()
{
  boost::mutex::scoped_lock lock(ourMutex);
  boost::call_once(ourFlag, &DcmtkDataSet::Init);
  // A new DcmFileFormat starts with empty meta information and an empty data set.
  myFile.reset(new DcmFileFormat);
}

// Makes a deep copy through DcmFileFormat's copy constructor; it takes no lock and runs no
// dictionary check, since the source was already constructed.
DcmtkDataSet::DcmtkDataSet(DcmtkDataSet const& other)
    : DataSetInterface(other), myFile(new DcmFileFormat(*other.myFile))
{
}

DcmtkDataSet& DcmtkDataSet::operator=(DcmtkDataSet const& other)
{
  if (this != &other)
  {
    // The copy is built before reset runs, so if copying throws, this object keeps its old file;
    // only myFile is replaced.
    myFile.reset(new DcmFileFormat(*other.myFile));
  }
  return *this;
}

DcmtkDataSet::~DcmtkDataSet() = default;

DataSetInterface* DcmtkDataSet::Clone() const
{
  // The caller owns the returned object and must delete it.
  return new DcmtkDataSet(*this);
}

// Single numbers: one DCMTK put; the policy is not looked at.
bool DcmtkDataSet::Insert(unsigned short group, unsigned short element, short value,
                          InsertPolicy) const
{
  // The single-number inserts ignore the policy; the tag's VR comes from DCMTK's dictionary, and
  // the put replaces any element already present.
  return myFile->getDataset()->putAndInsertSint16(MakeTag(group, element), value).good();
}

bool DcmtkDataSet::Insert(unsigned short group, unsigned short element, unsigned short value,
                          InsertPolicy) const
{
  return myFile->getDataset()->putAndInsertUint16(MakeTag(group, element), value).good();
}

bool DcmtkDataSet::Insert(unsigned short group, unsigned short element, int value,
                          InsertPolicy) const
{
  return myFile->getDataset()->putAndInsertSint32(MakeTag(group, element), value).good();
}

bool DcmtkDataSet::Insert(unsigned short group, unsigned short element, unsigned int value,
                          InsertPolicy) const
{
  return myFile->getDataset()->putAndInsertUint32(MakeTag(group, element), value).good();
}

bool DcmtkDataSet::Insert(unsigned short group, unsigned short element, float value,
                          InsertPolicy) const
{
  return myFile->getDataset()->putAndInsertFloat32(MakeTag(group, element), value).good();
}

bool DcmtkDataSet::Insert(unsigned short group, unsigned short element, double value,
                          InsertPolicy) const
{
  return myFile->getDataset()->putAndInsertFloat64(MakeTag(group, element), value).good();
}

bool DcmtkDataSet::Insert(unsigned short group, unsigned short element, VRType vr, short value,
                          InsertPolicy) const
{
  // DCMTK picks the element class from the tag's VR, so a given VR that does not hold this number
  // type makes the put fail and the method return false.
  return myFile->getDataset()->putAndInsertSint16(MakeTag(group, element, vr), value).good();
}

bool DcmtkDataSet::Insert(unsigned short group, unsigned short element, VRType vr,
                          unsigned short value, InsertPolicy) const
{
  return myFile->getDataset()->putAndInsertUint16(MakeTag(group, element, vr), value).good();
}

bool DcmtkDataSet::Insert(unsigned short group, unsigned short element, VRType vr, int value,
                          InsertPolicy) const
{
  return myFile->getDataset()->putAndInsertSint32(MakeTag(group, element, vr), value).good();
}

bool DcmtkDataSet::Insert(unsigned short group, unsigned short element, VRType vr,
                          unsigned int value, InsertPolicy) const
{
  return myFile->getDataset()->putAndInsertUint32(MakeTag(group, element, vr), value).good();
}

bool DcmtkDataSet::Insert(unsigned short group, unsigned short element, VRType vr, float value,
                          InsertPolicy) const
{
  return myFile->getDataset()->putAndInsertFloat32(MakeTag(group, element, vr), value).good();
}

bool DcmtkDataSet::Insert(unsigned short group, unsigned short element, VRType vr, double value,
                          InsertPolicy) const
{
  return myFile->getDataset()->putAndInsertFloat64(MakeTag(group, element, vr), value).good();
}

// Arrays: a count of 0 under SkipEmpty is a success that touches nothing.
bool DcmtkDataSet::Insert(unsigned short group, unsigned short element, char const* values,
                          unsigned long count, InsertPolicy policy) const
{
  // The chars are passed on as bytes to the unsigned char overload, which stores them as a Uint8
  // array.
  return Insert(group, element, reinterpret_cast<unsigned char const*>(values), count, policy);
}

bool DcmtkDataSet::Insert(unsigned short group, unsigned short element, unsigned char const* values,
                          unsigned long count, InsertPolicy policy) const
{
  return InsertArray(*myFile->getDataset(), &DcmItem::putAndInsertUint8Array,
                     MakeTag(group, element), values, count, policy);
}

bool DcmtkDataSet::Insert(unsigned short group, unsigned short element, short const* values,
                          unsigned long count, InsertPolicy policy) const
{
  return InsertArray(*myFile->getDataset(), &DcmItem::putAndInsertSint16Array,
                     MakeTag(group, element), values, count, policy);
}

bool DcmtkDataSet::Insert(unsigned short group, unsigned short element,
                          unsigned short const* values, unsigned long count,
                          InsertPolicy policy) const
{
  return InsertArray(*myFile->getDataset(), &DcmItem::putAndInsertUint16Array,
                     MakeTag(group, element), values, count, policy);
}

bool DcmtkDataSet::Insert(unsigned short group, unsigned short element, float const* values,
                          unsigned long count, InsertPolicy policy) const
{
  // Floats bypass InsertArray because the element class must be chosen from the tag's VR; see
  // PutAndInsertFloatArray.
  return IsSkipped(count == 0, policy) ||
         PutAndInsertFloatArray(MakeTag(group, element), values, count);
}

bool DcmtkDataSet::Insert(unsigned short group, unsigned short element, VRType vr,
                          char const* values, unsigned long count, InsertPolicy policy) const
{
  return Insert(group, element, vr, reinterpret_cast<unsigned char const*>(values), count, policy);
}

bool DcmtkDataSet::Insert(unsigned short group, unsigned short element, VRType vr,
                          unsigned char const* values, unsigned long count,
                          InsertPolicy policy) const
{
  return InsertArray(*myFile->getDataset(), &DcmItem::putAndInsertUint8Array,
                     MakeTag(group, element, vr), values, count, policy);
}

bool DcmtkDataSet::Insert(unsigned short group, unsigned short element, VRType vr,
                          short const* values, unsigned long count, InsertPolicy policy) const
{
  return InsertArray(*myFile->getDataset(), &DcmItem::putAndInsertSint16Array,
                     MakeTag(group, element, vr), values, count, policy);
}

bool DcmtkDataSet::Insert(unsigned short group, unsigned short element, VRType vr,
                          unsigned short const* values, unsigned long count,
                          InsertPolicy policy) const
{
  return InsertArray(*myFile->getDataset(), &DcmItem::putAndInsertUint16Array,
                     MakeTag(group, element, vr), values, count, policy);
}

bool DcmtkDataSet::Insert(unsigned short group, unsigned short element, VRType vr,
                          float const* values, unsigned long count, InsertPolicy policy) const
{
  return IsSkipped(count == 0, policy) ||
         PutAndInsertFloatArray(MakeTag(group, element, vr), values, count);
}

bool DcmtkDataSet::PutAndInsertFloatArray(DcmTag const& tag, float const* values,
                                          unsigned long count) const
{
  DcmElement* element = nullptr;
  // A tag built without a VR has its dictionary VR here; any VR other than OF or FL returns false
  // before anything is allocated.
  switch (tag.getEVR())
  {
    case EVR_OF:
      element = new DcmOtherFloat(tag);
      break;
    case EVR_FL:
      element = new DcmFloatingPointSingle(tag);
      break;
    default:
      return false;
  }
  // insert is called with replaceOld OFTrue and checkInsertOrder OFFalse; on success the data set
  // owns the element, on failure it does not, so the element is deleted here.
  if (element->putFloat32Array(values, count).bad() ||
      myFile->getDataset()->insert(element, OFTrue, OFFalse).bad())
  {
    delete element;
    return false;
  }
  return true;
}

bool DcmtkDataSet::OnInsert(unsigned short group, unsigned short element, std::string const& value,
                            InsertPolicy policy) const
{
  // An empty string under SkipEmpty returns true and changes nothing; otherwise PutString replaces
  // the element.
  return IsSkipped(value.empty(), policy) ||
         PutString(*myFile->getDataset(), MakeTag(group, element), value);
}

bool DcmtkDataSet::OnInsert(unsigned short group, unsigned short element, VRType vr,
                            std::string const& value, InsertPolicy policy) const
{
  return IsSkipped(value.empty(), policy) ||
         PutString(*myFile->getDataset(), MakeTag(group, element, vr), value);
}

// Single values and strings are assigned only when DCMTK finds them.
bool DcmtkDataSet::Get(short& value, unsigned short group, unsigned short element) const
{
  return GetValue(*myFile->getDataset(), &DcmItem::findAndGetSint16, group, element, value);
}

bool DcmtkDataSet::Get(unsigned short& value, unsigned short group, unsigned short element) const
{
  return GetValue(*myFile->getDataset(), &DcmItem::findAndGetUint16, group, element, value);
}

bool DcmtkDataSet::Get(int& value, unsigned short group, unsigned short element) const
{
  return GetValue(*myFile->getDataset(), &DcmItem::findAndGetSint32, group, element, value);
}

bool DcmtkDataSet::Get(unsigned int& value, unsigned short group, unsigned short element) const
{
  return GetValue(*myFile->getDataset(), &DcmItem::findAndGetUint32, group, element, value);
}

bool DcmtkDataSet::Get(float& value, unsigned short group, unsigned short element) const
{
  return GetValue(*myFile->getDataset(), &DcmItem::findAndGetFloat32, group, element, value);
}

bool DcmtkDataSet::Get(double& value, unsigned short group, unsigned short element) const
{
  return GetValue(*myFile->getDataset(), &DcmItem::findAndGetFloat64, group, element, value);
}

bool DcmtkDataSet::Get(std::string& value, unsigned short group, unsigned short element) const
{
  OFString found;
  // All values of a multi-valued element come back in one string joined by backslashes, e.g.
  // 1\2\3.
  bool const ok =
      myFile->getDataset()->findAndGetOFStringArray(DcmTagKey(group, element), found).good();
  if (ok)
  {
    // Assigning with the length copies the exact bytes, including any embedded NUL characters.
    value.assign(found.c_str(), found.length());
  }
  return ok;
}

bool DcmtkDataSet::Get(std::vector<char>& values, unsigned short group,
                       unsigned short element) const
{
  // Reads the Uint8 array and converts each byte to char in AssignArray.
  return GetArray(*myFile->getDataset(), &DcmItem::findAndGetUint8Array, group, element, values);
}

bool DcmtkDataSet::Get(std::vector<unsigned char>& values, unsigned short group,
                       unsigned short element) const
{
  return GetArray(*myFile->getDataset(), &DcmItem::findAndGetUint8Array, group, element, values);
}

bool DcmtkDataSet::Get(std::vector<short>& values, unsigned short group,
                       unsigned short element) const
{
  return GetArray(*myFile->getDataset(), &DcmItem::findAndGetSint16Array, group, element, values);
}

bool DcmtkDataSet::Get(std::vector<unsigned short>& values, unsigned short group,
                       unsigned short element) const
{
  return GetArray(*myFile->getDataset(), &DcmItem::findAndGetUint16Array, group, element, values);
}

bool DcmtkDataSet::Get(std::vector<float>& values, unsigned short group,
                       unsigned short element) const
{
  return GetArray(*myFile->getDataset(), &DcmItem::findAndGetFloat32Array, group, element, values);
}

bool DcmtkDataSet::Remove(unsigned short group, unsigned short element) const
{
  OFCondition const status = myFile->getDataset()->findAndDeleteElement(DcmTagKey(group, element));
  // An absent tag counts as success, so removing twice returns true both times; only other DCMTK
  // errors return false.
  return status.good() || status == EC_TagNotFound;
}

unsigned long DcmtkDataSet::SequenceSize(unsigned short group, unsigned short element) const
{
  DcmSequenceOfItems* sequence = nullptr;
  // A missing sequence, or an element at the tag that is not a sequence, reports 0, the same as an
  // empty sequence.
  if (myFile->getDataset()
          ->findAndGetSequence(DcmTag(group, element, DcmVR(EVR_SQ)), sequence)
          .bad() ||
      sequence == nullptr)
  {
    return 0;
  }
  return sequence->card();
}

bool DcmtkDataSet::Insert(unsigned short sequenceGroup, unsigned short sequenceElement,
                          unsigned short group, unsigned short element, std::string const& value,
                          unsigned long item) const
{
  DcmItem* found = nullptr;
  // Creates the sequence and the item at that index when they are missing; the unsigned index is
  // cast to DCMTK's signed item number.
  if (myFile->getDataset()
          ->findOrCreateSequenceItem(DcmTag(sequenceGroup, sequenceElement, DcmVR(EVR_SQ)), found,
                                     static_cast<signed long>(item))
          .bad() ||
      found == nullptr)
  {
    return false;
  }
  DcmTag tag(group, element);
  // When the project's Dictionary does not know the tag, it gets LO so the text put has a text VR
  // to use.
  if (!Dictionary::Instance().Has(group, element))
  {
    tag.setVR(DcmVR(EVR_LO));
  }
  // Goes through PutString, so DS values are fitted inside sequence items too, and an element
  // already in the item is replaced.
  return PutString(*found, tag, value);
}

bool DcmtkDataSet::Get(std::string& value, unsigned short sequenceGroup,
                       unsigned short sequenceElement, unsigned short group, unsigned short element,
                       unsigned long item) const
{
  DcmItem* found = nullptr;
  // Unlike the sequence Insert, this does not create anything: a missing sequence or item returns
  // false and leaves value untouched.
  if (myFile->getDataset()
          ->findAndGetSequenceItem(DcmTag(sequenceGroup, sequenceElement, DcmVR(EVR_SQ)), found,
                                   static_cast<signed long>(item))
          .bad() ||
      found == nullptr)
  {
    return false;
  }
  OFString text;
  // Looks only at the item's own level; multi-valued text comes back joined by backslashes, as in
  // the top-level Get.
  if (found->findAndGetOFStringArray(DcmTagKey(group, element), text).bad())
  {
    return false;
  }
  value.assign(text.c_str(), text.length());
  return true;
}

void DcmtkDataSet::Save(boost::filesystem::path const& path) const
{
  // Values left in the file they were loaded from are read now: the file may be the target.
  myFile->loadAllDataIntoMemory();
  // Brings the meta header up to date for explicit VR little endian before writing, matching the
  // transfer syntax passed to write.
  myFile->validateMetaInfo(EXS_LittleEndianExplicit, EWM_updateMeta);
  // The target is touched only by Commit; a temporary that cannot be opened throws before any byte
  // is written.
  VoSystem::TemporarySiblingFile temporary(path);
  if (!temporary.IsOpen())
  {
    FailSave(path, temporary.Error().message());
  }
  SiblingFileConsumer consumer(temporary);
  SiblingFileStream stream(consumer);
  DcmWriteCache cache;
  // Resets DCMTK's transfer state so the whole file is written from the start; transferEnd runs
  // even after a failed write, ready for the next transfer.
  myFile->transferInit();
  OFCondition const status =
      myFile->write(stream, EXS_LittleEndianExplicit, EET_UndefinedLength, &cache, EGL_recalcGL,
                    EPD_noChange, 0, 0, 0, EWM_fileformat);
  myFile->transferEnd();
  // The consumer's failure is checked before DCMTK's status, because the system's reason in
  // Error() says more than the stream error DCMTK reports for it.
  if (consumer.Failed())
  {
    FailSave(path, temporary.Error().message());
  }
  if (status.bad())
  {
    FailSave(path, status.text());
  }
  // Only a committed temporary replaces the target; each earlier failure throws before this line
  // is reached.
  if (!temporary.Commit())
  {
    FailSave(path, temporary.Error().message());
  }
}

void DcmtkDataSet::Load(boost::filesystem::path const& path) const
{
  // Read into a new file object, so that a failed load leaves the content as it was instead
  // of half a file.
  boost::scoped_ptr<DcmFileFormat> loaded(new DcmFileFormat);
  OFCondition const status =
      loaded->loadFile(path.string().c_str(), EXS_Unknown, EGL_noChange, 4096, ERM_autoDetect);
  if (status.bad())
  {
    DataSet::Trace()->Buffer().Trace(VoSystem::TraceLevel::Error, VO_CODE_LOCATION,
                                     "Cannot read %s: %s", Quoted(path).c_str(), status.text());
    throw std::runtime_error("Could not read Dicom file [" + Quoted(path) + "]");
  }
  // After the swap the previous file object is owned by loaded and is deleted when it goes out of
  // scope.
  myFile.swap(loaded);
}

bool DcmtkDataSet::Store(Network& network) const
{
  // Updates the meta header as Save does, but sends only the data set and returns the network's
  // result without throwing.
  myFile->validateMetaInfo(EXS_LittleEndianExplicit, EWM_updateMeta);
  return network.Send(*myFile->getDataset());
}

}  // namespace VoDicom
