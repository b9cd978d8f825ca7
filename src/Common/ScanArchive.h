// The archive of one scan: an archive file that also holds the scan's acquisition stream
// (one entry per storage segment and the storage metadata document under "Acquisition"),
// with the naming and recognition of scan-archive files and the switches that decide
// whether a scan is archived.
#pragma once

#include <string>

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/filesystem/path.hpp>
#include <boost/shared_ptr.hpp>

#include "Common/AcquisitionStorage.h"
#include "Common/Archive.h"

namespace VoRecon
{

class PrepData;

// The archive through which the acquisition storage reads and writes its stream.
class ScanArchive : public Archive, public AcquisitionArchive
{
public:
  // Closed and not enabled, without a file.
  ScanArchive();
  // Deflate level 1; opened at once in Load and Update mode.
  ScanArchive(boost::filesystem::path const& path, VoSystem::Archive::Mode mode);
  ~ScanArchive() override;

  // True exactly when the file name (the last path element) begins with "ScanArchive" and
  // its extension is ".h5", both compared case-sensitively.
  static bool IsArchiveFilePath(boost::filesystem::path const& path);
  // "ScanArchive_" + the first 16 characters of the scan name + "_" + the time as
  // yyyymmdd_hhmmss and milliseconds + ".h5".
  static std::string BuildFileName(std::string const& scanName,
                                   boost::posix_time::ptime const& time);

  // A scan archive for the file, initialized. One that cannot be opened is returned all the
  // same, disabled: its first read throws, naming the reason.
  static boost::shared_ptr<ScanArchive> Create(boost::filesystem::path const& path,
                                               VoSystem::Archive::Mode mode);
  // Takes the compression level from "VoRecon.ScanArchiveCompressionLevel" and, when
  // "VoRecon.EnableScanArchive" is on and "VoRecon.DisableScanArchive" is not, enables the
  // archive.
  void Initialize();
  // Declares the three options.
  static void SetupProgramOptions();

  // "Acquisition", and the key of the storage metadata document below it.
  static boost::filesystem::path const& AcquisitionRoot();
  static boost::filesystem::path const& StorageMetaDataEntry();

  bool IsEnabled() const override { return Archive::IsEnabled(); }

  // Skipped when not enabled; an existing segment makes the save fail.
  void SaveAcquisitionSegment(void const* data, unsigned long size,
                              boost::filesystem::path const& segment) override;
  void LoadAcquisitionSegment(boost::filesystem::path const& segment, VoSystem::ByteBuffer& buffer,
                              std::uint64_t maximumBytes) override;
  void LoadAcquisitionSegment(boost::filesystem::path const& segment,
                              boost::filesystem::path const& targetFile);
  void RemoveAcquisitionSegment(boost::filesystem::path const& segment) override;

  // Skipped when not enabled. An error while the storage itself is written to XML passes
  // to the caller; a failing save disables the archive.
  void SaveAcquisitionStorage(boost::shared_ptr<AcquisitionStorage const> const& storage,
                              bool replace) override;
  // The storage of the concrete class the metadata document names.
  boost::shared_ptr<AcquisitionStorage> LoadAcquisitionStorage() override;

  // Stores the prep data's download data and a "ScanArchive" header built from them, with
  // the original header (or the header itself). Skipped when not enabled; prep data without
  // download data are refused before anything is stored.
  void SavePrepData(PrepData const& prep);
};

}  // namespace VoRecon
