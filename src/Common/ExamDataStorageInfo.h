// Where and how an exam-scoped data file is stored: its exam, its identifier within the exam,
// its format (the file extension), the top directory of the exam storage and the storage it
// needs. Calibration files add the coil configuration, which their identifier carries.
#pragma once

#include <cstdint>
#include <string>

#include <boost/filesystem/path.hpp>

namespace VoRecon
{

class ExamDataStorageInfo
{
public:
  // Exam 0, identifier and format empty, the default required size.
  ExamDataStorageInfo();
  ExamDataStorageInfo(std::uint32_t exam, std::string const& identifier, std::string const& format);
  ExamDataStorageInfo(std::uint32_t exam, std::string const& identifier, std::string const& format,
                      std::uint32_t sizeMB);
  virtual ~ExamDataStorageInfo();

  std::uint32_t Exam() const { return myExam; }
  std::string const& Identifier() const { return myIdentifier; }
  // The file extension, without the dot ("h5").
  std::string const& Format() const { return myFormat; }
  boost::filesystem::path const& TopDirectory() const { return myTopDirectory; }
  void TopDirectory(boost::filesystem::path const& directory) { myTopDirectory = directory; }
  // Megabytes.
  std::uint32_t RequiredSize() const { return myRequiredSize; }

  // Exam, identifier and format; neither the top directory nor the size.
  bool operator==(ExamDataStorageInfo const& other) const;
  bool operator!=(ExamDataStorageInfo const& other) const { return !(*this == other); }

  // "<Ex 5 ID Parax-Coil7 Fmt h5 MB 200 Top "/d/exam">".
  std::string ToString() const;

  // Declares "VoRecon.DefaultExamDataSizeInMB".
  static void SetupProgramOptions();
  // The option's value, or 200 (megabytes) when it has none. Declares the option once.
  static std::uint32_t DefaultRequiredSize();

protected:
  void Identifier(std::string const& identifier) { myIdentifier = identifier; }

private:
  std::uint32_t myExam;
  std::string myIdentifier;
  std::string myFormat;
  boost::filesystem::path myTopDirectory;
  std::uint32_t myRequiredSize;
};

// The storage description of a calibration file: the identifier is the calibration type's
// name, "-Coil" and the coil configuration in decimal (RawCalibration-Coil7).
class CalibrationStorageInfo : public ExamDataStorageInfo
{
public:
  // Coil 0.
  CalibrationStorageInfo();
  CalibrationStorageInfo(std::uint32_t exam, std::string const& type, std::string const& format,
                         std::int32_t coil);

  std::int32_t Coil() const { return myCoil; }

  bool operator==(CalibrationStorageInfo const& other) const;
  bool operator!=(CalibrationStorageInfo const& other) const { return !(*this == other); }

private:
  std::int32_t myCoil;
};

}  // namespace VoRecon
