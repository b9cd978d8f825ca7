// The parameter store of one reconstruction: named, typed parameters that a control source
// fills and every step reads by name. Lives in a shared pointer; parameters are shared,
// never copied, between controls.
#pragma once

#include <string>

#include <boost/enable_shared_from_this.hpp>
#include <boost/filesystem/path.hpp>
#include <boost/noncopyable.hpp>
#include <boost/serialization/access.hpp>
#include <boost/serialization/export.hpp>
#include <boost/shared_ptr.hpp>

#include "Control/Param.h"
#include "Control/ParamCollection.h"
#include "Control/ParamKey.h"
#include "System/Serialization/PendingLoads.h"

namespace VoRecon
{
namespace Control
{

class ProcessingControl : private boost::noncopyable,
                          public boost::enable_shared_from_this<ProcessingControl>
{
public:
  // An empty control; use Create, which puts it in a shared pointer.
  ProcessingControl();
  virtual ~ProcessingControl();

  static boost::shared_ptr<ProcessingControl> Create();
  // Create, then LoadFromXml(path).
  static boost::shared_ptr<ProcessingControl> Create(boost::filesystem::path const& path);

  // A new control holding this control's parameter objects (not copies).
  boost::shared_ptr<ProcessingControl> CreateNewPopulatedFromMe() const;

  // Adds under the parameter's own name; an empty or present name throws.
  void Add(boost::shared_ptr<Param> const& param);
  // Adds the entries whose names are absent here; present ones stay.
  void Add(ParamCollection const& collection);
  // Takes every entry of other, replacing present ones.
  void Merge(ProcessingControl const& other);

  // The stored parameter of param's name now holds param itself (code 66).
  void Update(boost::shared_ptr<Param const> const& param);
  void Update(ParamCollection const& collection);
  // Replaces the value of a stored parameter in place, with the code of T.
  template <class T>
  void Update(std::string const& name, T const& value)
  {
    myParams.Get(ParamKey(name))->Value<T>(value);
  }

  // Removes the parameter of that name, if any.
  void Erase(std::string const& name);

  boost::shared_ptr<Param const> Get(std::string const& name) const;

  // Converting read (ValueAs) and exact read (ValueAsStrict) of a parameter by name.
  template <class T>
  T Value(std::string const& name) const
  {
    return myParams.Get(ParamKey(name))->ValueAs<T>();
  }
  template <class T>
  T const& ValueStrict(std::string const& name) const
  {
    return myParams.Get(ParamKey(name))->ValueAsStrict<T>();
  }

  // The collection itself: control sources change stored parameters in place through it.
  ParamCollection const& Collection() const { return myParams; }

  // Merges the control stored in the XML file into this one; a file that cannot be opened
  // is traced and changes nothing.
  void LoadFromXml(boost::filesystem::path const& path);
  // Writes the control as an XML file; a failed write leaves the previous file in place.
  void SaveAsXml(boost::filesystem::path const& path) const;

  // "ProcessingControlParams": the collection. Compiled in ControlArchive.cpp.
  template <class Archive>
  void serialize(Archive& archive, unsigned int version);

private:
  friend class boost::serialization::access;

  ParamCollection myParams;
};

// Read through pointers, nested in parameters and in storage descriptions.
VO_OWN_LOAD_ENDS_ON_FAILURE(ProcessingControl)

typedef boost::shared_ptr<ProcessingControl const> ConstProcessingControlPointer;
typedef boost::shared_ptr<ProcessingControl> ProcessingControlPointer;

// Makes sure the archive registrations of the store and of its value kinds are linked into
// the program. Returns true.
bool RegisterProcessingControlSerialization();

}  // namespace Control
}  // namespace VoRecon

BOOST_CLASS_EXPORT_KEY2(VoRecon::Control::ProcessingControl, "VoRecon::Control::ProcessingControl")
