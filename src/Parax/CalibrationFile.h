// The exam's Parax calibration as an HDF5 file of the exam storage: at once a Parax
// calibration (the arrays and record that reformatting and unfolding read) and an exam
// calibration file (storage description "Parax-Coil<coil>.h5", the match check against the
// scan's patient set-up, reading once, the file read handed to the archive).
#pragma once

#include <complex>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <blitz/array.h>
#include <boost/filesystem/path.hpp>

#include "Common/CalibrationFile.h"
#include "Parax/Calibration.h"
#include "Parax/CalibrationInfo.h"

namespace VoRecon
{
namespace Control
{
class ProcessingControl;
}

namespace Parax
{

// File layout: the group "Header" (PatientEntry, PatientPosition, Landmark) at the root, and
// per calibration type written a group named by the type ("Regular", "AlternateApodization")
// with the subgroups "Info" (the record) and "Data" (SensitivityRatios, VirtualCoils, stored
// with their extents reversed, so that the first index varies fastest). Only the group of the
// object's own type is read. A file read is checked before it is used: its arrays must have
// the record's extents, its record the exam and coil of the storage description, at least two
// slices, no more than CalibrationFile::MaximumChannels channels and at least as many as the
// scan (when the scan's control gave "NumChannels"), finite numbers in its scan centre,
// corners and arrays, and first and last slices apart; a file that fails is refused with
// the reading error and its arrays are not kept. The arrays' extents are checked as the file
// declares them, and against the dataset limit (VoHdf5::DatasetLimit), before anything is
// allocated for them.
class CalibrationFile : public Calibration, public VoRecon::CalibrationFile
{
public:
  class Writer;

  static std::string const CalibrationMaxTag;
  static std::string const CalibrationMeanTag;
  static std::string const RatioMeanTag;
  static std::string const SensitivityRatiosTag;
  static std::string const VirtualCoilsTag;

  // The scan's type ("AlternateCalibrationType"), coil ("CoilConfigUID") and exam
  // ("ExamNumber"), then its "Landmark", "PatientPosition" and "PatientEntry", read in this
  // order; the lookup errors propagate. "NumChannels", when the control has it, is the least
  // channel count a calibration must have.
  explicit CalibrationFile(Control::ProcessingControl const& control);
  // Type Regular; landmark, patient position and patient entry 0.
  CalibrationFile(std::uint32_t exam, std::int32_t coil);
  // The given type; the set-up (and "NumChannels") from the control.
  CalibrationFile(std::uint32_t exam, std::int32_t coil, Calibration::Type type,
                  Control::ProcessingControl const& control);
  ~CalibrationFile() override;

  // AlternateApodization when the bool "AlternateCalibrationType" is true, else Regular.
  static Calibration::Type Type(Control::ProcessingControl const& control);

  CalibrationInfo const& Info() const override { return *info; }
  blitz::Array<std::complex<float>, 4> const& SensitivityRatios() const override
  {
    return sensitivityRatios;
  }
  blitz::Array<float, 3> const& VirtualCoils() const override { return virtualCoils; }

  // Reads the file's header values into the record and tells whether they are the scan's
  // (exact equality: a landmark that is not a number never matches).
  bool CheckMatch(boost::filesystem::path const& file) override;
  // Makes a writer for the two paths (creating, or truncating, their files) in place of any
  // previous one.
  void HandleNewWritePaths(boost::filesystem::path const& first,
                           boost::filesystem::path const& second) override;
  // Reads the record and the arrays of the object's type from the read path, then checks them.
  void OnReadyForReading() override;

  // Through the writer that the write paths made; without one, an assertion fails.
  void WriteHeader(CalibrationInfo const& calibrationInfo) const;
  void Write(CalibrationInfo const& calibrationInfo,
             blitz::Array<std::complex<float>, 4> const& ratios,
             blitz::Array<float, 3> const& coils, Calibration::Type type) const;

  // The scan's channel count, 0 when none was given.
  std::int32_t ScanChannels() const { return myScanChannels; }

  // The file the calibration was read from.
  std::string SourceFile() const override;

  // Extents of an array, its first index first.
  typedef std::vector<unsigned long long> Extents;

private:
  // Why the record read does not fit this object or the arrays' declared extents; empty when
  // it does.
  std::string Mismatch(CalibrationInfo const& read, Extents const& ratios,
                       Extents const& coils) const;

  std::unique_ptr<CalibrationInfo> info;
  blitz::Array<std::complex<float>, 4> sensitivityRatios;
  blitz::Array<float, 3> virtualCoils;
  std::unique_ptr<Writer> writer;
  float landmark;
  std::int32_t patientPosition;
  std::int32_t patientEntry;
  // The coil of the storage description, which the record read must name.
  std::int32_t myCoil;
  std::int32_t myScanChannels;
};

// Writes the header group into the first file (and the second, when it is another) and the
// calibration of a type into the second file. Files are opened without truncation for every
// write, so header and calibration may come in either order.
class CalibrationFile::Writer
{
public:
  // Creates both files (one when the paths are equal), truncating existing ones.
  Writer(boost::filesystem::path const& first, boost::filesystem::path const& second);

  void WriteHeader(CalibrationInfo const& calibrationInfo) const;
  void Write(CalibrationInfo const& calibrationInfo,
             blitz::Array<std::complex<float>, 4> const& ratios,
             blitz::Array<float, 3> const& coils, Calibration::Type type) const;

private:
  boost::filesystem::path myFirstPath;
  boost::filesystem::path mySecondPath;
};

}  // namespace Parax
}  // namespace VoRecon
