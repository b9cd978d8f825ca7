// Complex single-precision arrays written as cfl/hdr file pairs for the external iterative
// tool, through that tool's own file functions. Everything those functions would end the
// process for (a directory that is missing or not writable, a file that cannot be created, an
// empty or oversized array) is checked first and thrown as the reconstruction exception.
#pragma once

#include <complex>
#include <string>
#include <vector>

namespace VoRecon
{
namespace Epi
{

// Writes `values` (column-major: the first dimension fastest) as `baseName`.hdr and
// `baseName`.cfl with the given extents, replacing older files of that name. Safe to call from
// several threads at once: the tool's file registry is used under one process-wide lock, the
// copy into the mapped file is not.
void WriteCfl(std::string const& baseName, std::vector<long> const& extents,
              std::complex<float> const* values);

// Removes `baseName`.hdr and `baseName`.cfl where they exist; a file that cannot be removed
// throws.
void RemoveCfl(std::string const& baseName);

}  // namespace Epi
}  // namespace VoRecon
