// The base of the information entities: a list of modules, each with its usage, that the
// entity writes into and reads from a data set in list order.
#pragma once

#include <cstddef>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "Dicom/Module.h"

namespace VoDicom
{

// The module list and the usage list run in parallel. Copies are deep: every module is
// cloned.
class Entity
{
public:
  Entity();
  Entity(Entity const& other);
  Entity& operator=(Entity const& other);
  virtual ~Entity();

  // ReadModule on every module, in list order.
  void Read(DataSet const& dataSet) const;
  // WriteModule on every module, in list order.
  void Write(DataSet const& dataSet) const;
  // WriteModule on every dirty module, in list order.
  void WriteDirty(DataSet const& dataSet) const;

  std::vector<boost::shared_ptr<Module>> const& Modules() const { return myModules; }
  std::vector<ModuleUsage> const& Usages() const { return myUsages; }

protected:
  // Appends a module with its usage; returns its index.
  std::size_t Append(boost::shared_ptr<Module> const& module, ModuleUsage usage);

  std::vector<boost::shared_ptr<Module>> myModules;
  std::vector<ModuleUsage> myUsages;
};

}  // namespace VoDicom
