/*
 * Holds one reconstruction's named parameters in a single ParamCollection, and every add, update,
 * erase and read looks its entry up by a ParamKey built from the parameter's name. Instances are
 * made only through Create, which wraps them in a shared pointer; Create(path) then merges in an
 * XML file. Controls can share parameter objects: CreateNewPopulatedFromMe and Add(collection)
 * insert the same shared pointers, so a value changed in place through one control is seen through
 * the other.
 */
#include "Control/ProcessingControl.h"

namespace VoRecon
{
namespace Control
{

ProcessingControl::ProcessingControl() : myParams() {}

ProcessingControl::~ProcessingControl() = default;

boost::shared_ptr<ProcessingControl> ProcessingControl::Create()
{
  return boost::shared_ptr<ProcessingControl>(new ProcessingControl());
}

boost::shared_ptr<ProcessingControl> ProcessingControl::Create(boost::filesystem::path const& path)
{
  boost::shared_ptr<ProcessingControl> const control = Create();
  control->LoadFromXml(path);
  return control;
}

boost::shared_ptr<ProcessingControl> ProcessingControl::CreateNewPopulatedFromMe() const
{
  boost::shared_ptr<ProcessingControl> const control = Create();
  // The new control gets this control's shared pointers, not copies, so both point at the same
  // parameter objects.
  control->Add(myParams);
  return control;
}

void ProcessingControl::Add(boost::shared_ptr<Param> const& param)
{
  // A null parameter is refused by the collection, with the key of the empty name.
  myParams.Add(ParamKey(param ? param->Name() : std::string()), param);
}

void ProcessingControl::Add(ParamCollection const& collection)
{
  // insert keeps an entry already present: the control's own parameter stays.
  for (ParamCollection::Map::value_type const& entry : collection.myMap)
  {
    myParams.myMap.insert(entry);
  }
}

void ProcessingControl::Merge(ProcessingControl const& other)
{
  myParams.Combine(other.myParams);
}

void ProcessingControl::Update(boost::shared_ptr<Param const> const& param)
{
  // The stored parameter object changes in place, so every control that shares it sees the new
  // value.
  myParams.Get(ParamKey(param->Name()))->Value(param);
}

void ProcessingControl::Update(ParamCollection const& collection)
{
  for (ParamCollection::Map::value_type const& entry : collection.myMap)
  {
    // Looks the parameter up in the given collection, then updates this control's entry of the
    // same name, so every name in the collection must already be stored here.
    Update(boost::shared_ptr<Param const>(collection.Get(entry.first)));
  }
}

void ProcessingControl::Erase(std::string const& name)
{
  // Erasing by key removes nothing when the name is absent.
  myParams.myMap.erase(ParamKey(name));
}

boost::shared_ptr<Param const> ProcessingControl::Get(std::string const& name) const
{
  return myParams.Get(ParamKey(name));
}

}  // namespace Control
}  // namespace VoRecon
