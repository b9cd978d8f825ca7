// One run at a time per input directory: an exclusive lock on the file ".epi-recon.lock" in
// the directory where a run writes its outputs, held until the run ends. The file is never
// removed (removing it would let two runs lock two different files of the same name); it is
// made writable by everyone the umask allows, like every other output, and a lock file that
// this user cannot write is locked through a read-only descriptor, so that every user who may
// write the directory's outputs may also run there.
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
  // when another run holds it or the lock file can be neither made nor opened.
  explicit RunLock(boost::filesystem::path const& directory);
  // Releases the lock; the file stays.
  ~RunLock();

private:
  int myDescriptor;
};

}  // namespace Epi
}  // namespace VoRecon
