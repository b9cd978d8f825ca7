// The Pfile reader: header conversion at construction, positioned reads of the frame data
// under the reader's lock, the optional in-memory copy, and writing a Pfile back out.

#include "Legacy/PfileReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <system_error>

#include <boost/filesystem/operations.hpp>

#include "Common/ReconException.h"
#include "Legacy/PoolHeader/PoolHeaderAnonymizer.h"
#include "System/Exceptions/CommonExceptionBaseT.h"
#include "System/Utilities/CodeLocation.h"

namespace VoRecon
{
namespace Legacy
{

namespace
{

typedef VoSystem::CommonExceptionBaseT<ReconExceptionInfo> ReconException;

// The largest request handed to one read call (the kernel caps a single read below 2 GiB).
constexpr std::uint64_t ReadChunk = std::uint64_t(1) << 30;
// The piece size of the frame-data copy when writing.
constexpr std::uint64_t CopyChunk = std::uint64_t(8) << 20;

// The system's text of an error number.
std::string SystemReason(int error)
{
  return std::generic_category().message(error);
}

}  // namespace

// Any failure after the open closes the descriptor in the catch below, because a constructor that
// throws never runs the destructor.
PfileReader::PfileReader(boost::filesystem::path const& path, bool cacheData,
                         ::VoRecon::AnonymizationPolicy const& policy, float targetRevision)
    : myFileRevision(0.0f),
      myTargetRevision(targetRevision),
      myHeader(),
      myHeaderSize(0),
      myDataSize(0),
      myPath(path),
      myMutex(),
      myDescriptor(-1),
      myCache(),
      myPolicy(policy)
{
  // Not blocking: opening a named pipe would wait for a writer before it could be refused.
  myDescriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (myDescriptor < 0)
  {
    throw ReconException(VO_CODE_LOCATION, "Failed open Pfile %s.: %s", path.string(),
                         SystemReason(errno), true);
  }
  try
  {
    // What the path names is told before any revision is looked for: an empty file or a
    // directory reads as revision 0.
    struct stat status;
    if (::fstat(myDescriptor, &status) != 0)
    {
      throw ReconException(VO_CODE_LOCATION, "Failed open Pfile %s.: %s", path.string(),
                           SystemReason(errno), false);
    }
    if (S_ISDIR(status.st_mode))
    {
      throw ReconException(VO_CODE_LOCATION, "Pfile [%s] is a directory.", path.string(), false);
    }
    if (!S_ISREG(status.st_mode))
    {
      throw ReconException(VO_CODE_LOCATION, "Pfile [%s] is not a regular file.", path.string(),
                           false);
    }
    if (status.st_size == 0)
    {
      throw ReconException(VO_CODE_LOCATION, "Pfile [%s] is empty.", path.string(), false);
    }
    // Clears O_NONBLOCK again now that the path is known to be a non-empty regular file. A failing
    // F_GETFL leaves the flags as they are.
    int const flags = ::fcntl(myDescriptor, F_GETFL);
    if (flags >= 0)
    {
      ::fcntl(myDescriptor, F_SETFL, flags & ~O_NONBLOCK);
    }
    // The target revision is checked before the file's, so an unsupported target is reported even
    // for a readable file.
    if (!SupportedRevision(targetRevision))
    {
      throw ReconException(VO_CODE_LOCATION, "Unsupported target revision %f", targetRevision,
                           true);
    }
    float const fileRevision = ReadRevision(path);
    if (!SupportedRevision(fileRevision))
    {
      throw ReconException(VO_CODE_LOCATION,
                           "Unsupported Pfile revision %f [%s]: its first four bytes are no header "
                           "revision this program reads.",
                           fileRevision, path.string(), true);
    }
    // A file shorter than its revision's header is refused here, with both sizes.
    myHeader = PoolHeader::Create(path, fileRevision <= targetRevision);
    myFileRevision = myHeader->Revision();
    myHeaderSize = myHeader->Size();
    // Stats again after the header is read, so the data size uses the file size at this point.
    if (::fstat(myDescriptor, &status) != 0)
    {
      throw ReconException(VO_CODE_LOCATION, "Failed open Pfile %s.: %s", path.string(),
                           SystemReason(errno), false);
    }
    if (static_cast<std::uint64_t>(status.st_size) < myHeaderSize)
    {
      throw ReconException(VO_CODE_LOCATION,
                           "Failed open Pfile %s.: the file holds %u bytes, less than the "
                           "header's %u.",
                           path.string(), static_cast<std::uint64_t>(status.st_size), myHeaderSize,
                           false);
    }
    // The data is everything past the header; ReadData offsets count from here.
    myDataSize = static_cast<std::uint64_t>(status.st_size) - myHeaderSize;
    // A file newer than the target is downgraded to the target revision. Any other file is
    // upgraded to CurrentRevision, which ReadHeader requires.
    if (myFileRevision > targetRevision)
    {
      myHeader = PoolHeader::Downgrade(myHeader, targetRevision);
    }
    else
    {
      myHeader = PoolHeader::Upgrade(myHeader, CurrentRevision());
    }
    // Most readers go through the frames front to back: the larger read-ahead of sequential
    // reading.
    ::posix_fadvise(myDescriptor, 0, 0, POSIX_FADV_SEQUENTIAL);
    if (cacheData)
    {
      CacheData();
    }
  }
  catch (...)
  {
    ::close(myDescriptor);
    throw;
  }
}

PfileReader::~PfileReader()
{
  if (myDescriptor >= 0)
  {
    ::close(myDescriptor);
  }
}

void PfileReader::ReadHeader(_POOL_HEADER& header) const
{
  std::memset(static_cast<void*>(&header), 0, sizeof(header));
  // A reader whose header was downgraded below CurrentRevision is refused here.
  if (myHeader->Revision() != CurrentRevision())
  {
    throw ReconException(
        VO_CODE_LOCATION,
        "Cannot read header. This PfileReader was created for revision %f, the current "
        "revision is %f.",
        myHeader->Revision(), CurrentRevision(), true);
  }
  myHeader->CopyHeader(&header, sizeof(header));
  // Anonymization runs when the policy asks for partial anonymization or supplies an exam number,
  // patient name or patient id.
  bool const anonymize = myPolicy.Apply(::VoRecon::AnonymizationPolicy::Partial) ||
                         myPolicy.ExamNumberGiven() || myPolicy.PatientNameGiven() ||
                         myPolicy.PatientIdGiven();
  if (anonymize)
  {
    PoolHeaderAnonymizer(header.rdb_hdr_exam.ex_no, myPolicy).Run(header);
  }
}

// The overload for callers that need only success or failure.
bool PfileReader::ReadData(std::uint64_t offset, void* destination, std::uint64_t length)
{
  ReadFailure ignored;
  return ReadData(offset, destination, length, ignored);
}

// Offsets count from the first data byte after the header. On false, failure holds the error
// number (0 for running out of data) and a file size.
bool PfileReader::ReadData(std::uint64_t offset, void* destination, std::uint64_t length,
                           ReadFailure& failure)
{
  if (!myCache.empty())
  {
    std::uint64_t const size = myCache.size();
    // Written as length > size - offset so that the sum cannot overflow. For example, size 100,
    // offset 90 and length 20 fail because 20 exceeds 10.
    if (offset > size || length > size - offset)
    {
      failure.error = 0;
      // Given as a whole-file size, so cached and uncached failures report the same kind of
      // number.
      failure.fileSize = myHeaderSize + size;
      return false;
    }
    std::memcpy(destination, myCache.data() + offset, length);
    return true;
  }
  if (offset > std::numeric_limits<std::uint64_t>::max() - myHeaderSize)
  {
    // Beyond the end of any file.
    failure.error = 0;
    failure.fileSize = FileSize();
    return false;
  }
  // A shared lock lets reads run at once, since pread takes its own position and moves no shared
  // file offset. CloseFile and CacheData take the exclusive lock.
  boost::shared_lock<boost::shared_mutex> lock(myMutex);
  return ReadFile(myHeaderSize + offset, destination, length, failure);
}

bool PfileReader::ReadFile(std::uint64_t position, void* destination, std::uint64_t length,
                           ReadFailure& failure) const
{
  if (myDescriptor < 0)
  {
    failure.error = EBADF;
    failure.fileSize = FileSize();
    return false;
  }
  unsigned char* out = static_cast<unsigned char*>(destination);
  // Loops because pread may return fewer bytes than asked; each round advances the position and
  // the output by what arrived.
  while (length > 0)
  {
    if (position > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()))
    {
      // Beyond the end of any file.
      failure.error = 0;
      failure.fileSize = FileSize();
      return false;
    }
    std::size_t const request = static_cast<std::size_t>(std::min(length, ReadChunk));
    ssize_t const count = ::pread(myDescriptor, out, request, static_cast<off_t>(position));
    // A read cut short by a signal is retried at the same position.
    if (count < 0 && errno == EINTR)
    {
      continue;
    }
    if (count <= 0)
    {
      // An error, or the end of the file before the last byte asked for: the size the file
      // has now tells a file cut after it was opened.
      failure.error = count < 0 ? errno : 0;
      struct stat status;
      failure.fileSize = ::fstat(myDescriptor, &status) == 0
                             ? static_cast<std::uint64_t>(status.st_size)
                             : FileSize();
      return false;
    }
    out += count;
    position += static_cast<std::uint64_t>(count);
    length -= static_cast<std::uint64_t>(count);
  }
  return true;
}

void PfileReader::CacheData()
{
  if (myDataSize == 0)
  {
    return;
  }
  // Held exclusively while the copy fills, so it waits for reads in progress under the shared
  // lock.
  boost::unique_lock<boost::shared_mutex> lock(myMutex);
  // The whole data part goes into memory; ReadData then copies from it and no longer touches the
  // file.
  myCache.assign(myDataSize, 0);
  ReadFailure failure;
  if (!ReadFile(myHeaderSize, myCache.data(), myDataSize, failure))
  {
    // No half-filled copy stays behind: reads go to the file again.
    std::vector<unsigned char>().swap(myCache);
    throw ReconException(VO_CODE_LOCATION, "Failed cache data for %s.", myPath.string(), true);
  }
}

// Writes the reader's header as converted at construction, followed by the data.
void PfileReader::WritePfile(boost::filesystem::path const& path)
{
  WriteWithHeader(path, myHeader->Data(), myHeader->Size());
}

void PfileReader::WritePfile(boost::filesystem::path const& path, void const* headerBytes,
                             std::uint64_t headerLength)
{
  WriteWithHeader(path, headerBytes, headerLength);
}

void PfileReader::WriteWithHeader(boost::filesystem::path const& path, void const* headerBytes,
                                  std::uint64_t headerLength)
{
  // Written beside the target and renamed into place, so that a failed write never leaves a
  // file that looks complete.
  boost::filesystem::path const temporary =
      path.parent_path() / boost::filesystem::unique_path(path.filename().string() + ".%%%%%%");
  // unique_path replaces each % in the name with a random hex digit.
  std::ofstream out(temporary.string(), std::ios::binary | std::ios::trunc);
  if (!out)
  {
    throw ReconException(VO_CODE_LOCATION, "Failed open file %s.", path.string(), true);
  }
  bool written = static_cast<bool>(
      out.write(static_cast<char const*>(headerBytes), static_cast<std::streamsize>(headerLength)));
  // The data comes from the cache when there is one. Otherwise it is read from the file in 8 MiB
  // pieces under the shared lock, and a zero data size skips the loop.
  if (written && !myCache.empty())
  {
    written = static_cast<bool>(out.write(reinterpret_cast<char const*>(myCache.data()),
                                          static_cast<std::streamsize>(myCache.size())));
  }
  else if (written)
  {
    boost::shared_lock<boost::shared_mutex> lock(myMutex);
    std::vector<char> piece(static_cast<std::size_t>(std::min(myDataSize, CopyChunk)));
    ReadFailure failure;
    // The loop stops at the first failed read or write, leaving written false.
    for (std::uint64_t done = 0; written && done < myDataSize;)
    {
      std::uint64_t const count = std::min<std::uint64_t>(piece.size(), myDataSize - done);
      written = ReadFile(myHeaderSize + done, piece.data(), count, failure) &&
                out.write(piece.data(), static_cast<std::streamsize>(count));
      done += count;
    }
  }
  // Closing flushes the stream, so a late write error shows in fail() below.
  out.close();
  boost::system::error_code error;
  if (written && !out.fail())
  {
    // The rename replaces any file at path. The error-code overloads report rather than throw, so
    // the temporary is removed on every failure path before the exception.
    boost::filesystem::rename(temporary, path, error);
    if (!error)
    {
      return;
    }
  }
  boost::filesystem::remove(temporary, error);
  throw ReconException(VO_CODE_LOCATION, "Failed write file %s.", path.string(), false);
}

void PfileReader::CloseFile()
{
  // The exclusive lock waits for reads in progress; after this, uncached reads fail with EBADF.
  boost::unique_lock<boost::shared_mutex> lock(myMutex);
  if (myDescriptor >= 0)
  {
    ::close(myDescriptor);
    myDescriptor = -1;
  }
}

void PfileReader::AnonymizationPolicy(::VoRecon::AnonymizationPolicy const& policy)
{
  // Affects only later ReadHeader calls.
  myPolicy = policy;
}

float PfileReader::CurrentRevision()
{
  return PoolHeader::CurrentRevision();
}

std::vector<float> const& PfileReader::SupportedRevisions()
{
  return PoolHeader::SupportedRevisions();
}

bool PfileReader::SupportedRevision(float revision)
{
  return PoolHeader::SupportedRevision(revision);
}

std::string PfileReader::RevisionToString(float revision)
{
  return PoolHeader::RevisionToString(revision);
}

float PfileReader::ReadRevision(boost::filesystem::path const& path)
{
  return PoolHeader::ReadRevision(path);
}

bool PfileReader::IsPfileFilePath(boost::filesystem::path const& path)
{
  std::string const name = path.filename().string();
  // Only the length and three positions are checked: P12345.7 and Pabcde.7 match, P1234.7 does
  // not.
  return name.size() == 8 && name[0] == 'P' && name[6] == '.' && name[7] == '7';
}

}  // namespace Legacy
}  // namespace VoRecon
