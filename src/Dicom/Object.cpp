/*
 * Keeps a DICOM data set in step with one instance's chain of entities. Flush writes the chain
 * into the data set, in full the first time and afterwards only what is dirty. Save and Store ask
 * WriteRefusal, flush, then write the file or send it, and arm a new SOP instance UID for the next
 * flush.
 */
#include "Dicom/Object.h"

#include <stdexcept>

#include <boost/filesystem/operations.hpp>
#include <boost/make_shared.hpp>

#include "Dicom/UIDManager.h"

namespace VoDicom
{

namespace
{

// The entities of the chain in flush order.
template <class Action>
void ForEachEntity(VoDicom::Instance const& instance, Action action)
{
  // Walks up from the instance, dereferencing each pointer of the chain without a check.
  VoDicom::Series const& series = *instance.Series();
  VoDicom::Study const& study = *series.Study();
  action(*study.Patient());
  action(study);
  action(*series.FrameOfReference());
  action(*series.Equipment());
  action(series);
  action(instance);
}

}  // namespace

Object::Object(boost::shared_ptr<VoDicom::Series> const& series, std::string const& sopClassUid)
    : myInstance(series, sopClassUid), myWrittenOnce(false), myNewUid(false)
{
}

// The data set already holds the file's values, so later flushes write only dirty modules; the
// first flush gives the copy a new SOP instance UID instead of the file's.
Object::Object(boost::filesystem::path const& path) : myWrittenOnce(true), myNewUid(true)
{
  myDataSet.Load(path);
  ForEachEntity(myInstance, [this](Entity const& entity) { entity.Read(myDataSet); });
  VoDicom::Series const& series = *myInstance.Series();
  VoDicom::StudyModule const& study = *series.Study()->StudyModule();
  VoDicom::SeriesModule const& seriesModule = *series.SeriesModule();
  UIDManager& manager = UIDManager::Instance();
  manager.StudyUID(study.studyNumber, study.studyInstanceUid);
  manager.SeriesUID(study.studyNumber, seriesModule.seriesNumber, seriesModule.seriesInstanceUid);
}

Object::~Object() = default;

void Object::Flush()
{
  // Reset before writing, so that the instance's write carries the new UID.
  if (myNewUid)
  {
    myInstance.ResetUID();
    myNewUid = false;
  }
  if (myWrittenOnce)
  {
    ForEachEntity(myInstance, [this](Entity const& entity) { entity.WriteDirty(myDataSet); });
    return;
  }
  ForEachEntity(myInstance, [this](Entity const& entity) { entity.Write(myDataSet); });
  myWrittenOnce = true;
}

void Object::Save(boost::filesystem::path const& path)
{
  std::string const refusal = WriteRefusal();
  if (!refusal.empty())
  {
    throw std::runtime_error("Cannot save the File! [" + path.string() + "]: " + refusal);
  }
  Flush();
  boost::filesystem::path const parent = path.parent_path();
  // create_directory makes one level only and throws when the grandparent is missing too.
  if (!parent.empty() && !boost::filesystem::exists(parent))
  {
    boost::filesystem::create_directory(parent);
  }
  myDataSet.Save(path);
  // A second Save, for example to another path, then writes under a new UID.
  myNewUid = true;
}

bool Object::Store(Network& network)
{
  std::string const refusal = WriteRefusal();
  if (!refusal.empty())
  {
    throw std::runtime_error("Cannot send the object: " + refusal);
  }
  Flush();
  bool const stored = myDataSet.Store(network);
  myNewUid = true;
  return stored;
}

bool Object::Store(boost::shared_ptr<Network> const& network)
{
  // An empty pointer skips the refusal check and the flush.
  return network ? Store(*network) : false;
}

std::string Object::WriteRefusal() const
{
  return std::string();
}

std::size_t Object::AddModule(boost::shared_ptr<Module> const& module, ModuleUsage usage)
{
  myWrittenOnce = false;
  return myInstance.AddModule(module, usage);
}

std::size_t Object::AddAndReadModule(boost::shared_ptr<Module> const& module, ModuleUsage usage)
{
  // The module takes its values from the data set, so no full rewrite is forced as in AddModule.
  module->ReadModule(myDataSet);
  return myInstance.AddModule(module, usage);
}

}  // namespace VoDicom
