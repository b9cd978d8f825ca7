// The raw header object: revision catalogue, file reading and writing, copies, and the
// revision chain's walks.

#include "Legacy/PoolHeader/PoolHeader.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>

#include <boost/filesystem/operations.hpp>

#include "Common/ReconException.h"
#include "Legacy/PoolHeader/HeaderRevisions.h"
#include "Legacy/PoolHeader/RevisionChain.h"
#include "System/Utilities/CodeLocation.h"

namespace VoRecon
{
namespace Legacy
{

namespace
{

// Reads the first four bytes as a native-order float. memcpy makes no alignment demand on the
// source, so the same helper serves raw file bytes and buffers.
float FirstWord(void const* bytes)
{
  float word;
  std::memcpy(&word, bytes, sizeof(word));
  return word;
}

// The revisions in the order the chain compares them.
float const Rev14_3 = 14.3f;
float const Rev15_001 = 15.001f;
float const Rev16_0 = 16.0f;
float const Rev20_006 = 20.006f;
float const Rev20_007 = 20.007f;
float const Rev21_001 = 21.001f;
float const Rev24_0 = 24.0f;
float const Rev25_001 = 25.001f;
float const Rev25_002 = 25.002f;
float const Rev25_003 = 25.003f;
float const Rev25_004 = 25.004f;
float const Rev26_0 = 26.0f;
float const Rev26_001 = 26.001f;
float const Rev26_002 = 26.002f;
// Each comparison below uses exact float equality, so a revision word matches only when it holds
// the float these literals produce. 27.0 is both the last step of the chain and CurrentRevision().
float const Rev27_0 = 27.0f;

}  // namespace

// myBytes is sized to size here. mySize stays fixed for the object's life, and every read, write,
// copy and update uses or checks exactly that many bytes.
PoolHeader::PoolHeader(unsigned long size, float revision)
    : mySize(size), myRevision(revision), myBytes(size)
{
}

PoolHeader::~PoolHeader() {}

float PoolHeader::CurrentRevision()
{
  return Rev27_0;
}

std::vector<float> const& PoolHeader::SupportedRevisions()
{
  // Built once, on the first call (a function-local static is thread-safe).
  static std::vector<float> const revisions = {
      CurrentRevision(), Rev14_3,   Rev15_001, Rev16_0,   Rev20_006, Rev20_007, Rev21_001, Rev24_0,
      Rev25_001,         Rev25_002, Rev25_003, Rev25_004, Rev26_0,   Rev26_001, Rev26_002, Rev27_0};
  return revisions;
}

// The scan uses exact equality, so a value that is only close to an entry, such as a computed one,
// is reported as unsupported.
bool PoolHeader::SupportedRevision(float revision)
{
  for (float known : SupportedRevisions())
  {
    if (known == revision)
    {
      return true;
    }
  }
  return false;
}

std::string PoolHeader::RevisionToString(float revision)
{
  char text[64];
  // "%#.5g" keeps five significant digits and, through '#', their trailing zeros: 14.3 prints
  // "14.300" and 25.001 prints "25.001".
  std::snprintf(text, sizeof(text), "%#.5g", static_cast<double>(revision));
  return text;
}

float PoolHeader::ReadRevision(boost::filesystem::path const& path)
{
  // Unlike ReadHeader, a file that cannot be opened throws here, because there would be no
  // revision to return.
  std::ifstream file(path.string(), std::ios::binary);
  if (!file)
  {
    throw ReconException(VO_CODE_LOCATION, "Failed to open file %s", path.string(), false);
  }
  // The word starts zeroed, so a short read is decoded as the bytes read followed by zero bytes.
  // An empty file yields 0.0, which CreateHeader refuses as unsupported.
  unsigned char word[4] = {0, 0, 0, 0};
  file.read(reinterpret_cast<char*>(word), sizeof(word));
  return FirstWord(word);
}

bool PoolHeader::ReadHeader(boost::filesystem::path const& path)
{
  std::ifstream file(path.string(), std::ios::binary);
  if (!file)
  {
    return false;
  }
  myBytes.Reset(mySize);
  file.read(reinterpret_cast<char*>(myBytes.Data()), static_cast<std::streamsize>(mySize));
  // A file shorter than mySize gives a gcount below mySize, so the result is false even though the
  // bytes that were read remain in myBytes.
  bool const whole = static_cast<unsigned long>(file.gcount()) == mySize;
  // The revision check reads the first word of the buffer, so a full-length read of another
  // revision's file still returns false.
  return whole && FirstWord(myBytes.Data()) == myRevision;
}

bool PoolHeader::WriteHeader(boost::filesystem::path const& path) const
{
  // trunc replaces any existing file, so a file that was longer than the header loses everything
  // past mySize.
  std::ofstream file(path.string(), std::ios::binary | std::ios::trunc);
  if (!file)
  {
    return false;
  }
  file.write(reinterpret_cast<char const*>(myBytes.Data()), static_cast<std::streamsize>(mySize));
  // Flushing and closing before the check lets failures in those steps set failbit and be counted.
  file.flush();
  file.close();
  // A full disk or a failed close is a failed write, not a written header.
  return !file.fail();
}

void PoolHeader::CopyHeader(void* destination, unsigned long size) const
{
  // Only an exact size is accepted: a larger destination is refused just like a smaller one, so
  // callers must pass the header's own Size().
  if (size != mySize)
  {
    throw ReconException(
        VO_CODE_LOCATION,
        "Failed to copy PoolHeader: expected buffer size %u, actual buffer size %u.", mySize, size,
        false);
  }
  std::memcpy(destination, myBytes.Data(), mySize);
}

void PoolHeader::UpdateHeader(void const* source, unsigned long size)
{
  if (size != mySize)
  {
    throw ReconException(
        VO_CODE_LOCATION,
        "Failed to update PoolHeader: expected buffer size %u, actual buffer size %u.", mySize,
        size, false);
  }
  // Both checks run before any byte is copied, so a refused source leaves the held header
  // unchanged.
  float const revision = FirstWord(source);
  if (revision != myRevision)
  {
    throw ReconException(VO_CODE_LOCATION,
                         "Failed to update PoolHeader: expected revision %f, actual revision %f.",
                         myRevision, revision, false);
  }
  std::memcpy(myBytes.Data(), source, mySize);
}

// This is the 27.0 object with the current layout; sizeof(_POOL_HEADER) fixes its size.
CurrentHeader::CurrentHeader() : PoolHeaderT<_POOL_HEADER>(PoolHeader::CurrentRevision()) {}

boost::shared_ptr<PoolHeader> CreateHeader(float revision, bool currentLayout)
{
  // This test comes first so that 27.0 with currentLayout becomes a CurrentHeader. With
  // currentLayout false, 27.0 falls through to Rev_27_000_Header further down.
  if (revision == PoolHeader::CurrentRevision() && currentLayout)
  {
    return boost::shared_ptr<PoolHeader>(new CurrentHeader);
  }
  if (revision == Rev14_3)
    return boost::shared_ptr<PoolHeader>(new Rev_14_3_Header);
  if (revision == Rev15_001)
    return boost::shared_ptr<PoolHeader>(new Rev_15_0_Header);
  if (revision == Rev16_0)
    return boost::shared_ptr<PoolHeader>(new Rev_16_0_Header);
  if (revision == Rev20_006)
    return boost::shared_ptr<PoolHeader>(new Rev_20_006_Header);
  if (revision == Rev20_007)
    return boost::shared_ptr<PoolHeader>(new Rev_20_007_Header);
  if (revision == Rev21_001)
    return boost::shared_ptr<PoolHeader>(new Rev_21_0_Header);
  if (revision == Rev24_0)
    return boost::shared_ptr<PoolHeader>(new Rev_24_0_Header);
  if (revision == Rev25_001)
    return boost::shared_ptr<PoolHeader>(new Rev_25_001_Header);
  if (revision == Rev25_002)
    return boost::shared_ptr<PoolHeader>(new Rev_25_002_Header);
  if (revision == Rev25_003)
    return boost::shared_ptr<PoolHeader>(new Rev_25_003_Header);
  if (revision == Rev25_004)
    return boost::shared_ptr<PoolHeader>(new Rev_25_004_Header);
  if (revision == Rev26_0)
    return boost::shared_ptr<PoolHeader>(new Rev_26_0_Header);
  if (revision == Rev26_001)
    return boost::shared_ptr<PoolHeader>(new Rev_26_001_Header);
  if (revision == Rev26_002)
    return boost::shared_ptr<PoolHeader>(new Rev_26_002_Header);
  if (revision == Rev27_0)
    return boost::shared_ptr<PoolHeader>(new Rev_27_000_Header);
  // Any revision that matches none of the constants ends here, including the 0.0 read from an
  // empty file.
  throw ReconException(VO_CODE_LOCATION, "Failed to create PoolHeader for revision %f.", revision,
                       false);
}

boost::shared_ptr<PoolHeader> PoolHeader::Create(boost::filesystem::path const& path,
                                                 bool currentLayout)
{
  // ReadRevision throws when the file cannot be opened, and CreateHeader throws when the revision
  // is unknown, so both failures surface before the size check.
  float const revision = ReadRevision(path);
  boost::shared_ptr<PoolHeader> header = CreateHeader(revision, currentLayout);
  // A file shorter than its revision's header would leave zeros where the header's fields
  // belong; it is refused rather than read as a header.
  boost::system::error_code error;
  // The error_code overload reports failure through error instead of throwing; in that case the
  // message shows 0 as the file size.
  boost::uintmax_t const fileSize = boost::filesystem::file_size(path, error);
  if (error || fileSize < header->Size())
  {
    throw ReconException(VO_CODE_LOCATION,
                         "Failed to read PoolHeader of revision %f from %s: expected at least %u "
                         "bytes, the file holds %u.",
                         revision, path.string(), header->Size(),
                         static_cast<unsigned long>(error ? 0 : fileSize), false);
  }
  // At this point the file holds at least Size() bytes, so the read covers the whole header, and
  // its revision word is the one that chose the header's class.
  header->ReadHeader(path);
  return header;
}

boost::shared_ptr<PoolHeader> PoolHeader::Upgrade(boost::shared_ptr<PoolHeader> const& header,
                                                  float target)
{
  boost::shared_ptr<PoolHeader> result = header;
  // A target at or below the held revision returns the same object untouched. Because the test is
  // written as !(target > revision), a NaN target also returns early.
  if (!(target > result->Revision()))
  {
    return result;
  }
  // Each check reads the revision held at that moment, so one pass may take several steps.
  auto at = [&](float revision)
  {
    return result->Revision() == revision && target > revision;
  };
  // Example: going from 14.3 towards 16.0, this check steps to 15.001 and the next one steps to
  // 16.0. at(16.0) is then false because 16.0 is not above 16.0, so the walk stops there.
  if (at(Rev14_3))
    StepUpgrade<Rev_14_3_Header, Rev_15_0_Header>(result);
  if (at(Rev15_001))
    StepUpgrade<Rev_15_0_Header, Rev_16_0_Header>(result);
  if (at(Rev16_0))
    StepUpgrade<Rev_16_0_Header, Rev_20_006_Header>(result);
  if (at(Rev20_006))
    StepUpgrade<Rev_20_006_Header, Rev_20_007_Header>(result);
  if (at(Rev20_007))
    StepUpgrade<Rev_20_007_Header, Rev_21_0_Header>(result);
  if (at(Rev21_001))
    StepUpgrade<Rev_21_0_Header, Rev_24_0_Header>(result);
  if (at(Rev24_0))
    StepUpgrade<Rev_24_0_Header, Rev_25_001_Header>(result);
  if (at(Rev25_001))
    StepUpgrade<Rev_25_001_Header, Rev_25_002_Header>(result);
  if (at(Rev25_002))
    StepUpgrade<Rev_25_002_Header, Rev_25_003_Header>(result);
  if (at(Rev25_003))
    StepUpgrade<Rev_25_003_Header, Rev_26_0_Header>(result);
  // 25.004 steps straight to 26.002, passing over 26.0 and 26.001. 25.003 instead goes on to 26.0
  // and from there through 26.001.
  if (at(Rev25_004))
    StepUpgrade<Rev_25_004_Header, Rev_26_002_Header>(result);
  if (at(Rev26_0))
    StepUpgrade<Rev_26_0_Header, Rev_26_001_Header>(result);
  if (at(Rev26_001))
    StepUpgrade<Rev_26_001_Header, Rev_26_002_Header>(result);
  if (at(Rev26_002))
    StepUpgrade<Rev_26_002_Header, Rev_27_000_Header>(result);
  // Reaching 27.0 with a higher target means no step is left. For example, 26.002 towards 30.0
  // steps to 27.0 and then throws here.
  if (at(Rev27_0))
  {
    throw ReconException(VO_CODE_LOCATION, "Failed to upgrade PoolHeader to revision %f.", target,
                         false);
  }
  return result;
}

boost::shared_ptr<PoolHeader> PoolHeader::Downgrade(boost::shared_ptr<PoolHeader> const& header,
                                                    float target)
{
  boost::shared_ptr<PoolHeader> result = header;
  if (!(result->Revision() > target))
  {
    return result;
  }
  auto at = [&](float revision)
  {
    return result->Revision() == revision && target < revision;
  };
  // Only the stretch from 26.002 down to 24.0 can be walked, one step per check: 26.002, 25.004,
  // 25.003, 25.002, 24.0. A header at any other revision is returned as it stands, without error.
  if (at(Rev26_002))
    StepDowngrade<Rev_26_002_Header, Rev_25_004_Header>(result);
  if (at(Rev25_004))
    StepDowngrade<Rev_25_004_Header, Rev_25_003_Header>(result);
  if (at(Rev25_003))
    StepDowngrade<Rev_25_003_Header, Rev_25_002_Header>(result);
  if (at(Rev25_002))
    StepDowngrade<Rev_25_002_Header, Rev_24_0_Header>(result);
  return result;
}

void PoolHeader::Upgrade(VoSystem::ByteBuffer& buffer, float target)
{
  // This size check must come before FirstWord, which reads four bytes from Data().
  if (buffer.Size() < 4)
  {
    // No revision word: refused with the size the current layout would need.
    throw ReconException(
        VO_CODE_LOCATION,
        "Failed to update PoolHeader: expected buffer size %u, actual buffer size %u.",
        static_cast<unsigned long>(sizeof(_POOL_HEADER)), buffer.Size(), false);
  }
  // currentLayout is true, so a 27.0 buffer is wrapped in a CurrentHeader and must be exactly
  // sizeof(_POOL_HEADER) bytes for UpdateHeader to accept it. A buffer at any other revision must
  // match that revision's own record size.
  boost::shared_ptr<PoolHeader> header = CreateHeader(FirstWord(buffer.Data()), true);
  header->UpdateHeader(buffer.Data(), buffer.Size());
  boost::shared_ptr<PoolHeader> const upgraded = Upgrade(header, target);
  // Copy into a new buffer first, so that a failure leaves the caller's bytes as they were.
  VoSystem::ByteBuffer result(upgraded->Size());
  upgraded->CopyHeader(result.Data(), result.Size());
  buffer = result;
}

}  // namespace Legacy
}  // namespace VoRecon
