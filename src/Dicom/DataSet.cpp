/*
 * Forwards each DataSet call to its own DataSetInterface, a DcmtkDataSet that starts empty, and
 * records failed removals and inserts as Error entries in the "DICOM" trace. Copying and
 * assignment clone the other object's implementation, so two data sets never share one. Each
 * instance keeps its own reference to the trace, which Trace() creates once for the whole process.
 */
#include "Dicom/DataSet.h"

#include <atomic>

#include "Dicom/DcmtkDataSet.h"
#include "System/Threading/Singleton.h"
#include "System/Trace/Trace.h"

namespace VoDicom
{

DataSet::DataSet() : myImpl(new DcmtkDataSet), myTrace(Trace()) {}

DataSet::DataSet(DataSet const& other) : myImpl(other.myImpl->Clone()), myTrace(Trace()) {}

DataSet& DataSet::operator=(DataSet const& other)
{
  if (this != &other)
  {
    // The clone goes into a temporary before the swap, so if Clone throws, this object keeps its
    // old implementation; the old one is deleted when copy leaves scope.
    boost::scoped_ptr<DataSetInterface> copy(other.myImpl->Clone());
    myImpl.swap(copy);
    myTrace = Trace();
  }
  return *this;
}

DataSet::~DataSet() = default;

boost::shared_ptr<VoSystem::Trace> const& DataSet::Trace()
{
  // The handle and the atomic hint are function-local statics, and CreateSingletonOnce uses them
  // to build the trace only once, however many data sets ask for it.
  static boost::shared_ptr<VoSystem::Trace> handle;
  static std::atomic<bool> hint(VoSystem::StaticMutex::AtomicInitValue());
  return VoSystem::CreateSingletonOnce(
      handle, hint,
      [] { return boost::shared_ptr<VoSystem::Trace>(new VoSystem::Trace("DICOM")); });
}

void DataSet::Save(boost::filesystem::path const& path) const
{
  myImpl->Save(path);
}

void DataSet::Load(boost::filesystem::path const& path) const
{
  myImpl->Load(path);
}

bool DataSet::Store(Network& network) const
{
  return myImpl->Store(network);
}

unsigned long DataSet::SequenceSize(unsigned short group, unsigned short element) const
{
  return myImpl->SequenceSize(group, element);
}

void DataSet::Remove(unsigned short group, unsigned short element) const
{
  // Only a false result is traced; the caller gets nothing back, so a failed removal goes
  // unnoticed unless the trace is read.
  if (!myImpl->Remove(group, element))
  {
    myTrace->Buffer().Trace(VoSystem::TraceLevel::Error, VO_CODE_LOCATION,
                            "Removal failed! Tag(%u,%u)", static_cast<unsigned int>(group),
                            static_cast<unsigned int>(element));
  }
}

bool DataSet::Get(std::string& value, unsigned short sequenceGroup, unsigned short sequenceElement,
                  unsigned short group, unsigned short element, unsigned long item) const
{
  return myImpl->Get(value, sequenceGroup, sequenceElement, group, element, item);
}

void DataSet::Insert(unsigned short sequenceGroup, unsigned short sequenceElement,
                     unsigned short group, unsigned short element, std::string const& value,
                     unsigned long item) const
{
  if (!myImpl->Insert(sequenceGroup, sequenceElement, group, element, value, item))
  {
    myTrace->Buffer().Trace(VoSystem::TraceLevel::Error, VO_CODE_LOCATION,
                            "Bad Sequence Insertion! Sequence(%u,%u) Tag(%u,%u)",
                            static_cast<unsigned int>(sequenceGroup),
                            static_cast<unsigned int>(sequenceElement),
                            static_cast<unsigned int>(group), static_cast<unsigned int>(element));
  }
}

// The Insert templates pass every insert result here; a true result records nothing.
void DataSet::Report(bool inserted, unsigned short group, unsigned short element) const
{
  if (!inserted)
  {
    myTrace->Buffer().Trace(VoSystem::TraceLevel::Error, VO_CODE_LOCATION,
                            "Insertion failed! Tag(%u,%u)", static_cast<unsigned int>(group),
                            static_cast<unsigned int>(element));
  }
}

}  // namespace VoDicom
