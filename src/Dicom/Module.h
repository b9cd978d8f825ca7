// The base of every module (one group of DICOM attributes kept as typed fields), the usage
// kept beside it, and the macro that declares a module field with its getter and setter.
#pragma once

#include <boost/shared_ptr.hpp>

namespace VoDicom
{

class DataSet;

// Recorded and copied with its module; nothing reads it back.
enum class ModuleUsage : int
{
  Mandatory = 5983,
  UserOptional = 9534
};

// A module is dirty while it holds values that have not been written into a data set: from
// construction and every setter until it is written or read.
class Module
{
public:
  Module();
  // Takes the dirty flag of the source.
  Module(Module const& other) = default;
  Module& operator=(Module const& other) = default;
  virtual ~Module();

  // A new module of the same class, copy-constructed from this one.
  virtual boost::shared_ptr<Module> Clone() const = 0;
  // Inserts the module's elements into the data set.
  virtual void Write(DataSet const& dataSet) const = 0;
  // Sets the module's fields from the data set.
  virtual void Read(DataSet const& dataSet) = 0;

  // Write, then clean.
  void WriteModule(DataSet const& dataSet);
  // Read, then clean.
  void ReadModule(DataSet const& dataSet);

  bool IsDirty() const { return myDirty; }
  void SetDirty() { myDirty = true; }

private:
  bool myDirty;
};

}  // namespace VoDicom

// Declares a public module field under the name its attribute gives it (value-initialized:
// numbers 0, flags false, texts empty), a getter of the same name in capitals and a setter
// that stores the value and marks the module dirty:
//   VO_DICOM_FIELD(std::string, patientName, PatientName)
// gives patientName, PatientName() and SetPatientName(value).
#define VO_DICOM_FIELD(Type, field, Name) \
public:                                   \
  Type field{};                           \
  Type const& Name() const                \
  {                                       \
    return field;                         \
  }                                       \
  void Set##Name(Type const& value)       \
  {                                       \
    field = value;                        \
    SetDirty();                           \
  }
