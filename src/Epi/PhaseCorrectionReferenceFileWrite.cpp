// The reference file's write side: the writable coefficients, their setters, and "ref.h5"
// written whole or slice by slice, always into a new file that replaces the former one only
// once it is complete.
#include "Epi/PhaseCorrectionReferenceFile.h"

#include <stdexcept>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>
#include <boost/numeric/conversion/cast.hpp>

#include "Common/Path.h"
#include "Epi/EpiException.h"
#include "Hdf5/File.h"
#include "System/Trace/Trace.h"
#include "System/Utilities/CodeLocation.h"
#include "System/Utilities/TemporarySiblingFile.h"

namespace fs = boost::filesystem;

namespace VoRecon
{
namespace Epi
{

namespace
{

// Every writer, whole-file or slice-by-slice, targets and replaces this same path; Path is
// initialized on each call before the base is looked up.
fs::path ReferencePath()
{
  VoRecon::Path::Initialize();
  return fs::path(VoSystem::Path::BaseGet(VoRecon::Path::OutputAppDataKey())) / "ref.h5";
}

std::string IndexText(unsigned int value)
{
  return std::to_string(value);
}

// The coefficient datasets of every channel of one slice.
void WriteSlice(VoHdf5::File const& file, PhaseCorrectionCoefficientsType const& data,
                unsigned int channels, int slice)
{
  using Self = PhaseCorrectionReferenceFile;
  // The arrays are indexed (slice, channel, view) here, the order InitializeWritableStorage sizes
  // them in.
  std::string const sliceGroup = Self::ourSliceDataSetNamePrefix + std::to_string(slice);
  // Blitz array copies reference the same data, so taking these writes nothing and copies no
  // coefficients.
  blitz::Array<float, 3> linear = data.first.first;
  blitz::Array<float, 3> constant = data.first.second;
  // The slice's group opened (or made) once, each channel's group once for its two datasets.
  H5::Group const sliceLevel = file.CreateGroup(sliceGroup);
  for (unsigned int c = 0; c < channels; ++c)
  {
    std::string const channelGroup = Self::ourChannelDataSetNamePrefix + IndexText(c);
    H5::Group const channelLevel = VoHdf5::Util::CreateGroup(sliceLevel, channelGroup);
    int const channel = static_cast<int>(c);
    // One slice and channel gives a 1-D view of YRes values, written as a dataset of that
    // channel's group.
    blitz::Array<float, 1> const linearView = linear(slice, channel, blitz::Range::all());
    VoHdf5::Util::Write(linearView, channelLevel, Self::ourLinearCoefficientsDataSetName);
    blitz::Array<float, 1> const constantView = constant(slice, channel, blitz::Range::all());
    VoHdf5::Util::Write(constantView, channelLevel, Self::ourConstantCoefficientsDataSetName);
  }
}

// The channel list is written apart from the slices, so slice-by-slice writing tracks it as a
// piece of its own (MaxSnrWritten).
void WriteMaxSnr(VoHdf5::File const& file, PhaseCorrectionCoefficientsType const& data)
{
  file.Write(data.second,
             VoHdf5::File::Split(PhaseCorrectionReferenceFile::ourMaxSnrChannelsDataSetName));
}

}  // namespace

// The new file of a slice-by-slice write: an empty HDF5 file beside "ref.h5" at first, and
// what has been written into it since.
class PhaseCorrectionReferenceFile::PendingFile
{
public:
  // The temporary sibling is created and closed first, so failing to make it throws before any
  // data is written. An empty HDF5 file is then made at its path, which later writes open with
  // OpenOrCreate and add to.
  PendingFile(fs::path const& target, unsigned int slices)
      : myTemporary(target), mySlices(slices, false), myMaxSnrWritten(false)
  {
    if (!myTemporary.IsOpen() || !myTemporary.Close())
    {
      throw ReconException(VO_CODE_LOCATION,
                           "Cannot create a new EPI Reference file beside '%s': %s",
                           target.string(), myTemporary.Error().message(), false);
    }
    VoHdf5::File(myTemporary.Path().string(), VoHdf5::File::OpenMode::Create).Close();
  }

  std::string Path() const { return myTemporary.Path().string(); }

  // slice must be below the count given at construction, because vector indexing does not check
  // it.
  bool HoldsSlice(unsigned int slice) const { return mySlices[slice]; }
  void SliceWritten(unsigned int slice) { mySlices[slice] = true; }
  void MaxSnrWritten() { myMaxSnrWritten = true; }

  // The file is complete once every slice counted at construction and the channel list are
  // written. With zero slices, only the channel list is needed.
  bool IsComplete() const
  {
    for (bool const held : mySlices)
    {
      if (!held)
      {
        return false;
      }
    }
    return myMaxSnrWritten;
  }

  // Replacing the target happens only here. A failure keeps the former file and is reported with
  // the system's error message.
  void Commit()
  {
    if (!myTemporary.Commit())
    {
      throw ReconException(VO_CODE_LOCATION, "Cannot replace the EPI Reference file '%s': %s",
                           myTemporary.Target().string(), myTemporary.Error().message(), false);
    }
  }

private:
  VoSystem::TemporarySiblingFile myTemporary;
  // One flag per slice, set as each slice is written into the temporary file.
  std::vector<bool> mySlices;
  bool myMaxSnrWritten;
};

// ---------------------------------------------------------------------------------------
// Writable storage

void PhaseCorrectionReferenceFile::CheckWritable(char const* what) const
{
  // An object opened for reading refuses every store and write, and the message names the refused
  // action.
  if (myReadOnly)
  {
    throw ReconException(VO_CODE_LOCATION,
                         "The phase correction reference file was opened for reading: %s is "
                         "refused, so that the file it was read from stays as it is.",
                         std::string(what), false);
  }
}

// Sizes both arrays to slices × channels × views and zeroes them, so coefficients never stored are
// written as zeros. For example, 2 slices, 8 channels and 64 views give two arrays of 1024 floats
// and a list of 2 zeros.
void PhaseCorrectionReferenceFile::InitializeWritableStorage()
{
  CheckWritable("preparing the writable coefficients");
  int const slices = static_cast<int>(Slices);
  int const channels = static_cast<int>(Channels);
  int const views = static_cast<int>(YRes);
  StaticCorrectionCoefficients.first.first.resize(slices, channels, views);
  StaticCorrectionCoefficients.first.first = 0.0f;
  StaticCorrectionCoefficients.first.second.resize(slices, channels, views);
  StaticCorrectionCoefficients.first.second = 0.0f;
  StaticCorrectionCoefficients.second.resize(slices);
  StaticCorrectionCoefficients.second = 0;
  // resize keeps existing elements, so marks of slices already written survive a second
  // preparation.
  myWrittenSlices.resize(Slices, 0);
  // The file is not touched here: the former "ref.h5" stays until a complete new one
  // replaces it.
  Initialized = true;
}

// Every setter calls this first. Only the first store sizes and zeroes the arrays, and later ones
// keep what is already stored.
void PhaseCorrectionReferenceFile::PrepareForStore()
{
  CheckWritable("storing coefficients");
  if (!Initialized)
  {
    InitializeWritableStorage();
  }
}

// The slice and channel must be below the counts, and the length must equal YRes exactly. With
// YRes 64, lists of 63 or 65 values are both refused.
void PhaseCorrectionReferenceFile::CheckStore(unsigned int slice, unsigned int channel,
                                              int length) const
{
  if (slice >= Slices || channel >= Channels)
  {
    throw ReconException(VO_CODE_LOCATION,
                         "Cannot store the phase correction coefficients of slice %s, channel %s: "
                         "the reference file holds %s slices of %s channels.",
                         IndexText(slice), IndexText(channel), IndexText(Slices),
                         IndexText(Channels), false);
  }
  if (length != static_cast<int>(YRes))
  {
    throw ReconException(VO_CODE_LOCATION,
                         "Cannot store %d phase correction coefficients for slice %s, channel %s: "
                         "the reference file holds %s views.",
                         length, IndexText(slice), IndexText(channel), IndexText(YRes), false);
  }
}

namespace
{

// Copies by position from the source's lower bound, so a list whose index base is not zero still
// fills views 0 to extent-1.
void Store(blitz::Array<float, 3>& target, blitz::Array<float, 1> const& coefficients,
           unsigned int slice, unsigned int channel)
{
  int const base = coefficients.lbound(0);
  for (int v = 0; v < coefficients.extent(0); ++v)
  {
    target(static_cast<int>(slice), static_cast<int>(channel), v) = coefficients(base + v);
  }
}

}  // namespace

// Prepare, check, then copy. A refused check may leave the arrays freshly sized and zeroed, but
// leaves this slice and channel unwritten.
void PhaseCorrectionReferenceFile::LinearCoefficients(blitz::Array<float, 1> const& coefficients,
                                                      unsigned int slice, unsigned int channel)
{
  PrepareForStore();
  CheckStore(slice, channel, coefficients.extent(0));
  Store(StaticCorrectionCoefficients.first.first, coefficients, slice, channel);
}

void PhaseCorrectionReferenceFile::ConstantCoefficients(blitz::Array<float, 1> const& coefficients,
                                                        unsigned int slice, unsigned int channel)
{
  PrepareForStore();
  CheckStore(slice, channel, coefficients.extent(0));
  Store(StaticCorrectionCoefficients.first.second, coefficients, slice, channel);
}

// Every entry is checked before any is stored, so a refused list changes no stored channel. With 8
// channels, for example, an entry of 8 or of -1 is refused.
void PhaseCorrectionReferenceFile::MaximumSnrChannels(blitz::Array<int, 1> const& channels)
{
  PrepareForStore();
  if (channels.extent(0) != static_cast<int>(Slices))
  {
    throw ReconException(VO_CODE_LOCATION,
                         "Cannot store %d maximum-SNR channels: the reference file holds %s "
                         "slices.",
                         channels.extent(0), IndexText(Slices), false);
  }
  int const base = channels.lbound(0);
  for (int s = 0; s < channels.extent(0); ++s)
  {
    int const channel = channels(base + s);
    if (channel < 0 || channel >= static_cast<int>(Channels))
    {
      throw ReconException(VO_CODE_LOCATION,
                           "Cannot store channel %d as the maximum-SNR channel of slice %d: the "
                           "reference file holds %s channels.",
                           channel, s, IndexText(Channels), false);
    }
  }
  for (int s = 0; s < channels.extent(0); ++s)
  {
    StaticCorrectionCoefficients.second(s) = channels(base + s);
  }
}

// Sets the entry of one slice only. Other slices keep what was stored, which is zero if they were
// never set.
void PhaseCorrectionReferenceFile::MaximumSnrChannels(unsigned int slice, unsigned int channel)
{
  PrepareForStore();
  if (slice >= Slices || channel >= Channels)
  {
    throw ReconException(VO_CODE_LOCATION,
                         "Cannot store channel %s as the maximum-SNR channel of slice %s: the "
                         "reference file holds %s slices of %s channels.",
                         IndexText(channel), IndexText(slice), IndexText(Slices),
                         IndexText(Channels), false);
  }
  StaticCorrectionCoefficients.second(static_cast<int>(slice)) = static_cast<int>(channel);
}

// ---------------------------------------------------------------------------------------
// Writing

PhaseCorrectionCoefficientsType PhaseCorrectionReferenceFile::WritableOrZeros() const
{
  // Returns zeros of the current extents when nothing was stored. Otherwise it returns the stored
  // arrays, which reference the stored data rather than a copy, once their shapes are checked
  // against Slices, Channels and YRes.
  int const slices = static_cast<int>(Slices);
  int const channels = static_cast<int>(Channels);
  int const views = static_cast<int>(YRes);
  if (!Initialized)
  {
    // Never prepared: coefficients never stored are written as zeros.
    PhaseCorrectionCoefficientsType zeros;
    zeros.first.first.resize(slices, channels, views);
    zeros.first.first = 0.0f;
    zeros.first.second.resize(slices, channels, views);
    zeros.first.second = 0.0f;
    zeros.second.resize(slices);
    zeros.second = 0;
    return zeros;
  }
  blitz::TinyVector<int, 3> const shape(slices, channels, views);
  // This refuses arrays sized before the extents were changed, and restored arrays whose shapes
  // differ from the restored extents.
  if (blitz::any(StaticCorrectionCoefficients.first.first.shape() != shape) ||
      blitz::any(StaticCorrectionCoefficients.first.second.shape() != shape) ||
      StaticCorrectionCoefficients.second.extent(0) != slices)
  {
    throw ReconException(VO_CODE_LOCATION,
                         "The writable phase correction coefficients do not have the extents of "
                         "%s slices, %s channels and %s views.",
                         IndexText(Slices), IndexText(Channels), IndexText(YRes), false);
  }
  return StaticCorrectionCoefficients;
}

namespace
{

// Runs one step of writing "ref.h5" to path. A failure of the system call that puts the file
// on the disk (its reason set in reason) is told with that reason; others name the file only
// (the cause goes to the reference file's trace), or carry the text of the reconstruction's
// own exception.
template <typename Step>
void WriteStep(fs::path const& path, Step const& step)
{
  std::string reason;
  // Exceptions of any type other than these two pass through unwrapped.
  try
  {
    step(reason);
  }
  catch (ReconException const& error)
  {
    throw ReconException(VO_CODE_LOCATION, "Error writing EPI Reference file '%s', because %s",
                         path.string(), std::string(error.what()), true);
  }
  catch (std::exception const& error)
  {
    if (!reason.empty())
    {
      throw ReconException(VO_CODE_LOCATION, "Error writing EPI Reference file '%s': %s",
                           path.string(), reason, true);
    }
    PhaseCorrectionReferenceFile::Trace()->Buffer().Trace(VoSystem::TraceLevel::Error,
                                                          VO_CODE_LOCATION, "Writing %s failed: %s",
                                                          path, std::string(error.what()));
    throw ReconException(VO_CODE_LOCATION, "Error writing EPI Reference file '%s'", path.string(),
                         true);
  }
}

}  // namespace

// A whole-file write builds the complete image in memory and replaces "ref.h5" in one commit,
// without touching the slice-by-slice pending file or marks.
void PhaseCorrectionReferenceFile::Write() const
{
  MemoryWrite write(*this);
  write.Commit();
}

// The file is built in memory and written with one sequence of plain writes, so that a full
// disk or a size limit is an error of a system call whose reason can be told.
PhaseCorrectionReferenceFile::MemoryWrite::MemoryWrite(PhaseCorrectionReferenceFile const& file)
    : myFile(file), myNextSlice(0)
{
  // The read-only refusal and the shape check both run before the in-memory file is made, so a
  // refused write creates nothing.
  myFile.CheckWritable("writing");
  // Coefficients of the wrong extents are refused before anything is made.
  myFile.WritableOrZeros();
  myPath = ReferencePath();
  WriteStep(myPath,
            [&](std::string&)
            {
              myImage.reset(new VoHdf5::File(myPath.string() + " (in memory)",
                                             VoHdf5::File::OpenMode::CreateInMemory));
            });
}

PhaseCorrectionReferenceFile::MemoryWrite::~MemoryWrite() = default;

// Slices are added in order from 0 and only before Commit. After slices 0 and 1, for example, only
// slice 2 is accepted. Each slice is written with the coefficients stored at that moment, so later
// stores to it do not reach the file.
void PhaseCorrectionReferenceFile::MemoryWrite::AddSlice(unsigned int slice)
{
  if (slice != myNextSlice || slice >= myFile.Slices || !myImage)
  {
    throw ReconException(VO_CODE_LOCATION,
                         "Slice %s cannot be added to the reference file '%s' next: %s of %s "
                         "slices are added.",
                         IndexText(slice), myPath.string(), IndexText(myNextSlice),
                         IndexText(myFile.Slices), false);
  }
  PhaseCorrectionCoefficientsType const data = myFile.WritableOrZeros();
  WriteStep(myPath, [&](std::string&)
            { WriteSlice(*myImage, data, myFile.Channels, static_cast<int>(slice)); });
  ++myNextSlice;
}

void PhaseCorrectionReferenceFile::MemoryWrite::Commit()
{
  // Commit resets myImage, so a second Commit, or an AddSlice after one, is refused.
  if (!myImage)
  {
    throw ReconException(VO_CODE_LOCATION, "The reference file '%s' is written already.",
                         myPath.string(), false);
  }
  PhaseCorrectionCoefficientsType const data = myFile.WritableOrZeros();
  WriteStep(myPath,
            [&](std::string& reason)
            {
              std::vector<unsigned char> image;
              {
                // Slices not yet added are written now and the channel list last, before the image
                // is taken.
                for (unsigned int s = myNextSlice; s < myFile.Slices; ++s)
                {
                  WriteSlice(*myImage, data, myFile.Channels, static_cast<int>(s));
                }
                myNextSlice = myFile.Slices;
                WriteMaxSnr(*myImage, data);
                // The bytes are copied out before the in-memory file is closed and released.
                image = myImage->Image();
                myImage->Close();
                myImage.reset();
              }
              // The bytes go to a temporary file beside the target, are synced, and only then
              // replace it. Any failure leaves the former file in place and sets reason, so the
              // error names the system's message.
              VoSystem::TemporarySiblingFile temporary(myPath);
              if (!temporary.IsOpen() || !temporary.Write(image.data(), image.size()) ||
                  !temporary.Sync() || !temporary.Commit())
              {
                reason = temporary.Error().message();
                throw std::runtime_error(reason);
              }
            });
}

// The pending file is created on the first slice-by-slice write and held in a member that const
// writers can set. It lasts until CompletePending commits it.
PhaseCorrectionReferenceFile::PendingFile& PhaseCorrectionReferenceFile::Pending() const
{
  if (!myPendingFile)
  {
    myPendingFile = boost::make_shared<PendingFile>(ReferencePath(), Slices);
  }
  return *myPendingFile;
}

// The member is cleared before Commit, so a failed commit is not retried with the same file: the
// next write starts a new, empty pending file.
void PhaseCorrectionReferenceFile::CompletePending() const
{
  if (myPendingFile && myPendingFile->IsComplete())
  {
    boost::shared_ptr<PendingFile> const complete = myPendingFile;
    myPendingFile.reset();
    complete->Commit();
  }
}

// Writes one slice into the pending file, marks it both there and in myWrittenSlices, and commits
// once the slice completes the file.
void PhaseCorrectionReferenceFile::WriteSliceCoefficients(int slice)
{
  CheckWritable("writing");
  // Negative slices are refused here, before the unsigned conversions below.
  if (slice < 0 || slice >= static_cast<long>(Slices))
  {
    throw ReconException(VO_CODE_LOCATION,
                         "Cannot write slice %d: the phase correction reference file holds %s "
                         "slices.",
                         slice, IndexText(Slices), false);
  }
  PhaseCorrectionCoefficientsType const data = WritableOrZeros();
  PendingFile& pending = Pending();
  {
    VoHdf5::File file(pending.Path(), VoHdf5::File::OpenMode::OpenOrCreate);
    WriteSlice(file, data, Channels, slice);
    file.Close();
  }
  pending.SliceWritten(static_cast<unsigned int>(slice));
  // The marks are not serialized, so on a restored object that was never prepared they are empty
  // until sized here.
  myWrittenSlices.resize(Slices, 0);
  myWrittenSlices[static_cast<std::size_t>(slice)] = 1;
  CompletePending();
}

// The pending file is committed only once the channel list and every slice are in it.
void PhaseCorrectionReferenceFile::WriteMaxSnrChannels() const
{
  CheckWritable("writing");
  PhaseCorrectionCoefficientsType const data = WritableOrZeros();
  PendingFile& pending = Pending();
  {
    VoHdf5::File file(pending.Path(), VoHdf5::File::OpenMode::OpenOrCreate);
    WriteMaxSnr(file, data);
    file.Close();
  }
  pending.MaxSnrWritten();
  CompletePending();
}

// Writes every unmarked slice, and every marked slice the pending file does not hold. For example,
// with marks {1,1,0} and a pending file holding only slice 0, slices 1 and 2 are written.
void PhaseCorrectionReferenceFile::FinalizeWrite()
{
  CheckWritable("writing");
  myWrittenSlices.resize(Slices, 0);
  for (std::size_t i = 0; i < myWrittenSlices.size(); ++i)
  {
    // A slice marked written but missing from the file being built (written into a file that
    // has replaced "ref.h5" since) is written again, so that the new file is complete.
    bool const inPendingFile = myPendingFile && myPendingFile->HoldsSlice(static_cast<unsigned>(i));
    if (myWrittenSlices[i] == 1 && (!myPendingFile || inPendingFile))
    {
      continue;
    }
    WriteSliceCoefficients(boost::numeric_cast<int>(i));
  }
  // The pending file is committed only if it now holds every slice and the channel list.
  CompletePending();
}

}  // namespace Epi
}  // namespace VoRecon
