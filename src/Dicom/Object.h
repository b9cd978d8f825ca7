// One DICOM SOP instance: its instance entity (and through it the whole chain of entities)
// and the data set into which it flushes its modules, saves, loads and sends.
#pragma once

#include <cstddef>
#include <string>

#include <boost/filesystem/path.hpp>
#include <boost/shared_ptr.hpp>

#include "Dicom/DataSet.h"
#include "Dicom/Entities.h"

namespace VoDicom
{

class Network;

// Writes every module of the chain the first time it flushes and afterwards only the dirty
// ones, in the order patient, study, frame of reference, equipment, series, instance, so the
// instance's modules have the last word. Each save or store gives the next flush a new SOP
// instance UID.
class Object
{
public:
  Object(boost::shared_ptr<VoDicom::Series> const& series, std::string const& sopClassUid);
  // Loads a DICOM file: the default chain reads its values from it and the file's study and
  // series UIDs are registered with the UID manager. Throws std::runtime_error when the file
  // cannot be read.
  explicit Object(boost::filesystem::path const& path);
  Object(Object const& other) = default;
  Object& operator=(Object const& other) = default;
  virtual ~Object();

  // Writes pending module values into the data set.
  void Flush();
  // Flushes, creates a missing parent directory (one level) and writes the file. An object
  // that its SOP class cannot hold is refused first with std::runtime_error "Cannot save the
  // File! [<path>]: <reason>", and nothing is flushed or written.
  void Save(boost::filesystem::path const& path);
  // Flushes and sends the data set to the peer; an empty pointer gives false and does nothing.
  // An object that its SOP class cannot hold is refused with std::runtime_error.
  bool Store(Network& network);
  bool Store(boost::shared_ptr<Network> const& network);

  // Appends a module to the instance; the next flush writes every module again.
  std::size_t AddModule(boost::shared_ptr<Module> const& module, ModuleUsage usage);
  // Lets the module read the data set, then appends it; no full rewrite follows.
  std::size_t AddAndReadModule(boost::shared_ptr<Module> const& module, ModuleUsage usage);

  // Flushes, then inserts one value, which overrides what a module wrote for the element
  // until that module is written again.
  template <VRType VR, class T>
  void Insert(unsigned short group, unsigned short element, T const& value, InsertPolicy policy)
  {
    Flush();
    myDataSet.Insert<VR, T>(group, element, value, policy);
  }

  VoDicom::DataSet const& DataSet() const { return myDataSet; }
  VoDicom::Instance const& Instance() const { return myInstance; }

protected:
  // Why the object cannot be written as an instance of its SOP class; empty when it can.
  virtual std::string WriteRefusal() const;

private:
  VoDicom::DataSet myDataSet;
  VoDicom::Instance myInstance;
  bool myWrittenOnce;
  bool myNewUid;
};

}  // namespace VoDicom
