/*
 * Reads and writes the exam's Parax calibration as HDF5. The constructors take the scan's coil,
 * exam, patient set-up and channel count from the control or the arguments. CheckMatch compares
 * the file's root header group with that set-up. OnReadyForReading reads the record and arrays of
 * the object's own type, refuses them through Mismatch and the finiteness checks, and only then
 * lets the members refer to the arrays. Every read runs inside Reading, which turns a failure into
 * a ReconException naming the file, while writing goes through a Writer that must first be made by
 * HandleNewWritePaths.
 */
#include "Parax/CalibrationFile.h"

#include <cmath>
#include <sstream>
#include <vector>

#include <H5Cpp.h>

#include "Common/ExamDataStorageInfo.h"
#include "Common/ReconException.h"
#include "Control/ParamKey.h"
#include "Control/ProcessingControl.h"
#include "Core/Reformatter.h"
#include "Hdf5/File.h"
#include "System/Exceptions/CommonExceptionBaseT.h"
#include "System/Trace/TraceBuffer.h"
#include "System/Trace/TraceLevel.h"
#include "System/Utilities/CodeLocation.h"

namespace fs = boost::filesystem;

namespace VoRecon
{
namespace Parax
{

namespace
{

// Four indices whose extents Mismatch requires to be xRes, yRes, channels and slices, in that
// order.
typedef blitz::Array<std::complex<float>, 4> RatioArray;
// Three indices whose extents Mismatch requires to be xRes, yRes and slices.
typedef blitz::Array<float, 3> CoilArray;

// Identifier and format of the storage description that each of the three constructors builds.
char const* const ParaxIdentifier = "Parax";
char const* const ParaxFormat = "h5";

// The coil first, then the exam: the order in which the scan's parameters are looked up.
CalibrationStorageInfo StorageInfoOf(Control::ProcessingControl const& control)
{
  std::int32_t const coil = control.Value<int>("CoilConfigUID");
  std::uint32_t const exam = control.Value<unsigned int>("ExamNumber");
  // The description takes the exam first and the coil last, the reverse of the lookup order.
  return CalibrationStorageInfo(exam, ParaxIdentifier, ParaxFormat, coil);
}

// The scan's channel count when its control has one, else 0 (no requirement).
std::int32_t ScanChannelsOf(Control::ProcessingControl const& control)
{
  // Testing the entries first means a control without "NumChannels" never reaches Value. The 0
  // returned then never refuses in Mismatch, because by that test the record's channel count is
  // already positive.
  Control::ParamCollection::Map const& entries = control.Collection().Entries();
  if (entries.find(Control::ParamKey("NumChannels")) == entries.end())
  {
    return 0;
  }
  return control.Value<int>("NumChannels");
}

// The error trace entries that an exception of the HDF5 library leaves.
void TraceHdf5Exception(H5::Exception const& error)
{
  // Three Info entries go to the error buffer: a marker, the library's detail message and the name
  // of the failing function.
  boost::shared_ptr<VoSystem::TraceBuffer> const& errors = VoSystem::TraceBuffer::ErrorBuffer();
  errors->Trace(VoSystem::TraceLevel::Info, VO_CODE_LOCATION, "HDF5 Exception...");
  errors->Trace(VoSystem::TraceLevel::Info, VO_CODE_LOCATION, "%s", error.getDetailMsg());
  errors->Trace(VoSystem::TraceLevel::Info, VO_CODE_LOCATION, "%s", error.getFuncName());
}

// Reads with the reading errors of the file: whatever fails inside is reported naming it.
template <class Read>
void Reading(fs::path const& file, VoSystem::CodeLocation const& location, Read&& read)
{
  try
  {
    // Runs at once and in the caller's frame; the lambdas capture by reference, so they fill the
    // caller's record, arrays and mismatch text.
    read();
  }
  catch (std::exception const& error)
  {
    // The system's and the libraries' own texts (a file that cannot be read, not an HDF5 file,
    // a missing dataset) say what is wrong with it.
    throw ReconException(location, "Error reading Parax Calibration file '%s', because %s",
                         file.string(), std::string(error.what()), false);
  }
  catch (H5::Exception const& error)
  {
    // The library's details go to the error buffer as well as into the message of the exception
    // thrown next.
    TraceHdf5Exception(error);
    throw ReconException(location, "HD5F Error reading Parax Calibration file '%s': %s: %s",
                         file.string(), error.getFuncName(), error.getDetailMsg(), false);
  }
  catch (...)
  {
    // Any other thrown type gives a message that names only the file.
    throw ReconException(location, "Error reading Parax Calibration file '%s'", file.string(),
                         false);
  }
}

// The declared extents of a dataset in the arrays' index order (the first index first).
CalibrationFile::Extents Reversed(VoHdf5::Util::DimensionList const& dimensions)
{
  // Example: a dataset declared as (20, 8, 128, 256) gives the extents (256, 128, 8, 20).
  return CalibrationFile::Extents(dimensions.rbegin(), dimensions.rend());
}

// Formats extents for the mismatch messages: (256, 128, 8, 20) gives "(256, 128, 8, 20)", and no
// extents give "()".
std::string Text(CalibrationFile::Extents const& extents)
{
  std::ostringstream text;
  text << "(";
  for (std::size_t d = 0; d < extents.size(); ++d)
  {
    text << (d ? ", " : "") << extents[d];
  }
  text << ")";
  return text.str();
}

// Why a dataset of the calibration is not read: more bytes than a dataset may take (the
// record, which sizes the arrays, comes from the same file).
std::string SizeRefusal(std::string const& tag, VoHdf5::Util::DimensionList const& dimensions,
                        std::size_t elementSize)
{
  // An empty refusal means the dataset may be read; it is returned unchanged, so callers can go on
  // testing empty(). A refusal is prefixed with the tag, for example "its dataset VirtualCoils "
  // followed by the refusal.
  std::string const refusal = VoHdf5::Util::ReadRefusal(dimensions, elementSize);
  return refusal.empty() ? refusal : "its dataset " + tag + " " + refusal;
}

bool IsFinite(float value)
{
  return std::isfinite(value);
}

bool IsFinite(std::complex<float> const& value)
{
  // A complex value counts as finite only when both its real and imaginary parts are.
  return std::isfinite(value.real()) && std::isfinite(value.imag());
}

template <class T, int N>
bool AllFinite(blitz::Array<T, N> const& array)
{
  // Stops at the first value that is not finite; an empty array counts as all finite.
  for (typename blitz::Array<T, N>::const_iterator it = array.begin(); it != array.end(); ++it)
  {
    if (!IsFinite(*it))
    {
      return false;
    }
  }
  return true;
}

// Whether the record places the calibration volume with finite numbers only.
bool FinitePlacement(CalibrationInfo const& info)
{
  // Starts from the scan centre and folds in every corner coordinate of both slices with &&, so
  // one value that is not finite makes the whole result false.
  bool finite = IsFinite(info.scanCenter);
  for (SliceCorners const* corners :
       {&info.FirstSliceCornerPoints(), &info.LastSliceCornerPoints()})
  {
    for (float value : corners->AsVector())
    {
      finite = finite && IsFinite(value);
    }
  }
  return finite;
}

}  // namespace

std::string const CalibrationFile::CalibrationMaxTag = "CalibrationMax";
std::string const CalibrationFile::CalibrationMeanTag = "CalibrationMean";
std::string const CalibrationFile::RatioMeanTag = "RatioMean";
std::string const CalibrationFile::SensitivityRatiosTag = "SensitivityRatios";
std::string const CalibrationFile::VirtualCoilsTag = "VirtualCoils";

// Runs the control's lookups in the order the header gives. The arrays start empty with
// column-major storage, in which the first index varies fastest, as in the file's reversed
// extents.
CalibrationFile::CalibrationFile(Control::ProcessingControl const& control)
    : Calibration(Type(control)),
      VoRecon::CalibrationFile(StorageInfoOf(control)),
      info(new CalibrationInfo()),
      sensitivityRatios(blitz::ColumnMajorArray<4>()),
      virtualCoils(blitz::ColumnMajorArray<3>()),
      landmark(control.Value<float>("Landmark")),
      patientPosition(control.Value<int>("PatientPosition")),
      patientEntry(control.Value<int>("PatientEntry")),
      myCoil(control.Value<int>("CoilConfigUID")),
      myScanChannels(ScanChannelsOf(control))
{
}

// With no control there is no channel requirement, and the zero set-up matches in CheckMatch only
// a header that holds zeros.
CalibrationFile::CalibrationFile(std::uint32_t exam, std::int32_t coil)
    : Calibration(),
      VoRecon::CalibrationFile(CalibrationStorageInfo(exam, ParaxIdentifier, ParaxFormat, coil)),
      info(new CalibrationInfo()),
      sensitivityRatios(blitz::ColumnMajorArray<4>()),
      virtualCoils(blitz::ColumnMajorArray<3>()),
      landmark(0.0f),
      patientPosition(0),
      patientEntry(0),
      myCoil(coil),
      myScanChannels(0)
{
}

// The coil comes from the argument, not from the control's "CoilConfigUID", and it is the coil
// that the record read must name.
CalibrationFile::CalibrationFile(std::uint32_t exam, std::int32_t coil, Calibration::Type type,
                                 Control::ProcessingControl const& control)
    : Calibration(type),
      VoRecon::CalibrationFile(CalibrationStorageInfo(exam, ParaxIdentifier, ParaxFormat, coil)),
      info(new CalibrationInfo()),
      sensitivityRatios(blitz::ColumnMajorArray<4>()),
      virtualCoils(blitz::ColumnMajorArray<3>()),
      landmark(control.Value<float>("Landmark")),
      patientPosition(control.Value<int>("PatientPosition")),
      patientEntry(control.Value<int>("PatientEntry")),
      myCoil(coil),
      myScanChannels(ScanChannelsOf(control))
{
}

// The record and any writer are owned through unique_ptr and are released with the object.
CalibrationFile::~CalibrationFile() {}

Calibration::Type CalibrationFile::Type(Control::ProcessingControl const& control)
{
  return control.ValueStrict<bool>("AlternateCalibrationType")
             ? Calibration::Type::AlternateApodization
             : Calibration::Type::Regular;
}

bool CalibrationFile::CheckMatch(fs::path const& file)
{
  // Any reading failure propagates as a ReconException rather than as a false result.
  Reading(file, VO_CODE_LOCATION,
          [&]
          {
            VoHdf5::File const hdf(file.string(), VoHdf5::File::OpenMode::ReadOnly);
            // Overwrites the record's set-up values in place; they stay there whether or not the
            // header matches.
            hdf.Read(info->patientEntry, HeaderGroup, PatientEntryTag);
            hdf.Read(info->patientPosition, HeaderGroup, PatientPositionTag);
            hdf.Read(info->landmark, HeaderGroup, LandmarkTag);
            hdf.Close();
          });
  // Float equality: a landmark that is not a number on either side never matches.
  return landmark == info->landmark && patientEntry == info->patientEntry &&
         patientPosition == info->patientPosition;
}

void CalibrationFile::OnReadyForReading()
{
  // The read path is given by the exam calibration base class.
  fs::path const& file = ReadPath();
  // Local arrays are filled first, so the members change only after every check has passed.
  RatioArray ratios{blitz::ColumnMajorArray<4>()};
  CoilArray coils{blitz::ColumnMajorArray<3>()};
  // Why the calibration does not fit: found from the record and the arrays' declared extents
  // before the arrays are read, so that nothing is allocated for a refused file.
  std::string mismatch;
  Reading(file, VO_CODE_LOCATION,
          [&]
          {
            VoHdf5::File const hdf(file.string(), VoHdf5::File::OpenMode::ReadOnly);
            // Only the group named by the object's own type is read; the groups of other types in
            // the file are ignored.
            std::string const group = GetTypeName(myType);
            // The record is filled in place, so the values of a refused file remain in info after
            // the throw.
            CalibrationInfo& read = *info;
            hdf.Read(read.exam, group, InfoGroup, ExamTag);
            hdf.Read(read.coilId, group, InfoGroup, CoilIDTag);
            hdf.Read(read.channels, group, InfoGroup, ChannelsTag);
            hdf.Read(read.slices, group, InfoGroup, SlicesTag);
            hdf.Read(read.xRes, group, InfoGroup, XResTag);
            hdf.Read(read.yRes, group, InfoGroup, YResTag);
            hdf.Read(read.calibrationType, group, InfoGroup, CalibrationTypeTag);
            hdf.Read(read.scanCenter, group, InfoGroup, ScanCenterTag);
            hdf.Read(read.calibrationMax, group, InfoGroup, CalibrationMaxTag);
            hdf.Read(read.calibrationMean, group, InfoGroup, CalibrationMeanTag);
            hdf.Read(read.ratioMean, group, InfoGroup, RatioMeanTag);
            // Iterating over the tags' addresses lets the pointer comparison below choose the
            // setter. Each dataset's size is checked before its vector is read.
            for (std::string const* tag : {&FirstSliceCornerPointsTag, &LastSliceCornerPointsTag})
            {
              mismatch = SizeRefusal(*tag, hdf.Dimensions(group, InfoGroup, *tag), sizeof(float));
              if (!mismatch.empty())
              {
                // Leaves only the lambda. The non-empty mismatch skips the finiteness checks and
                // leads to the throw below.
                return;
              }
              std::vector<float> corners;
              hdf.Read(corners, group, InfoGroup, *tag);
              if (tag == &FirstSliceCornerPointsTag)
              {
                read.FirstSliceCornerPoints(ConvertCornerPoints(corners));
              }
              else
              {
                read.LastSliceCornerPoints(ConvertCornerPoints(corners));
              }
            }
            // Only the declared dimensions are read here; no array data is loaded yet.
            VoHdf5::Util::DimensionList const ratioDimensions =
                hdf.Dimensions(group, DataGroup, SensitivityRatiosTag);
            VoHdf5::Util::DimensionList const coilDimensions =
                hdf.Dimensions(group, DataGroup, VirtualCoilsTag);
            // The record is checked against the arrays before their sizes. Example: a record with
            // XRes 256, YRes 128, Channels 8 and Slices 20 fits SensitivityRatios declared as (20,
            // 8, 128, 256) and VirtualCoils declared as (20, 128, 256).
            mismatch = Mismatch(read, Reversed(ratioDimensions), Reversed(coilDimensions));
            if (mismatch.empty())
            {
              mismatch =
                  SizeRefusal(SensitivityRatiosTag, ratioDimensions, sizeof(std::complex<float>));
            }
            if (mismatch.empty())
            {
              mismatch = SizeRefusal(VirtualCoilsTag, coilDimensions, sizeof(float));
            }
            if (!mismatch.empty())
            {
              return;
            }
            // Reached only when every check has passed, so the data is allocated just for a file
            // that fits.
            hdf.Read(ratios, group, DataGroup, SensitivityRatiosTag);
            hdf.Read(coils, group, DataGroup, VirtualCoilsTag);
            hdf.Close();
          });
  // Values that are not numbers would pass through resampling into the sensitivity maps.
  if (mismatch.empty() && !AllFinite(ratios))
  {
    mismatch = "its SensitivityRatios hold a value that is not a finite number";
  }
  if (mismatch.empty() && !AllFinite(coils))
  {
    mismatch = "its VirtualCoils hold a value that is not a finite number";
  }
  // Reformatting and the sensitivity maps rely on the record describing the arrays: a
  // calibration that does not fit is refused, and its arrays are not kept.
  if (!mismatch.empty())
  {
    throw ReconException(VO_CODE_LOCATION, "Error reading Parax Calibration file '%s', because %s",
                         file.string(), mismatch, false);
  }
  // reference makes the members share the local arrays' data rather than copy it. A refused file
  // therefore leaves any earlier arrays in place.
  sensitivityRatios.reference(ratios);
  virtualCoils.reference(coils);
}

std::string CalibrationFile::SourceFile() const
{
  return ReadPath().string();
}

std::string CalibrationFile::Mismatch(CalibrationInfo const& read, Extents const& ratios,
                                      Extents const& coils) const
{
  std::ostringstream why;
  // The || below stops at a count that is not positive, so the conversion is applied only to
  // positive counts.
  auto const extent = [](std::int32_t count)
  {
    return static_cast<unsigned long long>(count);
  };
  bool const positive = read.xRes > 0 && read.yRes > 0 && read.channels > 0 && read.slices > 0;
  // An else-if chain, so only the first rule that fails is reported; the result is empty when
  // every rule holds.
  if (read.exam != StorageInfo().Exam())
  {
    why << "it belongs to exam " << read.exam << ", not to exam " << StorageInfo().Exam();
  }
  else if (read.coilId != static_cast<std::uint32_t>(myCoil))
  {
    why << "it belongs to coil " << read.coilId << ", not to coil " << myCoil;
  }
  else if (!positive ||
           ratios != Extents{extent(read.xRes), extent(read.yRes), extent(read.channels),
                             extent(read.slices)} ||
           coils != Extents{extent(read.xRes), extent(read.yRes), extent(read.slices)})
  {
    why << "its record gives XRes " << read.xRes << ", YRes " << read.yRes << ", Channels "
        << read.channels << " and Slices " << read.slices << ", but its SensitivityRatios have "
        << "the extents " << Text(ratios) << " and its VirtualCoils " << Text(coils);
  }
  else if (read.slices < 2)
  {
    why << "it holds " << read.slices << " slice; at least 2 are needed to place it";
  }
  // The working-resolution arrays made for a scan grow with the channel count.
  else if (read.channels > MaximumChannels)
  {
    why << "it holds " << read.channels << " channels, more than the " << MaximumChannels
        << " a calibration may hold";
  }
  else if (read.channels < myScanChannels)
  {
    why << "it holds " << read.channels << " channels, fewer than the scan's " << myScanChannels;
  }
  // Values that are not numbers would pass through resampling into the sensitivity maps.
  else if (!FinitePlacement(read))
  {
    why << "its ScanCenter or slice corners hold a value that is not a finite number";
  }
  // Resampling runs along the line from the first to the last slice.
  else if (!Reformatter::HasSliceSpacing(read.FirstSliceCornerPoints(),
                                         read.LastSliceCornerPoints(), read.slices))
  {
    // The message names the first slice's upper-left corner in mm.
    blitz::TinyVector<float, 3> const at = read.FirstSliceCornerPoints().UL.XYZ_mm();
    why << "its first and last slices have the same upper-left corner (" << at(0) << ", " << at(1)
        << ", " << at(2) << " mm), so its " << read.slices
        << " slices have no slice axis to resample along";
  }
  return why.str();
}

void CalibrationFile::HandleNewWritePaths(fs::path const& first, fs::path const& second)
{
  // A writer that cannot be made leaves the previous one in place.
  std::unique_ptr<Writer> made(new Writer(first, second));
  // The previous writer is destroyed with made when it goes out of scope. A throw in the Writer
  // constructor ends the method before the swap.
  writer.swap(made);
}

void CalibrationFile::WriteHeader(CalibrationInfo const& calibrationInfo) const
{
  // Fails with an empty message until HandleNewWritePaths has made a writer.
  if (!writer)
  {
    throw VoSystem::AssertException(VO_CODE_LOCATION, "", false);
  }
  writer->WriteHeader(calibrationInfo);
}

void CalibrationFile::Write(CalibrationInfo const& calibrationInfo, RatioArray const& ratios,
                            CoilArray const& coils, Calibration::Type type) const
{
  if (!writer)
  {
    throw VoSystem::AssertException(VO_CODE_LOCATION, "", false);
  }
  // The type is passed on, so the writer can write a group other than the object's own.
  writer->Write(calibrationInfo, ratios, coils, type);
}

CalibrationFile::Writer::Writer(fs::path const& first, fs::path const& second)
    : myFirstPath(first), mySecondPath(second)
{
  // Each file is closed at once and stays empty. Later writes reopen it without truncation, which
  // keeps the order of header and calibration free.
  VoHdf5::File const firstFile(myFirstPath.string(), VoHdf5::File::OpenMode::Create);
  firstFile.Close();
  // Equal paths create, and so truncate, a single file only once.
  if (mySecondPath != myFirstPath)
  {
    VoHdf5::File const secondFile(mySecondPath.string(), VoHdf5::File::OpenMode::Create);
    secondFile.Close();
  }
}

void CalibrationFile::Writer::WriteHeader(CalibrationInfo const& calibrationInfo) const
{
  try
  {
    for (fs::path const* path : {&myFirstPath, &mySecondPath})
    {
      // When the paths are equal, the second pass would write the same file again, so the loop
      // stops after the first.
      if (path == &mySecondPath && mySecondPath == myFirstPath)
      {
        break;
      }
      VoHdf5::File const file(path->string(), VoHdf5::File::OpenMode::OpenOrCreate);
      file.Write(calibrationInfo.patientEntry, HeaderGroup, PatientEntryTag);
      file.Write(calibrationInfo.patientPosition, HeaderGroup, PatientPositionTag);
      file.Write(calibrationInfo.landmark, HeaderGroup, LandmarkTag);
      file.Close();
    }
  }
  catch (ReconException const& error)
  {
    throw ReconException(
        VO_CODE_LOCATION, "Error writing Parax Calibration file headers '%s', and '%s', because %s",
        myFirstPath.string(), mySecondPath.string(), std::string(error.what()), false);
  }
  catch (...)
  {
    throw ReconException(VO_CODE_LOCATION,
                         "Unknown error writing Parax Calibration file headers '%s' and '%s'",
                         myFirstPath.string(), mySecondPath.string(), false);
  }
}

void CalibrationFile::Writer::Write(CalibrationInfo const& calibrationInfo,
                                    RatioArray const& ratios, CoilArray const& coils,
                                    Calibration::Type type) const
{
  try
  {
    // The calibration goes to the second path only. Its group is named by the type argument, so
    // several types can share one file.
    VoHdf5::File const file(mySecondPath.string(), VoHdf5::File::OpenMode::OpenOrCreate);
    std::string const group = GetTypeName(type);
    file.Write(calibrationInfo.exam, group, InfoGroup, ExamTag);
    file.Write(calibrationInfo.coilId, group, InfoGroup, CoilIDTag);
    file.Write(calibrationInfo.channels, group, InfoGroup, ChannelsTag);
    file.Write(calibrationInfo.slices, group, InfoGroup, SlicesTag);
    file.Write(calibrationInfo.xRes, group, InfoGroup, XResTag);
    file.Write(calibrationInfo.yRes, group, InfoGroup, YResTag);
    file.Write(calibrationInfo.calibrationType, group, InfoGroup, CalibrationTypeTag);
    // The Info group also receives the set-up values, which OnReadyForReading does not read back;
    // CheckMatch reads them from the Header group instead.
    file.Write(calibrationInfo.patientEntry, group, InfoGroup, PatientEntryTag);
    file.Write(calibrationInfo.patientPosition, group, InfoGroup, PatientPositionTag);
    file.Write(calibrationInfo.scanCenter, group, InfoGroup, ScanCenterTag);
    file.Write(calibrationInfo.landmark, group, InfoGroup, LandmarkTag);
    file.Write(calibrationInfo.calibrationMax, group, InfoGroup, CalibrationMaxTag);
    file.Write(calibrationInfo.calibrationMean, group, InfoGroup, CalibrationMeanTag);
    file.Write(calibrationInfo.ratioMean, group, InfoGroup, RatioMeanTag);
    // The corners are stored as float vectors, and the reader turns them back with
    // ConvertCornerPoints.
    file.Write(ConvertCornerPoints(calibrationInfo.FirstSliceCornerPoints()), group, InfoGroup,
               FirstSliceCornerPointsTag);
    file.Write(ConvertCornerPoints(calibrationInfo.LastSliceCornerPoints()), group, InfoGroup,
               LastSliceCornerPointsTag);
    file.Write(ratios, group, DataGroup, SensitivityRatiosTag);
    file.Write(coils, group, DataGroup, VirtualCoilsTag);
    file.Close();
  }
  catch (ReconException const& error)
  {
    throw ReconException(VO_CODE_LOCATION, "Error writing Parax Calibration file '%s', because %s",
                         mySecondPath.string(), std::string(error.what()), false);
  }
  catch (...)
  {
    throw ReconException(VO_CODE_LOCATION, "Error writing Parax Calibration file '%s'",
                         mySecondPath.string(), false);
  }
}

}  // namespace Parax
}  // namespace VoRecon
