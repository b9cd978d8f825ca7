// The EPI static phase-correction coefficients carried from a reference scan to the scans
// corrected with them: per slice and channel one linear and one constant coefficient per view,
// and per slice the channel of highest SNR. Read from "ref.h5" (or the legacy "ref.dat") in
// the input application-data directory; written to "ref.h5" in the output one.
#pragma once

#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <blitz/array.h>
#include <boost/filesystem/path.hpp>
#include <boost/serialization/access.hpp>
#include <boost/serialization/export.hpp>
#include <boost/shared_ptr.hpp>

#include "System/Utilities/FileSource.h"
#include "System/Utilities/SourcedData.h"

namespace VoSystem
{
class Trace;
}

namespace VoHdf5
{
class File;
}

namespace VoRecon
{
namespace Control
{
class ProcessingControl;
}

namespace Epi
{

// (linear, constant) coefficients and the maximum-SNR channel of every slice.
typedef std::pair<std::pair<blitz::Array<float, 3>, blitz::Array<float, 3>>, blitz::Array<int, 1>>
    PhaseCorrectionCoefficientsType;

// The read side is the sourced value, indexed (view, channel, slice) and loaded once; the
// write side is a separate set of arrays indexed (slice, channel, view) that is written to
// "ref.h5". Writing replaces "ref.h5" only once the new file is complete: a failed reference
// run leaves the former file as it was. Every operation taking a slice and a channel takes the
// slice first; indices and lengths are checked. Used by one thread at a time.
class PhaseCorrectionReferenceFile : public VoSystem::SourcedData<PhaseCorrectionCoefficientsType>
{
public:
  enum class RefFileAccessMode
  {
    Read = 29331,
    Write = 42967
  };

  // The file source of the reference file: "ref.h5" or "ref.dat", sized by the counts it was
  // made with.
  class Source : public VoSystem::FileSource
  {
  public:
    // No file, no counts; for loading from XML.
    Source();
    // The given file.
    Source(boost::filesystem::path const& file, unsigned int slices, unsigned int channels,
           unsigned int yRes);
    // The file that DetectFile finds; none when there is none, so that the first load fails
    // with a FileAccessException (FileDoesNotExist) that names "<directory>/ref.h5", says that
    // "ref.dat" was looked for there too, and what writes the file.
    Source(unsigned int slices, unsigned int channels, unsigned int yRes);
    ~Source() override;

    // Sizes the value (views, channels, slices) and reads the file by its extension.
    void FillValue(VoSystem::DataSource::ValueCarrierBase& carrier, std::ifstream& file) override;

    // Reads "ref.h5" by the source's path; the list of maximum-SNR channels must have one
    // valid channel per slice.
    void ReadRefDotH5(PhaseCorrectionCoefficientsType& value) const;
    // Reads the legacy file from the open stream: one record of 1024 floats per slice and
    // channel (constant coefficients in words 0.., linear ones in words 512..); at most 512
    // views, and the whole expected size must be read.
    void ReadRefDotDat(PhaseCorrectionCoefficientsType const& value, std::ifstream& stream) const;

    unsigned int NumberOfSlices() const { return NumSlices; }
    unsigned int NumberOfChannels() const { return NumChannels; }
    unsigned int AcquisitionYRes() const { return myAcquisitionYRes; }

    // "FileSource", "NumSlices", "NumChannels", "myAcquisitionYRes".
    template <class Archive>
    void serialize(Archive& archive, unsigned int version);

  protected:
    // Without a file: the missing reference file, named as above.
    void DoDefaultFill(VoSystem::DataSource::ValueCarrierBase& carrier) override;

  private:
    friend class boost::serialization::access;

    unsigned int NumSlices;
    unsigned int NumChannels;
    unsigned int myAcquisitionYRes;
    // Where DetectFile looked and found nothing; not part of the XML form.
    boost::filesystem::path myLookupDirectory;
  };

  // Counts 0, no source; for loading from XML.
  PhaseCorrectionReferenceFile();
  // The detected file, loaded at the first access.
  PhaseCorrectionReferenceFile(unsigned int slices, unsigned int channels, unsigned int yRes);
  // The given file, loaded at once; counts from "SliceTable", "NumChannels", "AcquiredYRes".
  PhaseCorrectionReferenceFile(boost::filesystem::path const& file,
                               VoRecon::Control::ProcessingControl const& control);
  // The detected file, loaded at once (Read), or the writable storage prepared (Write).
  PhaseCorrectionReferenceFile(VoRecon::Control::ProcessingControl const& control,
                               RefFileAccessMode mode);
  ~PhaseCorrectionReferenceFile() override;

  // Read side: views into the loaded value (not copies), loading it first when needed.
  virtual blitz::Array<float, 1> LinearCoefficients(unsigned int slice, unsigned int channel) const;
  virtual blitz::Array<float, 1> ConstantCoefficients(unsigned int slice,
                                                      unsigned int channel) const;
  virtual int MaximumSnrChannel(int slice) const;
  // (view, channel) of one slice.
  blitz::Array<float, 2> LinearCoefficients(unsigned int slice) const;
  blitz::Array<float, 2> ConstantCoefficients(unsigned int slice) const;
  // Loads the value unless it was loaded; a missing or unreadable file is sent to the system
  // log before the exception passes.
  void Read() const;

  // Write side. The setters refuse an object that was made for reading.
  void InitializeWritableStorage();
  void LinearCoefficients(blitz::Array<float, 1> const& coefficients, unsigned int slice,
                          unsigned int channel);
  void ConstantCoefficients(blitz::Array<float, 1> const& coefficients, unsigned int slice,
                            unsigned int channel);
  void MaximumSnrChannels(blitz::Array<int, 1> const& channels);
  void MaximumSnrChannels(unsigned int slice, unsigned int channel);
  // Writes the whole file: a new file beside "ref.h5", renamed over it once complete.
  void Write() const;

  // The whole file built in memory slice by slice while later slices' coefficients are still
  // to come, then written as Write() writes it, to the same bytes: AddSlice(s) for s = 0, 1,
  // ... once slice s's coefficients are stored; Commit() adds the slices not added yet and the
  // maximum-SNR channels and writes the file. Nothing reaches the disk before Commit; failures
  // are told as Write tells them. The object must outlive its MemoryWrite.
  class MemoryWrite
  {
  public:
    explicit MemoryWrite(PhaseCorrectionReferenceFile const& file);
    ~MemoryWrite();
    MemoryWrite(MemoryWrite const&) = delete;
    MemoryWrite& operator=(MemoryWrite const&) = delete;

    // Refuses any slice but the next one.
    void AddSlice(unsigned int slice);
    void Commit();

  private:
    PhaseCorrectionReferenceFile const& myFile;
    boost::filesystem::path myPath;
    std::unique_ptr<VoHdf5::File> myImage;
    unsigned int myNextSlice;
  };
  // Slice by slice: each step adds to one pending new file, which replaces "ref.h5" as soon
  // as it holds every slice and the maximum-SNR channels (at FinalizeWrite or
  // WriteMaxSnrChannels, whichever completes it). A pending file that is never completed is
  // removed with the object.
  void WriteSliceCoefficients(int slice);
  void WriteMaxSnrChannels() const;
  void FinalizeWrite();

  unsigned int NumberOfSlices() const { return Slices; }
  unsigned int NumberOfChannels() const { return Channels; }
  unsigned int NumberOfViews() const { return YRes; }
  bool IsWritableStorageInitialized() const { return Initialized; }
  PhaseCorrectionCoefficientsType const& WritableCoefficients() const
  {
    return StaticCorrectionCoefficients;
  }

  // "ref.h5" or "ref.dat" in the input application-data directory (the name only), or empty.
  static boost::filesystem::path DetectFile();
  // The input application-data directory, where DetectFile looks.
  static boost::filesystem::path LookupDirectory();
  // The process-wide trace "EpiReference".
  static boost::shared_ptr<VoSystem::Trace>& Trace();

  static std::string const ourSliceDataSetNamePrefix;
  static std::string const ourChannelDataSetNamePrefix;
  static std::string const ourLinearCoefficientsDataSetName;
  static std::string const ourConstantCoefficientsDataSetName;
  static std::string const ourMaxSnrChannelsDataSetName;

  // "SourcedData", "StaticCorrectionCoefficients", "Initialized", "Slices", "Channels",
  // "YRes"; compiled for the XML archives in PhaseCorrectionReferenceFileArchive.cpp.
  template <class Archive>
  void serialize(Archive& archive, unsigned int version);

private:
  friend class boost::serialization::access;
  class PendingFile;

  struct Counts
  {
    unsigned int slices;
    unsigned int channels;
    unsigned int yRes;
  };

  // With the source of the given file, or of the detected one when file is null.
  PhaseCorrectionReferenceFile(Counts const& counts, boost::filesystem::path const* file,
                               bool readOnly);
  static Counts UnsignedCounts(VoRecon::Control::ProcessingControl const& control);
  static Counts SignedCounts(VoRecon::Control::ProcessingControl const& control);

  PhaseCorrectionCoefficientsType const& LoadedValue() const;
  void CheckWritable(char const* what) const;
  void PrepareForStore();
  void CheckStore(unsigned int slice, unsigned int channel, int length) const;
  PhaseCorrectionCoefficientsType WritableOrZeros() const;
  void CheckSliceAndChannel(unsigned int slice, long channel) const;
  PendingFile& Pending() const;
  void CompletePending() const;

  PhaseCorrectionCoefficientsType StaticCorrectionCoefficients;
  bool Initialized;
  unsigned int Slices;
  unsigned int Channels;
  unsigned int YRes;
  std::vector<unsigned int> myWrittenSlices;
  // Set for the objects made to read a file: stores into them are refused.
  bool myReadOnly;
  // The new file of a slice-by-slice write, until it is complete.
  mutable boost::shared_ptr<PendingFile> myPendingFile;
};

// Registers the holder of a reference file in a VoSystem::Any for the XML archives; the
// program calls it once so that the registering unit is linked. Returns true.
bool RegisterReferenceFileHolder();

}  // namespace Epi
}  // namespace VoRecon

BOOST_CLASS_EXPORT_KEY2(VoRecon::Epi::PhaseCorrectionReferenceFile,
                        "VoRecon::Epi::PhaseCorrectionReferenceFile")
BOOST_CLASS_EXPORT_KEY2(VoRecon::Epi::PhaseCorrectionReferenceFile::Source,
                        "VoRecon::Epi::PhaseCorrectionReferenceFile::Source")
BOOST_CLASS_EXPORT_KEY2(VoSystem::SourcedData<VoRecon::Epi::PhaseCorrectionCoefficientsType>,
                        "VoSystem::SourcedData<VoRecon::Epi::PhaseCorrectionCoefficientsType>")
