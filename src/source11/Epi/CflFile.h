// Complex single-precision arrays written as cfl/hdr file pairs for the external iterative
// tool: the data by plain writes, the header as the tool's own writer makes it. Everything
// that can fail (a directory that is missing or not writable, a full disk, an empty or
// oversized array) is the reconstruction exception naming the file and the reason.
#pragma once

#include <complex>
#include <string>
#include <vector>

namespace VoRecon
{
namespace Epi
{

// Writes `values` (column-major: the first dimension fastest) as `baseName`.hdr and
// `baseName`.cfl with the given extents, replacing older files of that name. Both files are
// written under temporary names first; the ".cfl" reaches its name complete, before the
// ".hdr" does, and a failed or interrupted write leaves the former pair or no pair. Safe to
// call from several threads at once: only the header is made under the tool's lock.
void WriteCfl(std::string const& baseName, std::vector<long> const& extents,
              std::complex<float> const* values);
// The same, with the header naming the array finalBaseName (the tool's header lists its own
// file): the base name the pair will have once its folder has been renamed.
void WriteCfl(std::string const& baseName, std::vector<long> const& extents,
              std::complex<float> const* values, std::string const& finalBaseName);

// Removes `baseName`.hdr and `baseName`.cfl where they exist; a file that cannot be removed
// throws.
void RemoveCfl(std::string const& baseName);

}  // namespace Epi
}  // namespace VoRecon
