// One step of the revision chain: the held header object is replaced by a new object of the
// neighbouring revision, filled by that revision's conversion member. The object stepped from
// is never changed.
#pragma once

#include <string>
#include <typeinfo>

#include <boost/shared_ptr.hpp>

#include "Common/ReconException.h"
#include "Legacy/PoolHeader/HeaderRevisions.h"
#include "System/Utilities/CodeLocation.h"

namespace VoRecon
{
namespace Legacy
{
namespace Details
{
// The held object as a `From`; a header of another class is refused.
template <class From>
From const& HeldAs(boost::shared_ptr<PoolHeader> const& header, float targetRevision)
{
  From const* held = dynamic_cast<From const*>(header.get());
  if (held == nullptr)
  {
    throw ReconException(
        VO_CODE_LOCATION,
        "Failed to convert PoolHeader of revision %f to revision %f: the header object is not of "
        "the expected class %s.",
        header ? header->Revision() : 0.0f, targetRevision, std::string(typeid(From).name()),
        false);
  }
  return *held;
}
}  // namespace Details
}  // namespace Legacy
}  // namespace VoRecon

template <class From, class To>
void StepUpgrade(boost::shared_ptr<VoRecon::Legacy::PoolHeader>& header)
{
  boost::shared_ptr<To> next(new To);
  next->Upgrade(VoRecon::Legacy::Details::HeldAs<From>(header, next->Revision()));
  header = next;
}

template <class From, class To>
void StepDowngrade(boost::shared_ptr<VoRecon::Legacy::PoolHeader>& header)
{
  boost::shared_ptr<To> next(new To);
  next->Downgrade(VoRecon::Legacy::Details::HeldAs<From>(header, next->Revision()));
  header = next;
}
