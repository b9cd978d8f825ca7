// The reference file's construction, file detection, file source and read-side accessors.
#include "Epi/PhaseCorrectionReferenceFile.h"

#include <atomic>

#include <boost/filesystem/operations.hpp>
#include <boost/make_shared.hpp>
#include <boost/thread/recursive_mutex.hpp>

#include "Common/Path.h"
#include "Common/SliceInfoTable.h"
#include "Control/ProcessingControl.h"
#include "Epi/EpiException.h"
#include "System/Threading/StaticMutex.h"
#include "System/Trace/Trace.h"
#include "System/Utilities/CodeLocation.h"
#include "System/Utilities/FileAccessException.h"
#include "System/Utilities/SyslogEntry.h"

namespace fs = boost::filesystem;

namespace VoRecon
{
namespace Epi
{

std::string const PhaseCorrectionReferenceFile::ourSliceDataSetNamePrefix = "slice_";
std::string const PhaseCorrectionReferenceFile::ourChannelDataSetNamePrefix = "channel_";
std::string const PhaseCorrectionReferenceFile::ourLinearCoefficientsDataSetName =
    "LinearCoefficients";
std::string const PhaseCorrectionReferenceFile::ourConstantCoefficientsDataSetName =
    "ConstantCoefficients";
std::string const PhaseCorrectionReferenceFile::ourMaxSnrChannelsDataSetName = "ChannelsWithMaxSnr";

namespace
{

// The code sent with the system-log entry that Read makes when loading fails with a
// FileAccessException.
constexpr unsigned int MissingOrUnreadableSyslogCode = 2227954;

// The names looked for in the input application-data directory, in order.
char const* const ReferenceFileNames[] = {"ref.h5", "ref.dat"};

// The slice count comes from the "SliceTable" parameter's geometric slice locations, not from a
// plain count parameter.
unsigned int GeometricSlices(VoRecon::Control::ProcessingControl const& control)
{
  return control.Get("SliceTable")
      ->ValueAsStrict<VoRecon::SliceInfoTable>()
      .GeometricSliceLocations();
}

// Read as int: a negative count is refused, since it would size the arrays as a huge
// unsigned one.
unsigned int NonNegativeCount(VoRecon::Control::ProcessingControl const& control, char const* name)
{
  // Read signed so that a negative value can be seen: an unsigned read of -1 would size the arrays
  // by 4294967295.
  int const value = control.Value<int>(name);
  if (value < 0)
  {
    throw ReconException(VO_CODE_LOCATION,
                         "Cannot size the phase correction reference file: parameter %s is %d.",
                         std::string(name), value, false);
  }
  return static_cast<unsigned int>(value);
}

std::string Text(unsigned int value)
{
  return std::to_string(value);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Source

PhaseCorrectionReferenceFile::Source::Source()
    : VoSystem::FileSource(VoSystem::Archive::Type::Binary),
      NumSlices(0),
      NumChannels(0),
      myAcquisitionYRes(0)
{
}

// Unlike the detecting constructor, which passes only a name with the input application-data key,
// this one sets the given path itself, so that path is read wherever it lies.
PhaseCorrectionReferenceFile::Source::Source(fs::path const& file, unsigned int slices,
                                             unsigned int channels, unsigned int yRes)
    : VoSystem::FileSource(VoSystem::Archive::Type::DataFile),
      NumSlices(slices),
      NumChannels(channels),
      myAcquisitionYRes(yRes)
{
  PhaseCorrectionReferenceFile::Trace()->Buffer().Trace(
      VoSystem::TraceLevel::Notice, VO_CODE_LOCATION,
      "Phase Correction Reference Initialized With %s.", file);
  AbsoluteFilePath(file);
}

PhaseCorrectionReferenceFile::Source::Source(unsigned int slices, unsigned int channels,
                                             unsigned int yRes)
    : VoSystem::FileSource(VoSystem::Archive::Type::DataFile),
      NumSlices(slices),
      NumChannels(channels),
      myAcquisitionYRes(yRes)
{
  // DetectFile returns only the name, for example "ref.h5"; FilePath below joins it to the
  // directory of the input application-data key.
  fs::path const name = DetectFile();
  if (name.empty())
  {
    // Kept so that the missing-file error at the first load names the directory looked in at
    // construction, even if that directory setting changes before the load.
    myLookupDirectory = LookupDirectory();
    return;  // no file: the first load reports it
  }
  PhaseCorrectionReferenceFile::Trace()->Buffer().Trace(
      VoSystem::TraceLevel::Notice, VO_CODE_LOCATION,
      "Phase Correction Reference Initialized With %s.", name);
  FilePath(VoRecon::Path::InputAppDataKey(), name);
}

PhaseCorrectionReferenceFile::Source::~Source() {}

void PhaseCorrectionReferenceFile::Source::DoDefaultFill(
    VoSystem::DataSource::ValueCarrierBase& carrier)
{
  // Whatever the base fill does, a return from it falls through to the throw below, so this method
  // never yields a value.
  if (!AbsoluteFilePath().empty())
  {
    VoSystem::FileSource::DoDefaultFill(carrier);  // not implemented: the file is reported
  }
  // A source loaded from XML without a file has not looked: it names the directory of now.
  fs::path const directory = myLookupDirectory.empty() ? LookupDirectory() : myLookupDirectory;
  // For the two names the loop builds "\"ref.h5\", then \"ref.dat\"", which the message quotes as
  // the names looked for.
  std::string names;
  for (char const* name : ReferenceFileNames)
  {
    names += std::string(names.empty() ? "" : ", then ") + "\"" + name + "\"";
  }
  // The exception's path is the first name in the directory, for example "<dir>/ref.h5", even
  // though both names were looked for.
  throw VoSystem::FileAccessException(
      VO_CODE_LOCATION, VoSystem::FileAccessException::FileDoesNotExist,
      (directory / ReferenceFileNames[0]).string(),
      "No phase correction reference file in " + directory.string() + " (looked for " + names +
          "): \"" + ReferenceFileNames[0] +
          "\" is written there by the reference scan (or by the scan's integrated reference)");
}

void PhaseCorrectionReferenceFile::Source::FillValue(
    VoSystem::DataSource::ValueCarrierBase& carrier, std::ifstream& file)
{
  PhaseCorrectionCoefficientsType& value = carrier.As<PhaseCorrectionCoefficientsType>().Value();
  // The value is indexed (view, channel, slice): with 64 views, 8 channels and 20 slices both
  // coefficient arrays get shape (64, 8, 20).
  blitz::TinyVector<int, 3> const shape(static_cast<int>(myAcquisitionYRes),
                                        static_cast<int>(NumChannels), static_cast<int>(NumSlices));
  // Resized only when a shape differs, so a value already of the right shape keeps its storage.
  if (blitz::any(value.first.first.shape() != shape))
  {
    value.first.first.resize(shape);
  }
  if (blitz::any(value.first.second.shape() != shape))
  {
    value.first.second.resize(shape);
  }
  // The maximum-SNR channel list holds one entry per slice.
  if (value.second.extent(0) != static_cast<int>(NumSlices))
  {
    value.second.resize(static_cast<int>(NumSlices));
  }

  // The comparison is case-sensitive: a path ending in ".H5" is refused as an unknown file type.
  std::string const extension = AbsoluteFilePath().extension().string();
  if (extension == ".h5")
  {
    ReadRefDotH5(value);
  }
  else if (extension == ".dat")
  {
    ReadRefDotDat(value, file);
  }
  else
  {
    throw ReconException(VO_CODE_LOCATION, "Unknown file type %s detected.",
                         AbsoluteFilePath().string(), false);
  }
}

// ---------------------------------------------------------------------------------------
// Construction

// The counts in the order of the lookups: views, channels, then the slice table.
PhaseCorrectionReferenceFile::Counts PhaseCorrectionReferenceFile::UnsignedCounts(
    VoRecon::Control::ProcessingControl const& control)
{
  // Read straight as unsigned, without the negative-value check that SignedCounts makes; the
  // constructor that is given a file uses this one.
  unsigned int const yRes = control.Value<unsigned int>("AcquiredYRes");
  unsigned int const channels = control.Value<unsigned int>("NumChannels");
  return Counts{GeometricSlices(control), channels, yRes};
}

PhaseCorrectionReferenceFile::Counts PhaseCorrectionReferenceFile::SignedCounts(
    VoRecon::Control::ProcessingControl const& control)
{
  // Each count is refused if negative; the check runs before the slice table is looked up.
  unsigned int const yRes = NonNegativeCount(control, "AcquiredYRes");
  unsigned int const channels = NonNegativeCount(control, "NumChannels");
  return Counts{GeometricSlices(control), channels, yRes};
}

// No source and not read-only: this is the state for loading from XML, which then fills the
// members.
PhaseCorrectionReferenceFile::PhaseCorrectionReferenceFile()
    : Initialized(false), Slices(0), Channels(0), YRes(0), myReadOnly(false)
{
}

// A null file selects the detecting source; the counts are also kept in the object, so
// NumberOfSlices and the other count getters answer before any load.
PhaseCorrectionReferenceFile::PhaseCorrectionReferenceFile(Counts const& counts,
                                                           fs::path const* file, bool readOnly)
    : VoSystem::SourcedData<PhaseCorrectionCoefficientsType>(
          file ? boost::make_shared<Source>(*file, counts.slices, counts.channels, counts.yRes)
               : boost::make_shared<Source>(counts.slices, counts.channels, counts.yRes)),
      Initialized(false),
      Slices(counts.slices),
      Channels(counts.channels),
      YRes(counts.yRes),
      myReadOnly(readOnly)
{
}

PhaseCorrectionReferenceFile::PhaseCorrectionReferenceFile(unsigned int slices,
                                                           unsigned int channels, unsigned int yRes)
    : PhaseCorrectionReferenceFile(Counts{slices, channels, yRes}, nullptr, false)
{
}

// Read-only and loaded at once, so a missing or unreadable file fails here rather than at the
// first access.
PhaseCorrectionReferenceFile::PhaseCorrectionReferenceFile(
    fs::path const& file, VoRecon::Control::ProcessingControl const& control)
    : PhaseCorrectionReferenceFile(UnsignedCounts(control), &file, true)
{
  Read();
}

// Only Read makes the object read-only; SignedCounts runs before the mode is checked, so a
// negative count throws even for an unexpected mode.
PhaseCorrectionReferenceFile::PhaseCorrectionReferenceFile(
    VoRecon::Control::ProcessingControl const& control, RefFileAccessMode mode)
    : PhaseCorrectionReferenceFile(SignedCounts(control), nullptr, mode == RefFileAccessMode::Read)
{
  switch (mode)
  {
    case RefFileAccessMode::Read:
      Read();
      break;
    case RefFileAccessMode::Write:
      InitializeWritableStorage();
      break;
    // Reached by an enum value other than the two named ones, for example one cast from an
    // integer.
    default:
      throw ReconException(VO_CODE_LOCATION, "Unexpected file access mode", false);
  }
}

PhaseCorrectionReferenceFile::~PhaseCorrectionReferenceFile() {}

// ---------------------------------------------------------------------------------------
// Detection and trace

fs::path PhaseCorrectionReferenceFile::DetectFile()
{
  fs::path const directory = LookupDirectory();
  // The names are tried in order, so when both files exist "ref.h5" is chosen and "ref.dat" is
  // ignored.
  for (char const* name : ReferenceFileNames)
  {
    if (fs::exists(directory / name))
    {
      return name;
    }
  }
  return fs::path();
}

fs::path PhaseCorrectionReferenceFile::LookupDirectory()
{
  // Called on every lookup, before the key is resolved into a directory.
  VoRecon::Path::Initialize();
  return fs::path(VoSystem::Path::BaseGet(VoRecon::Path::InputAppDataKey()));
}

boost::shared_ptr<VoSystem::Trace>& PhaseCorrectionReferenceFile::Trace()
{
  static boost::shared_ptr<VoSystem::Trace> trace;
  static std::atomic<bool> made(false);
  // Fast path: once the trace is made, the acquire load sees the stored pointer without taking the
  // lock.
  if (!made.load(std::memory_order_acquire))
  {
    boost::recursive_mutex::scoped_lock lock(VoSystem::StaticMutex::Instance());
    // Checked again under the process-wide recursive mutex, so two threads arriving together make
    // only one trace.
    if (!made.load(std::memory_order_relaxed))
    {
      trace.reset(new VoSystem::Trace("EpiReference", 100));
      // The release store is made after reset, so a thread that sees made as true also sees the
      // trace.
      made.store(true, std::memory_order_release);
    }
  }
  return trace;
}

// ---------------------------------------------------------------------------------------
// Read side

void PhaseCorrectionReferenceFile::Read() const
{
  // Already loaded: nothing is read again and no log entry is sent.
  if (ReadOnce())
  {
    return;
  }
  try
  {
    // Only a FileAccessException is logged before it is rethrown; other errors, such as the
    // ReconException for an unknown extension, pass without a log entry.
    LatestValue();
  }
  catch (VoSystem::FileAccessException const&)
  {
    VoSystem::SyslogEntry(VO_CODE_LOCATION, MissingOrUnreadableSyslogCode).Send();
    throw;
  }
}

PhaseCorrectionCoefficientsType const& PhaseCorrectionReferenceFile::LoadedValue() const
{
  // Once loaded, the object keeps what it loaded: the file is not looked at again.
  return ReadOnce() ? CachedValue() : LatestValue();
}

// A channel of -1 checks the slice alone.
void PhaseCorrectionReferenceFile::CheckSliceAndChannel(unsigned int slice, long channel) const
{
  blitz::Array<float, 3> const& linear = LoadedValue().first.first;
  // The slice is compared with the loaded value's slice extent: with 20 slices, slice 20 fails.
  bool const sliceFits = slice < static_cast<unsigned int>(linear.extent(2));
  // Compared as long, so a channel of -1 is below any extent and always passes; that is how the
  // slice-only check works.
  bool const channelFits = channel < static_cast<long>(linear.extent(1));
  if (sliceFits && channelFits)
  {
    return;
  }
  // An object with no source, such as one loaded from XML, is named "(persisted)" in the message.
  std::string const file =
      SourcedDataBase::Source()
          ? static_cast<Source const&>(*SourcedDataBase::Source()).AbsoluteFilePath().string()
          : std::string("(persisted)");
  // The slice is reported first: when both indices are out of range, only the slice appears in the
  // message.
  if (!sliceFits)
  {
    throw ReconException(VO_CODE_LOCATION,
                         "Slice %s is out of range for the phase correction reference file '%s', "
                         "which holds %d slices.",
                         Text(slice), file, linear.extent(2), false);
  }
  throw ReconException(VO_CODE_LOCATION,
                       "Channel %s is out of range for the phase correction reference file "
                       "'%s', which holds %d channels.",
                       std::to_string(channel), file, linear.extent(1), false);
}

blitz::Array<float, 1> PhaseCorrectionReferenceFile::LinearCoefficients(unsigned int slice,
                                                                        unsigned int channel) const
{
  CheckSliceAndChannel(slice, channel);
  // The copy shares the loaded data, so the returned slice is a view into the loaded value, not a
  // copy of it.
  blitz::Array<float, 3> coefficients = LoadedValue().first.first;
  // With zero views the result is an empty array rather than a range taken over the empty extent.
  if (coefficients.extent(0) == 0)
  {
    return blitz::Array<float, 1>();  // Blitz++ refuses a range over an empty extent
  }
  return coefficients(blitz::Range::all(), static_cast<int>(channel), static_cast<int>(slice));
}

blitz::Array<float, 1> PhaseCorrectionReferenceFile::ConstantCoefficients(
    unsigned int slice, unsigned int channel) const
{
  CheckSliceAndChannel(slice, channel);
  blitz::Array<float, 3> coefficients = LoadedValue().first.second;
  if (coefficients.extent(0) == 0)
  {
    return blitz::Array<float, 1>();  // Blitz++ refuses a range over an empty extent
  }
  return coefficients(blitz::Range::all(), static_cast<int>(channel), static_cast<int>(slice));
}

blitz::Array<float, 2> PhaseCorrectionReferenceFile::LinearCoefficients(unsigned int slice) const
{
  CheckSliceAndChannel(slice, -1);
  blitz::Array<float, 3> coefficients = LoadedValue().first.first;
  // Either extent being zero gives a new array of that zero shape, which shares nothing with the
  // loaded value.
  if (coefficients.extent(0) == 0 || coefficients.extent(1) == 0)
  {
    // Blitz++ refuses a range over an empty extent.
    return blitz::Array<float, 2>(coefficients.extent(0), coefficients.extent(1));
  }
  // A (view, channel) view of the slice.
  return coefficients(blitz::Range::all(), blitz::Range::all(), static_cast<int>(slice));
}

blitz::Array<float, 2> PhaseCorrectionReferenceFile::ConstantCoefficients(unsigned int slice) const
{
  CheckSliceAndChannel(slice, -1);
  blitz::Array<float, 3> coefficients = LoadedValue().first.second;
  if (coefficients.extent(0) == 0 || coefficients.extent(1) == 0)
  {
    // Blitz++ refuses a range over an empty extent.
    return blitz::Array<float, 2>(coefficients.extent(0), coefficients.extent(1));
  }
  return coefficients(blitz::Range::all(), blitz::Range::all(), static_cast<int>(slice));
}

int PhaseCorrectionReferenceFile::MaximumSnrChannel(int slice) const
{
  // This check takes the place of CheckSliceAndChannel: the slice is signed and is checked against
  // the length of the channel list, which includes refusing a negative slice.
  blitz::Array<int, 1> const& channels = LoadedValue().second;
  if (slice < 0 || slice >= channels.extent(0))
  {
    throw ReconException(VO_CODE_LOCATION,
                         "Slice %d is out of range for the maximum-SNR channels of the phase "
                         "correction reference file, which holds %d slices.",
                         slice, channels.extent(0), false);
  }
  // The stored channel is returned as loaded, with no check against the channel count.
  return channels(slice);
}

}  // namespace Epi
}  // namespace VoRecon
