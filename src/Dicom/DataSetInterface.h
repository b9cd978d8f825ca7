// The abstract data set behind VoDicom::DataSet: typed inserts and gets, sequences, files and
// sending, and the value rules every string insert passes before it reaches the
// implementation.
#pragma once

#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "Dicom/VRType.h"

namespace VoDicom
{

class Network;

// Every insert and get returns true for success; a failure records nothing here (DataSet
// traces failed inserts). Without a VRType the VR comes from the data dictionary.
class DataSetInterface
{
public:
  // "NOT DIAGNOSTIC:" put in front of a series description, "RM" into a scanning sequence.
  static std::string const NonDiagnosticText;
  static std::string const ResearchQualificationText;

  virtual ~DataSetInterface();

  // A deep copy, owned by the caller.
  virtual DataSetInterface* Clone() const = 0;

  virtual bool Insert(unsigned short group, unsigned short element, short value,
                      InsertPolicy policy) const = 0;
  virtual bool Insert(unsigned short group, unsigned short element, unsigned short value,
                      InsertPolicy policy) const = 0;
  virtual bool Insert(unsigned short group, unsigned short element, int value,
                      InsertPolicy policy) const = 0;
  virtual bool Insert(unsigned short group, unsigned short element, unsigned int value,
                      InsertPolicy policy) const = 0;
  virtual bool Insert(unsigned short group, unsigned short element, float value,
                      InsertPolicy policy) const = 0;
  virtual bool Insert(unsigned short group, unsigned short element, double value,
                      InsertPolicy policy) const = 0;

  virtual bool Insert(unsigned short group, unsigned short element, char const* values,
                      unsigned long count, InsertPolicy policy) const = 0;
  virtual bool Insert(unsigned short group, unsigned short element, unsigned char const* values,
                      unsigned long count, InsertPolicy policy) const = 0;
  virtual bool Insert(unsigned short group, unsigned short element, short const* values,
                      unsigned long count, InsertPolicy policy) const = 0;
  virtual bool Insert(unsigned short group, unsigned short element, unsigned short const* values,
                      unsigned long count, InsertPolicy policy) const = 0;
  virtual bool Insert(unsigned short group, unsigned short element, float const* values,
                      unsigned long count, InsertPolicy policy) const = 0;

  virtual bool Insert(unsigned short group, unsigned short element, VRType vr, short value,
                      InsertPolicy policy) const = 0;
  virtual bool Insert(unsigned short group, unsigned short element, VRType vr, unsigned short value,
                      InsertPolicy policy) const = 0;
  virtual bool Insert(unsigned short group, unsigned short element, VRType vr, int value,
                      InsertPolicy policy) const = 0;
  virtual bool Insert(unsigned short group, unsigned short element, VRType vr, unsigned int value,
                      InsertPolicy policy) const = 0;
  virtual bool Insert(unsigned short group, unsigned short element, VRType vr, float value,
                      InsertPolicy policy) const = 0;
  virtual bool Insert(unsigned short group, unsigned short element, VRType vr, double value,
                      InsertPolicy policy) const = 0;

  virtual bool Insert(unsigned short group, unsigned short element, VRType vr, char const* values,
                      unsigned long count, InsertPolicy policy) const = 0;
  virtual bool Insert(unsigned short group, unsigned short element, VRType vr,
                      unsigned char const* values, unsigned long count,
                      InsertPolicy policy) const = 0;
  virtual bool Insert(unsigned short group, unsigned short element, VRType vr, short const* values,
                      unsigned long count, InsertPolicy policy) const = 0;
  virtual bool Insert(unsigned short group, unsigned short element, VRType vr,
                      unsigned short const* values, unsigned long count,
                      InsertPolicy policy) const = 0;
  virtual bool Insert(unsigned short group, unsigned short element, VRType vr, float const* values,
                      unsigned long count, InsertPolicy policy) const = 0;

  // A failed get leaves a scalar or string unchanged and empties a vector.
  virtual bool Get(short& value, unsigned short group, unsigned short element) const = 0;
  virtual bool Get(unsigned short& value, unsigned short group, unsigned short element) const = 0;
  virtual bool Get(int& value, unsigned short group, unsigned short element) const = 0;
  virtual bool Get(unsigned int& value, unsigned short group, unsigned short element) const = 0;
  virtual bool Get(float& value, unsigned short group, unsigned short element) const = 0;
  virtual bool Get(double& value, unsigned short group, unsigned short element) const = 0;
  // All values of the element joined by backslashes.
  virtual bool Get(std::string& value, unsigned short group, unsigned short element) const = 0;
  virtual bool Get(std::vector<char>& values, unsigned short group,
                   unsigned short element) const = 0;
  virtual bool Get(std::vector<unsigned char>& values, unsigned short group,
                   unsigned short element) const = 0;
  virtual bool Get(std::vector<short>& values, unsigned short group,
                   unsigned short element) const = 0;
  virtual bool Get(std::vector<unsigned short>& values, unsigned short group,
                   unsigned short element) const = 0;
  virtual bool Get(std::vector<float>& values, unsigned short group,
                   unsigned short element) const = 0;

  // Takes the element out of the top level of the data set; true when none is left there.
  virtual bool Remove(unsigned short group, unsigned short element) const = 0;

  // The number of items of a sequence; 0 when there is none.
  virtual unsigned long SequenceSize(unsigned short group, unsigned short element) const = 0;
  // A string into item `item` (from 0) of a sequence, made with its items when missing.
  virtual bool Insert(unsigned short sequenceGroup, unsigned short sequenceElement,
                      unsigned short group, unsigned short element, std::string const& value,
                      unsigned long item) const = 0;
  virtual bool Get(std::string& value, unsigned short sequenceGroup, unsigned short sequenceElement,
                   unsigned short group, unsigned short element, unsigned long item) const = 0;

  // Whole files: failures throw std::runtime_error.
  virtual void Save(boost::filesystem::path const& path) const = 0;
  virtual void Load(boost::filesystem::path const& path) const = 0;
  virtual bool Store(Network& network) const = 0;

  // Put a string that has passed the value rules.
  virtual bool OnInsert(unsigned short group, unsigned short element, std::string const& value,
                        InsertPolicy policy) const = 0;
  virtual bool OnInsert(unsigned short group, unsigned short element, VRType vr,
                        std::string const& value, InsertPolicy policy) const = 0;

  // The only string inserts: the value rules, then the UID dependencies, then OnInsert.
  bool Insert(unsigned short group, unsigned short element, std::string const& value,
              InsertPolicy policy) const;
  bool Insert(unsigned short group, unsigned short element, VRType vr, std::string const& value,
              InsertPolicy policy) const;

  // The value after the rules: a series description is marked not diagnostic (and cut to the
  // 64 characters of its VR), a scanning sequence as research mode; every other tag keeps its
  // value.
  static std::string UpdateValue(unsigned short group, unsigned short element,
                                 std::string const& value);

  // A study ID or series number refreshes the study and series UIDs from the UID manager
  // when the other of the two is already present.
  void UpdateDependencies(unsigned short group, unsigned short element,
                          std::string const& value) const;
  void OnStudyUpdate(int study) const;
  void OnSeriesUpdate(int series) const;

private:
  void InsertIdentifiers(int study, int series) const;
};

}  // namespace VoDicom
