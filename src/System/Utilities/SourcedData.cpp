/*
 * Holds the untyped part of a sourced value. Copy construction and assignment copy the revision,
 * the read-once flag and the source pointer, so copies share one source object. InitializeSource
 * and HasSerializableSource pass on to the source only when one is bound. The two throw helpers
 * raise the data-source exceptions that the LatestSourceValue and LatestValue templates need.
 */
#include "System/Utilities/SourcedData.h"

#include "System/Exceptions/CommonExceptionBaseT.h"
#include "System/Utilities/CodeLocation.h"
#include "System/Utilities/DataSourceException.h"

namespace VoSystem
{

// Without a source, LatestSourceValue throws, and LatestValue of a holder that was not persisted
// throws too.
SourcedDataBase::SourcedDataBase() : myCurrentRevision(0), mySource(), myReadOnce(false) {}

SourcedDataBase::SourcedDataBase(boost::shared_ptr<DataSource> const& source)
    : myCurrentRevision(0), mySource(source), myReadOnce(false)
{
}

SourcedDataBase::SourcedDataBase(SourcedDataBase const& other)
    : myCurrentRevision(other.myCurrentRevision),
      mySource(other.mySource),
      myReadOnce(other.myReadOnce)
{
}

SourcedDataBase& SourcedDataBase::operator=(SourcedDataBase const& other)
{
  // Guards self-assignment, although assigning the members to themselves would change nothing.
  if (this != &other)
  {
    myCurrentRevision = other.myCurrentRevision;
    mySource = other.mySource;
    myReadOnce = other.myReadOnce;
  }
  return *this;
}

SourcedDataBase::~SourcedDataBase() {}

void SourcedDataBase::InitializeSource()
{
  if (mySource)
  {
    mySource->Initialize();
  }
}

bool SourcedDataBase::HasSerializableSource() const
{
  // A holder without a source reports false, so its derived holder serializes its own value.
  return mySource && mySource->IsSerializable();
}

void SourcedDataBase::ThrowNoSource()
{
  // Reported at the fixed location of LatestSourceValue that callers match, not of this helper.
  throw CommonExceptionBaseT<DataSourceExceptionInfo>(
      FixedCodeLocation("SourcedDataBase", 93, "LatestSourceValue"),
      "SorucedDataBase - trying to retrieve the latest value from the source. No source has been "
      "attached!",
      true);
}

namespace Detail
{

void ThrowNoSourceNorPersistedValue()
{
  // Reported at the fixed location of LatestValue that callers match, not of this helper.
  throw CommonExceptionBaseT<DataSourceExceptionInfo>(
      FixedCodeLocation("SourcedData", 188, "LatestValue"),
      "Trying to get the latest value for a SourcedData. It doesn't have a DataSource assigned nor "
      "a persisted value.",
      true);
}

}  // namespace Detail
}  // namespace VoSystem
