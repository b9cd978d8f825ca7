/*
 * A data source starts at revision zero with the always-check flag off and keeps whether it is
 * serializable, and Initialize runs the OnInitialize hook, which does nothing here. A
 * ValueCarrierBase is bound by reference to one SourcedDataBase user, whose revision it reads and
 * sets. It throws a bad-cast exception naming its own dynamic type when it is asked for as another
 * type.
 */
#include "System/Utilities/DataSource.h"

#include <string>
#include <typeinfo>

#include "System/Exceptions/CommonExceptionBaseT.h"
#include "System/Utilities/CodeLocation.h"
#include "System/Utilities/SourcedData.h"

namespace VoSystem
{

DataSource::DataSource(bool isSerializable)
    : myAlwaysCheckSource(false), myCurrentRevision(0), myIsSerializable(isSerializable)
{
}

DataSource::~DataSource() {}

void DataSource::Initialize()
{
  OnInitialize();
}

void DataSource::OnInitialize() {}

DataSource::ValueCarrierBase::ValueCarrierBase(SourcedDataBase const& user) : myUser(user) {}

DataSource::ValueCarrierBase::~ValueCarrierBase() {}

// This is exact equality: a user at revision 3 is stale for revision 4 until UpdateUserRevision(4)
// stores it.
bool DataSource::ValueCarrierBase::IsUserUpToDate(std::uint64_t revision) const
{
  return myUser.myCurrentRevision == revision;
}

void DataSource::ValueCarrierBase::UpdateUserRevision(std::uint64_t revision) const
{
  myUser.myCurrentRevision = revision;
}

void DataSource::ValueCarrierBase::ThrowBadCarrier(char const* requested) const
{
  // A source paired with a holder of another value type: a wiring error of the owner.
  std::string const actual = typeid(*this).name();
  std::string const wanted = requested;
  throw CommonExceptionBaseT<BadCastExceptionInfo>(
      VO_CODE_LOCATION, "Cannot use a data source carrier of real type %s as %s", actual, wanted,
      false);
}

}  // namespace VoSystem
