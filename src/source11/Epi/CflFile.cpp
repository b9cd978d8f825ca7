#include "source11/Epi/CflFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <mutex>

#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>

#include "Common/ReconException.h"
#include "System/Utilities/CodeLocation.h"

// The tool's file and copy functions. Its own headers do not parse as C++ (C99 array
// parameters, a macro named auto), so the few functions used are declared here with the C
// types they take; the tool's complex float has the layout of std::complex<float>.
extern "C"
{
  std::complex<float>* create_cfl(char const* name, int D, long const dimensions[]);
  void unmap_cfl(int D, long const dimensions[], std::complex<float> const* x);
  void md_set_dims(int D, long dims[], long value);
  void md_copy_block(int D, long const pos[], long const odims[], void* optr, long const idims[],
                     void const* iptr, std::size_t size);
  void io_reserve_output(char const* name);
  void io_unregister(char const* name);
}

namespace VoRecon
{
namespace Epi
{

namespace
{

// The tool keeps a process-wide list of the files it opened.
std::mutex& ToolLock()
{
  static std::mutex lock;
  return lock;
}

// Names that the tool would take for another format or for a pipe.
bool HasForeignForm(std::string const& name)
{
  auto const endsWith = [&name](char const* suffix)
  {
    std::size_t const n = std::strlen(suffix);
    return name.size() >= n && name.compare(name.size() - n, n, suffix) == 0;
  };
  return name.empty() || name == "-" || endsWith(".ra") || endsWith(".coo") || endsWith(".mem") ||
         endsWith(".shm");
}

// Opens (creating or truncating) the file for writing and closes it again, so that the tool's
// own open cannot fail for lack of a directory or of permission.
// Opens (and empties) the file as the tool will; with a size, also sets that size and back, so
// that a size the file system cannot hold is refused here: the tool ends the process on it.
void ProbeWritable(std::string const& file, long bytes = 0)
{
  int const descriptor = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (descriptor < 0)
  {
    int const error = errno;
    throw ReconException(VO_CODE_LOCATION, "Cannot write the cfl file [%s]: %s.", file,
                         std::string(std::strerror(error)), false);
  }
  if (bytes > 0 && ::ftruncate(descriptor, static_cast<off_t>(bytes)) != 0)
  {
    int const error = errno;
    ::close(descriptor);
    ::unlink(file.c_str());
    throw ReconException(VO_CODE_LOCATION, "Cannot write the cfl file [%s] of %ld bytes: %s.", file,
                         bytes, std::string(std::strerror(error)), false);
  }
  if (bytes > 0 && ::ftruncate(descriptor, 0) != 0)
  {
    int const error = errno;
    ::close(descriptor);
    throw ReconException(VO_CODE_LOCATION, "Cannot write the cfl file [%s]: %s.", file,
                         std::string(std::strerror(error)), false);
  }
  ::close(descriptor);
}

}  // namespace

void WriteCfl(std::string const& baseName, std::vector<long> const& extents,
              std::complex<float> const* values)
{
  if (HasForeignForm(baseName))
  {
    throw ReconException(VO_CODE_LOCATION, "Cannot write the cfl file [%s]: not a cfl base name.",
                         baseName, false);
  }
  int const rank = static_cast<int>(extents.size());
  if (rank < 1 || rank > 16)
  {
    throw ReconException(VO_CODE_LOCATION, "Cannot write the cfl file [%s] with %d dimensions.",
                         baseName, rank, false);
  }
  long count = 1;
  for (long const extent : extents)
  {
    if (extent < 1)
    {
      throw ReconException(VO_CODE_LOCATION,
                           "Cannot write the cfl file [%s]: an extent of %ld is not positive.",
                           baseName, extent, false);
    }
    if (count > std::numeric_limits<long>::max() / 8 / extent)
    {
      throw ReconException(VO_CODE_LOCATION, "Cannot write the cfl file [%s]: too many values.",
                           baseName, false);
    }
    count *= extent;
  }
  boost::filesystem::path const parent = boost::filesystem::path(baseName).parent_path();
  boost::system::error_code error;
  if (!parent.empty() && !boost::filesystem::is_directory(parent, error))
  {
    throw ReconException(VO_CODE_LOCATION,
                         "Cannot write the cfl file [%s]: the directory [%s] does not exist.",
                         baseName, parent.string(), false);
  }
  ProbeWritable(baseName + ".hdr");
  ProbeWritable(baseName + ".cfl", count * 8);

  std::vector<long> position(extents.size());
  md_set_dims(rank, position.data(), 0);
  std::complex<float>* mapped = nullptr;
  {
    // The header lists every file registered at the time it is written: each file is
    // registered only while its own header is made, so that it lists itself alone.
    std::lock_guard<std::mutex> lock(ToolLock());
    io_reserve_output(baseName.c_str());
    mapped = create_cfl(baseName.c_str(), rank, extents.data());
    io_unregister(baseName.c_str());
  }
  md_copy_block(rank, position.data(), extents.data(), mapped, extents.data(), values,
                sizeof(std::complex<float>));
  std::lock_guard<std::mutex> lock(ToolLock());
  unmap_cfl(rank, extents.data(), mapped);
}

void RemoveCfl(std::string const& baseName)
{
  for (char const* extension : {".hdr", ".cfl"})
  {
    std::string const file = baseName + extension;
    if (::unlink(file.c_str()) != 0 && errno != ENOENT)
    {
      int const error = errno;
      throw ReconException(VO_CODE_LOCATION, "Cannot remove the cfl file [%s]: %s.", file,
                           std::string(std::strerror(error)), false);
    }
  }
}

}  // namespace Epi
}  // namespace VoRecon
