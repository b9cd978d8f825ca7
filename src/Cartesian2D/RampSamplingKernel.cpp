/*
 * Reads the ramp-sampling regridding matrix from a binary file of floats into a column-major
 * complex matrix. A Source holds the two extents, refuses negative ones, and points either at
 * "vrgf.dat" under the input application-data key or at a given file. Its FillValue checks that
 * the file is long enough before allocating, then reads the values and stores them with zero
 * imaginary parts. Every kernel constructor except the default one builds a Source and calls Read
 * at once. Read does nothing once the value has been read; otherwise a file-access failure is
 * logged to the system log and rethrown.
 */
#include "Cartesian2D/RampSamplingKernel.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>

#include "Common/Path.h"
#include "Common/ReconException.h"
#include "Control/ProcessingControl.h"
#include "System/Exceptions/CommonExceptionBaseT.h"
#include "System/Utilities/CodeLocation.h"
#include "System/Utilities/FileAccessException.h"
#include "System/Utilities/SyslogEntry.h"

namespace fs = boost::filesystem;

namespace VoRecon
{

namespace
{

using ReconException = VoSystem::CommonExceptionBaseT<VoRecon::ReconExceptionInfo>;

// Two system-log codes: the first is sent by Read when the file cannot be opened or read, the
// second by FillValue before each of its three refusals.
constexpr unsigned int MissingOrUnreadableSyslogCode = 2227960;
constexpr unsigned int TooShortSyslogCode = 2227961;

// The directory of the input key is looked up when the source is made; the reconstruction's
// keys must be registered by then.
std::string const& InputAppDataKey()
{
  // The path registry is initialised before the key is asked for, so the lookup works even when
  // nothing else has initialised it yet.
  VoRecon::Path::Initialize();
  return VoRecon::Path::InputAppDataKey();
}

void CheckSizes(int acquiredXRes, int interpolatedXRes)
{
  // Only negative extents are refused. A zero extent gives a count of 0 and needs 0 bytes, so any
  // file passes and the matrix is empty.
  if (acquiredXRes < 0 || interpolatedXRes < 0)
  {
    throw ReconException(VO_CODE_LOCATION,
                         "A ramp sampling kernel of %d interpolated points by %d acquired samples "
                         "cannot be read.",
                         interpolatedXRes, acquiredXRes, false);
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Source

RampSamplingKernel::Source::Source(int acquiredXRes, int interpolatedXRes)
    : VoSystem::FileSource(InputAppDataKey(), "vrgf.dat", VoSystem::Archive::Type::DataFile),
      myAcquiredXRes(acquiredXRes),
      myInterpolatedXRes(interpolatedXRes)
{
  // The base class has already looked up the directory at this point, so a negative extent is
  // refused only after that lookup.
  CheckSizes(acquiredXRes, interpolatedXRes);
}

RampSamplingKernel::Source::Source(fs::path const& file, int acquiredXRes, int interpolatedXRes)
    : VoSystem::FileSource(VoSystem::Archive::Type::DataFile),
      myAcquiredXRes(acquiredXRes),
      myInterpolatedXRes(interpolatedXRes)
{
  CheckSizes(acquiredXRes, interpolatedXRes);
  // This source has no key-relative name, so it is pointed at the given file here.
  AbsoluteFilePath(file);
}

RampSamplingKernel::Source::~Source() {}

void RampSamplingKernel::Source::FillValue(VoSystem::DataSource::ValueCarrierBase& carrier,
                                           std::ifstream& file)
{
  std::string const path = AbsoluteFilePath().string();
  // Both extents are non-negative ints, so their 64-bit product stays below 2^62 and the byte
  // count below 2^64. For example, 256 interpolated points by 128 samples gives 32768 values and
  // 131072 bytes.
  std::uint64_t const count =
      static_cast<std::uint64_t>(myInterpolatedXRes) * static_cast<std::uint64_t>(myAcquiredXRes);
  std::uint64_t const needed = count * sizeof(float);
  // The counts come from the scan's header, a few bytes that may say anything: the table they
  // declare must lie in the file before anything is allocated for it.
  file.seekg(0, std::ios::end);
  // tellg gives -1 when the position cannot be had; that case and a failed stream are refused
  // together below.
  std::streamoff const end = file.tellg();
  // The stream is rewound so the read below starts at the first value.
  file.seekg(0, std::ios::beg);
  if (end < 0 || !file)
  {
    VoSystem::SyslogEntry(VO_CODE_LOCATION, TooShortSyslogCode).Send();
    throw ReconException(VO_CODE_LOCATION,
                         "Cannot read the ramp sampling kernel [%s]: its size cannot be read.",
                         path, true);
  }
  std::uint64_t const size = static_cast<std::uint64_t>(end);
  // Only a short file is refused. A longer one passes, and its extra bytes are never read.
  if (size < needed)
  {
    VoSystem::SyslogEntry(VO_CODE_LOCATION, TooShortSyslogCode).Send();
    throw ReconException(VO_CODE_LOCATION,
                         "Cannot read the ramp sampling kernel [%s]: the scan's "
                         "VrgfInterpolatedXRes (the raw header's rdb_hdr_vrgfxres) of %d "
                         "interpolated points by AcquiredXRes of %d acquired samples needs %s "
                         "bytes, the file holds %s. Unexpected end of file when reading ramp "
                         "sampling kernel.",
                         path, myInterpolatedXRes, myAcquiredXRes, std::to_string(needed),
                         std::to_string(size), true);
  }

  Matrix& kernel = carrier.As<Matrix>().Value();
  // The carrier's array is made to refer to new storage of exactly these extents, rather than
  // keeping any earlier block.
  kernel.reference(Matrix(myInterpolatedXRes, myAcquiredXRes, blitz::ColumnMajorArray<2>()));
  kernel = std::complex<float>(0.0f, 0.0f);

  std::vector<float> values(static_cast<std::size_t>(count));
  std::streamsize const bytes = static_cast<std::streamsize>(needed);
  // The bytes are copied as they are into the floats, so they are taken in the host's byte order.
  file.read(reinterpret_cast<char*>(values.data()), bytes);
  // This catches a file that shrank or failed between the size check and the read, since fewer
  // than the needed bytes arrive.
  if (file.gcount() != bytes)
  {
    VoSystem::SyslogEntry(VO_CODE_LOCATION, TooShortSyslogCode).Send();
    throw ReconException(VO_CODE_LOCATION,
                         "Unexpected end of file when reading ramp sampling kernel [%s]: %s of %s "
                         "bytes read.",
                         path, std::to_string(file.gcount()), std::to_string(needed), true);
  }
  // The file holds K row by row; the matrix is column-major.
  std::size_t k = 0;
  // k runs row by row: value k lands in K(k / acquired, k % acquired). With 3 acquired samples,
  // value 4 goes to K(1, 1).
  for (int i = 0; i < myInterpolatedXRes; ++i)
  {
    for (int j = 0; j < myAcquiredXRes; ++j)
    {
      kernel(i, j) = std::complex<float>(values[k++], 0.0f);
    }
  }
}

// ---------------------------------------------------------------------------------------
// Kernel

RampSamplingKernel::RampSamplingKernel(VoRecon::Control::ProcessingControl const& control)
    : VoSystem::SourcedData<Matrix>(
          [&]
          {
            // The interpolated extent is read first, but Source takes the acquired extent as its
            // first argument.
            int const interpolated = control.ValueStrict<int>("VrgfInterpolatedXRes");
            int const acquired = control.ValueStrict<int>("AcquiredXRes");
            return boost::make_shared<Source>(acquired, interpolated);
          }())
{
  // The file is read before the constructor returns, so a missing, short or unreadable file makes
  // construction throw.
  Read();
}

RampSamplingKernel::RampSamplingKernel(VoRecon::Control::ProcessingControl const& control,
                                       fs::path const& file)
    : VoSystem::SourcedData<Matrix>(
          [&]
          {
            int const interpolated = control.ValueStrict<int>("VrgfInterpolatedXRes");
            int const acquired = control.ValueStrict<int>("AcquiredXRes");
            // Same as the first constructor, but the source is built for the given file rather
            // than the default name.
            return boost::make_shared<Source>(file, acquired, interpolated);
          }())
{
  Read();
}

RampSamplingKernel::RampSamplingKernel(int acquiredXRes, int interpolatedXRes)
    : VoSystem::SourcedData<Matrix>(boost::make_shared<Source>(acquiredXRes, interpolatedXRes))
{
  Read();
}

// Without a source nothing is read; the base keeps its default matrix.
RampSamplingKernel::RampSamplingKernel() {}

RampSamplingKernel::~RampSamplingKernel() {}

void RampSamplingKernel::Read() const
{
  // Once a value has been read, the file is not touched again.
  if (ReadOnce())
  {
    return;
  }
  try
  {
    // Only a FileAccessException is logged here, with the first code; any other exception passes
    // through untouched.
    LatestValue();
  }
  catch (VoSystem::FileAccessException const&)
  {
    VoSystem::SyslogEntry(VO_CODE_LOCATION, MissingOrUnreadableSyslogCode).Send();
    throw;
  }
}

}  // namespace VoRecon
