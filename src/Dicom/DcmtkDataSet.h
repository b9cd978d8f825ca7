// The data set implementation over DCMTK: one DICOM file (meta information and data set) in
// a DcmFileFormat, its typed inserts and gets mapped onto DcmItem's put and find operations.
#pragma once

#include <boost/scoped_ptr.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/once.hpp>

#include "Dicom/DataSetInterface.h"

class DcmFileFormat;
class DcmTag;

namespace VoDicom
{

// Every put replaces an element already present at the tag; every find looks in the top
// level only. A text put at a DS element (in a sequence item too) keeps each value within the
// 16 characters of its VR (FitDecimalString). Copies are deep.
class DcmtkDataSet : public DataSetInterface
{
public:
  // The first construction in the process checks that a data dictionary is loaded and
  // throws std::runtime_error when none is.
  DcmtkDataSet();
  DcmtkDataSet(DcmtkDataSet const& other);
  DcmtkDataSet& operator=(DcmtkDataSet const& other);
  ~DcmtkDataSet() override;

  // The dictionary check; throws when DCMTK has no dictionary loaded.
  static void Init();

  DataSetInterface* Clone() const override;

  using DataSetInterface::Insert;

  bool Insert(unsigned short group, unsigned short element, short value,
              InsertPolicy policy) const override;
  bool Insert(unsigned short group, unsigned short element, unsigned short value,
              InsertPolicy policy) const override;
  bool Insert(unsigned short group, unsigned short element, int value,
              InsertPolicy policy) const override;
  bool Insert(unsigned short group, unsigned short element, unsigned int value,
              InsertPolicy policy) const override;
  bool Insert(unsigned short group, unsigned short element, float value,
              InsertPolicy policy) const override;
  bool Insert(unsigned short group, unsigned short element, double value,
              InsertPolicy policy) const override;

  bool Insert(unsigned short group, unsigned short element, char const* values, unsigned long count,
              InsertPolicy policy) const override;
  bool Insert(unsigned short group, unsigned short element, unsigned char const* values,
              unsigned long count, InsertPolicy policy) const override;
  bool Insert(unsigned short group, unsigned short element, short const* values,
              unsigned long count, InsertPolicy policy) const override;
  bool Insert(unsigned short group, unsigned short element, unsigned short const* values,
              unsigned long count, InsertPolicy policy) const override;
  bool Insert(unsigned short group, unsigned short element, float const* values,
              unsigned long count, InsertPolicy policy) const override;

  bool Insert(unsigned short group, unsigned short element, VRType vr, short value,
              InsertPolicy policy) const override;
  bool Insert(unsigned short group, unsigned short element, VRType vr, unsigned short value,
              InsertPolicy policy) const override;
  bool Insert(unsigned short group, unsigned short element, VRType vr, int value,
              InsertPolicy policy) const override;
  bool Insert(unsigned short group, unsigned short element, VRType vr, unsigned int value,
              InsertPolicy policy) const override;
  bool Insert(unsigned short group, unsigned short element, VRType vr, float value,
              InsertPolicy policy) const override;
  bool Insert(unsigned short group, unsigned short element, VRType vr, double value,
              InsertPolicy policy) const override;

  bool Insert(unsigned short group, unsigned short element, VRType vr, char const* values,
              unsigned long count, InsertPolicy policy) const override;
  bool Insert(unsigned short group, unsigned short element, VRType vr, unsigned char const* values,
              unsigned long count, InsertPolicy policy) const override;
  bool Insert(unsigned short group, unsigned short element, VRType vr, short const* values,
              unsigned long count, InsertPolicy policy) const override;
  bool Insert(unsigned short group, unsigned short element, VRType vr, unsigned short const* values,
              unsigned long count, InsertPolicy policy) const override;
  bool Insert(unsigned short group, unsigned short element, VRType vr, float const* values,
              unsigned long count, InsertPolicy policy) const override;

  bool Get(short& value, unsigned short group, unsigned short element) const override;
  bool Get(unsigned short& value, unsigned short group, unsigned short element) const override;
  bool Get(int& value, unsigned short group, unsigned short element) const override;
  bool Get(unsigned int& value, unsigned short group, unsigned short element) const override;
  bool Get(float& value, unsigned short group, unsigned short element) const override;
  bool Get(double& value, unsigned short group, unsigned short element) const override;
  bool Get(std::string& value, unsigned short group, unsigned short element) const override;
  bool Get(std::vector<char>& values, unsigned short group, unsigned short element) const override;
  bool Get(std::vector<unsigned char>& values, unsigned short group,
           unsigned short element) const override;
  bool Get(std::vector<short>& values, unsigned short group, unsigned short element) const override;
  bool Get(std::vector<unsigned short>& values, unsigned short group,
           unsigned short element) const override;
  bool Get(std::vector<float>& values, unsigned short group, unsigned short element) const override;

  bool Remove(unsigned short group, unsigned short element) const override;
  unsigned long SequenceSize(unsigned short group, unsigned short element) const override;
  bool Insert(unsigned short sequenceGroup, unsigned short sequenceElement, unsigned short group,
              unsigned short element, std::string const& value, unsigned long item) const override;
  bool Get(std::string& value, unsigned short sequenceGroup, unsigned short sequenceElement,
           unsigned short group, unsigned short element, unsigned long item) const override;

  // A DICOM Part 10 file in explicit VR little endian, written into a temporary sibling file
  // and renamed over the target once complete, so that a failed save leaves the previous file
  // or none. Throws std::runtime_error "Cannot save the File! [<path>]: <reason>", the reason
  // being the system's (a full disk, a missing directory) or DCMTK's.
  void Save(boost::filesystem::path const& path) const override;
  // Replaces the content. Throws std::runtime_error "Could not read Dicom file [<quoted
  // path>]" and keeps the content as it was.
  void Load(boost::filesystem::path const& path) const override;
  bool Store(Network& network) const override;

  bool OnInsert(unsigned short group, unsigned short element, std::string const& value,
                InsertPolicy policy) const override;
  bool OnInsert(unsigned short group, unsigned short element, VRType vr, std::string const& value,
                InsertPolicy policy) const override;

  // A new FL or OF element holding the floats, inserted in place of one already present;
  // false and nothing inserted for a tag of any other VR.
  bool PutAndInsertFloatArray(DcmTag const& tag, float const* values, unsigned long count) const;

private:
  // Every operation of the interface is const, the data set being held through a pointer;
  // Load replaces the file object as a whole.
  mutable boost::scoped_ptr<DcmFileFormat> myFile;

  static boost::mutex ourMutex;
  static boost::once_flag ourFlag;
};

}  // namespace VoDicom
