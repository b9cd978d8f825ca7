/*
 * Keeps an entity's modules and their usages as two parallel lists. It runs each module's read,
 * write or dirty write over a data set in append order. Copying calls Clone on each module instead
 * of sharing the pointers.
 */
#include "Dicom/Entity.h"

namespace VoDicom
{

Entity::Entity() = default;

Entity::Entity(Entity const& other) : myUsages(other.myUsages)
{
  myModules.reserve(other.myModules.size());
  for (boost::shared_ptr<Module> const& module : other.myModules)
  {
    myModules.push_back(module->Clone());
  }
}

Entity& Entity::operator=(Entity const& other)
{
  if (this != &other)
  {
    myUsages = other.myUsages;
    // Resizing and then overwriting every slot drops the extra modules of a longer target list.
    myModules.resize(other.myModules.size());
    for (std::size_t i = 0; i < other.myModules.size(); ++i)
    {
      myModules[i] = other.myModules[i]->Clone();
    }
  }
  return *this;
}

Entity::~Entity() = default;

void Entity::Read(DataSet const& dataSet) const
{
  for (boost::shared_ptr<Module> const& module : myModules)
  {
    module->ReadModule(dataSet);
  }
}

void Entity::Write(DataSet const& dataSet) const
{
  for (boost::shared_ptr<Module> const& module : myModules)
  {
    module->WriteModule(dataSet);
  }
}

void Entity::WriteDirty(DataSet const& dataSet) const
{
  for (boost::shared_ptr<Module> const& module : myModules)
  {
    if (module->IsDirty())
    {
      module->WriteModule(dataSet);
    }
  }
}

std::size_t Entity::Append(boost::shared_ptr<Module> const& module, ModuleUsage usage)
{
  myModules.push_back(module);
  myUsages.push_back(usage);
  // Both lists grow together here, so the returned index addresses the module and its usage alike.
  return myModules.size() - 1;
}

}  // namespace VoDicom
