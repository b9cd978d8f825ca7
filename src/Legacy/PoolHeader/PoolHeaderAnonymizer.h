// Removes or replaces the patient and exam identity in the exam, series and image records of a
// raw header, in place, to the level of an anonymization policy.
#pragma once

#include "Common/AnonymizationPolicy.h"
#include "Legacy/PoolHeader/CurrentLayout.h"

namespace VoRecon
{
namespace Legacy
{

class PoolHeaderAnonymizer
{
public:
  // `examNumber` is the number found in the header; the policy adopts it where its level says.
  PoolHeaderAnonymizer(unsigned short examNumber, AnonymizationPolicy const& policy);
  virtual ~PoolHeaderAnonymizer();

  // The exam, series and image records, in that order.
  void Run(_POOL_HEADER& header) const;
  void Run(_EXAMDATATYPE& exam) const;
  void Run(_SERIESDATATYPE& series) const;
  void Run(_MRIMAGEDATATYPE& image) const;

private:
  AnonymizationPolicy myPolicy;
};

}  // namespace Legacy
}  // namespace VoRecon
