// One run at a time per input directory: an exclusive lock on the file ".epi-recon.lock" in
// the directory where a run writes its outputs, held until the run ends. The file is never
// removed (removing it would let two runs lock two different files of the same name).
#pragma once

#include <boost/filesystem/path.hpp>
#include <boost/noncopyable.hpp>

namespace VoRecon
{
namespace Epi
{

class RunLock : private boost::noncopyable
{
public:
  // The name of the lock file in the directory.
  static char const* const FileName;

  // Takes the lock without waiting; throws the reconstruction exception naming the directory
  // when another run holds it or the lock file cannot be made.
  explicit RunLock(boost::filesystem::path const& directory);
  // Releases the lock; the file stays.
  ~RunLock();

private:
  int myDescriptor;
};

// Removes the temporary files that a killed run left under the system's temporary names in
// the directory and in its "cfls" and "dicomImages" folders; only regular files of exactly
// that name form are touched. Call it holding the directory's lock. Throws naming a file that
// cannot be removed.
void RemoveLeftoverTemporaryFiles(boost::filesystem::path const& directory);

}  // namespace Epi
}  // namespace VoRecon
