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

}  // namespace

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
  myDescriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (myDescriptor < 0)
  {
    throw ReconException(VO_CODE_LOCATION, "Failed open Pfile %s.", path.string(), true);
  }
  try
  {
    if (!SupportedRevision(targetRevision))
    {
      throw ReconException(VO_CODE_LOCATION, "Unsupported target revision %f", targetRevision,
                           true);
    }
    float const fileRevision = ReadRevision(path);
    if (!SupportedRevision(fileRevision))
    {
      throw ReconException(VO_CODE_LOCATION, "Unsupported Pfile revision %f", fileRevision, true);
    }
    // A file shorter than its revision's header is refused here, with both sizes.
    myHeader = PoolHeader::Create(path, fileRevision <= targetRevision);
    myFileRevision = myHeader->Revision();
    myHeaderSize = myHeader->Size();
    struct stat status;
    if (::fstat(myDescriptor, &status) != 0 ||
        static_cast<std::uint64_t>(status.st_size) < myHeaderSize)
    {
      throw ReconException(VO_CODE_LOCATION, "Failed open Pfile %s.", path.string(), false);
    }
    myDataSize = static_cast<std::uint64_t>(status.st_size) - myHeaderSize;
    if (myFileRevision > targetRevision)
    {
      myHeader = PoolHeader::Downgrade(myHeader, targetRevision);
    }
    else
    {
      myHeader = PoolHeader::Upgrade(myHeader, CurrentRevision());
    }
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
  if (myHeader->Revision() != CurrentRevision())
  {
    throw ReconException(
        VO_CODE_LOCATION,
        "Cannot read header. This PfileReader was created for revision %f, the current "
        "revision is %f.",
        myHeader->Revision(), CurrentRevision(), true);
  }
  myHeader->CopyHeader(&header, sizeof(header));
  bool const anonymize = myPolicy.Apply(::VoRecon::AnonymizationPolicy::Partial) ||
                         myPolicy.ExamNumberGiven() || myPolicy.PatientNameGiven() ||
                         myPolicy.PatientIdGiven();
  if (anonymize)
  {
    PoolHeaderAnonymizer(header.rdb_hdr_exam.ex_no, myPolicy).Run(header);
  }
}

bool PfileReader::ReadData(std::uint64_t offset, void* destination, std::uint64_t length)
{
  if (!myCache.empty())
  {
    std::uint64_t const size = myCache.size();
    if (offset > size || length > size - offset)
    {
      return false;
    }
    std::memcpy(destination, myCache.data() + offset, length);
    return true;
  }
  if (offset > std::numeric_limits<std::uint64_t>::max() - myHeaderSize)
  {
    return false;
  }
  boost::mutex::scoped_lock lock(myMutex);
  return ReadFile(myHeaderSize + offset, destination, length);
}

bool PfileReader::ReadFile(std::uint64_t position, void* destination, std::uint64_t length)
{
  if (myDescriptor < 0)
  {
    return false;
  }
  unsigned char* out = static_cast<unsigned char*>(destination);
  while (length > 0)
  {
    if (position > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()))
    {
      return false;
    }
    std::size_t const request = static_cast<std::size_t>(std::min(length, ReadChunk));
    ssize_t const count = ::pread(myDescriptor, out, request, static_cast<off_t>(position));
    if (count < 0 && errno == EINTR)
    {
      continue;
    }
    if (count <= 0)
    {
      // An error, or the end of the file before the last byte asked for.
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
  boost::mutex::scoped_lock lock(myMutex);
  myCache.assign(myDataSize, 0);
  if (!ReadFile(myHeaderSize, myCache.data(), myDataSize))
  {
    // No half-filled copy stays behind: reads go to the file again.
    std::vector<unsigned char>().swap(myCache);
    throw ReconException(VO_CODE_LOCATION, "Failed cache data for %s.", myPath.string(), true);
  }
}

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
  std::ofstream out(temporary.string(), std::ios::binary | std::ios::trunc);
  if (!out)
  {
    throw ReconException(VO_CODE_LOCATION, "Failed open file %s.", path.string(), true);
  }
  bool written = static_cast<bool>(
      out.write(static_cast<char const*>(headerBytes), static_cast<std::streamsize>(headerLength)));
  if (written && !myCache.empty())
  {
    written = static_cast<bool>(out.write(reinterpret_cast<char const*>(myCache.data()),
                                          static_cast<std::streamsize>(myCache.size())));
  }
  else if (written)
  {
    boost::mutex::scoped_lock lock(myMutex);
    std::vector<char> piece(static_cast<std::size_t>(std::min(myDataSize, CopyChunk)));
    for (std::uint64_t done = 0; written && done < myDataSize;)
    {
      std::uint64_t const count = std::min<std::uint64_t>(piece.size(), myDataSize - done);
      written = ReadFile(myHeaderSize + done, piece.data(), count) &&
                out.write(piece.data(), static_cast<std::streamsize>(count));
      done += count;
    }
  }
  out.close();
  boost::system::error_code error;
  if (written && !out.fail())
  {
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
  boost::mutex::scoped_lock lock(myMutex);
  if (myDescriptor >= 0)
  {
    ::close(myDescriptor);
    myDescriptor = -1;
  }
}

void PfileReader::AnonymizationPolicy(::VoRecon::AnonymizationPolicy const& policy)
{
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
  return name.size() == 8 && name[0] == 'P' && name[6] == '.' && name[7] == '7';
}

}  // namespace Legacy
}  // namespace VoRecon
