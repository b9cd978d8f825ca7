// The storage description of an exam's data file (exam, identifier, format, top directory,
// required size) by which the exam storage names, places and finds the file, and its form for
// calibration files, whose identifier carries the coil configuration.
#pragma once

#include <cstdint>
#include <string>

#include <boost/filesystem/path.hpp>

namespace VoRecon
{

class ExamDataStorageInfo
{
public:
  // Exam 0, no identifier or format, the default required size.
  ExamDataStorageInfo();
  ExamDataStorageInfo(std::uint32_t exam, std::string const& identifier, std::string const& format);
  ExamDataStorageInfo(std::uint32_t exam, std::string const& identifier, std::string const& format,
                      std::uint32_t requiredSizeMB);

  std::uint32_t Exam() const { return myExam; }
  std::string const& Identifier() const { return myIdentifier; }
  // The file extension, without the dot.
  std::string const& Format() const { return myFormat; }
  boost::filesystem::path const& TopDirectory() const { return myTopDirectory; }
  void TopDirectory(boost::filesystem::path const& directory) { myTopDirectory = directory; }
  std::uint32_t RequiredSize() const { return myRequiredSize; }

  // Exam, identifier and format; the top directory and the size are not compared.
  bool operator==(ExamDataStorageInfo const& other) const;
  bool operator!=(ExamDataStorageInfo const& other) const { return !(*this == other); }

  // <Ex 5 ID name Fmt h5 MB 200 Top "/dir">: the top directory quoted, with '&' escaping.
  std::string ToString() const;

  // Declares "VoRecon.DefaultExamDataSizeInMB" (no default value in the store).
  static void SetupProgramOptions();
  // The option's value, 200 (megabytes) without one; declares the option once per process.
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

// A calibration's storage: the identifier is the type name, "-Coil" and the coil
// configuration identifier in decimal (RawCalibration-Coil7).
class CalibrationStorageInfo : public ExamDataStorageInfo
{
public:
  CalibrationStorageInfo();
  CalibrationStorageInfo(unsigned int exam, std::string const& typeName, std::string const& format,
                         int coil);

  int Coil() const { return myCoil; }

  bool operator==(CalibrationStorageInfo const& other) const;
  bool operator!=(CalibrationStorageInfo const& other) const { return !(*this == other); }

private:
  int myCoil;
};

}  // namespace VoRecon
