// Removes or replaces the patient-identifying fields of a raw header's exam, series and image
// records in place, to the level of an anonymization policy, and prints the fields it
// touches.
#pragma once

#include <ostream>
#include <string>

#include "Common/AnonymizationPolicy.h"

struct _POOL_HEADER;
struct _EXAMDATATYPE;
struct _SERIESDATATYPE;
struct _MRIMAGEDATATYPE;

namespace VoRecon
{
namespace Legacy
{

class PoolHeaderAnonymizer
{
public:
  // `examNumber` is the header's own (`ex_no`): under None and Partial the policy adopts it,
  // and with it the replacement texts that were not given.
  PoolHeaderAnonymizer(unsigned short examNumber, AnonymizationPolicy const& policy);
  virtual ~PoolHeaderAnonymizer();

  // The exam, series and image records, in that order.
  void Run(_POOL_HEADER& header) const;
  void Run(_EXAMDATATYPE& exam) const;
  void Run(_SERIESDATATYPE& series) const;
  void Run(_MRIMAGEDATATYPE& image) const;

  // Prints the exam number and the fields that the policy's level changes, as they stand in
  // the record. The lines carry patient identity: they go to `os` and nowhere else.
  void Dump(std::ostream& os, _POOL_HEADER const& header) const;
  void Dump(std::ostream& os, _EXAMDATATYPE const& exam) const;
  void Dump(std::ostream& os, _SERIESDATATYPE const& series) const;
  void Dump(std::ostream& os, _MRIMAGEDATATYPE const& image) const;

  // The widths of `patnameff` and `patidff`.
  static unsigned long MaxPatientNameLength();
  static unsigned long MaxPatientIDLength();

private:
  AnonymizationPolicy myPolicy;
};

// One text field line: the name, ":", the field's `width` bytes as they are (NUL bytes
// included), a line end.
void DumpValue(std::ostream& os, std::string const& name, char const* value, unsigned long width);

}  // namespace Legacy
}  // namespace VoRecon
