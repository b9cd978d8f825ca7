#include "source11/Epi/CflFile.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <mutex>

#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>

#include "Common/ReconException.h"
#include "System/Utilities/CodeLocation.h"
#include "System/Utilities/TemporarySiblingFile.h"
#include "source11/Epi/CflTool.h"
#include "source11/Epi/Interruption.h"

namespace VoRecon
{
namespace Epi
{

namespace
{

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

[[noreturn]] void WriteFailed(std::string const& file, boost::system::error_code const& error)
{
  throw ReconException(VO_CODE_LOCATION, "Cannot write the cfl file [%s]: %s.", file,
                       error.message(), false);
}

// The temporary file that becomes `file`, opened.
void Open(VoSystem::TemporarySiblingFile const& temporary, std::string const& file)
{
  if (!temporary.IsOpen())
  {
    WriteFailed(file, temporary.Error());
  }
}

// The header that the tool writes for `baseName`. It lists every file registered at the time
// it is written: the name is registered only while its own header is made, so that it lists
// itself alone.
std::string HeaderText(std::string const& baseName, std::vector<long> const& extents)
{
  int const descriptor = ::memfd_create("cfl-header", MFD_CLOEXEC);
  if (descriptor < 0)
  {
    WriteFailed(baseName + ".hdr",
                boost::system::error_code(errno, boost::system::system_category()));
  }
  {
    std::lock_guard<std::mutex> lock(CflToolLock());
    io_reserve_output(baseName.c_str());
    write_cfl_header(descriptor, nullptr, static_cast<int>(extents.size()), extents.data());
    io_unregister(baseName.c_str());
  }
  std::string text;
  char buffer[4096];
  for (off_t offset = 0;;)
  {
    ssize_t const n = ::pread(descriptor, buffer, sizeof(buffer), offset);
    if (n < 0 && errno == EINTR)
    {
      continue;
    }
    if (n <= 0)
    {
      int const reason = n < 0 ? errno : 0;
      ::close(descriptor);
      if (reason != 0)
      {
        WriteFailed(baseName + ".hdr",
                    boost::system::error_code(reason, boost::system::system_category()));
      }
      return text;
    }
    text.append(buffer, static_cast<std::size_t>(n));
    offset += n;
  }
}

}  // namespace

void WriteCfl(std::string const& baseName, std::vector<long> const& extents,
              std::complex<float> const* values)
{
  WriteCfl(baseName, extents, values, baseName);
}

void WriteCfl(std::string const& baseName, std::vector<long> const& extents,
              std::complex<float> const* values, std::string const& finalBaseName)
{
  if (HasForeignForm(baseName) || HasForeignForm(finalBaseName))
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
  ThrowIfInterrupted();

  // The data go into a temporary file by plain writes: a full disk is an error of the write,
  // and no reader sees a file under the final name before it is complete.
  std::string const data = baseName + ".cfl";
  std::string const header = baseName + ".hdr";
  VoSystem::TemporarySiblingFile dataFile(data);
  Open(dataFile, data);
  std::size_t const bytes = static_cast<std::size_t>(count) * sizeof(std::complex<float>);
  if (!dataFile.Reserve(bytes))
  {
    throw ReconException(VO_CODE_LOCATION, "Cannot write the cfl file [%s] of %ld bytes: %s.", data,
                         count * 8, dataFile.Error().message(), false);
  }
  if (!dataFile.Write(values, bytes) || !dataFile.Close())
  {
    WriteFailed(data, dataFile.Error());
  }

  // The header is the tool's own for the final name, made in memory: the tool ends the
  // process when it cannot write a header, so it never writes one to the disk.
  std::string const text = HeaderText(finalBaseName, extents);
  VoSystem::TemporarySiblingFile headerFile(header);
  Open(headerFile, header);
  if (!headerFile.Write(text) || !headerFile.Close())
  {
    WriteFailed(header, headerFile.Error());
  }

  ThrowIfInterrupted();
  // The former header goes first, so that the new data never pass for the former pair; the
  // new header appears last, once the data under their final name are complete.
  if (::unlink(header.c_str()) != 0 && errno != ENOENT)
  {
    WriteFailed(header, boost::system::error_code(errno, boost::system::system_category()));
  }
  if (!dataFile.Commit())
  {
    WriteFailed(data, dataFile.Error());
  }
  if (!headerFile.Commit())
  {
    WriteFailed(header, headerFile.Error());
  }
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
