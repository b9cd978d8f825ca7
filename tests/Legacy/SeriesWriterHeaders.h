// Synthetic raw headers for the image series writer tests: a filled exam, series and image
// record made by the synthetic Pfile writer, the raw header's packed UID form, and the
// download data the writer reads.
#pragma once

#include <cstddef>
#include <string>

#include <vector>

#include <blitz/array.h>
#include <boost/filesystem/path.hpp>
#include <boost/shared_ptr.hpp>

#include "Common/ImageCorners.h"
#include "Legacy/RvDownloadData.h"
#include "support/Pfile/SyntheticPfile.h"

namespace VoTest
{

// A text copied into a fixed-width header field, NULs after it; no NUL when it fills the
// field.
void SetText(char* field, std::size_t width, std::string const& text);
template <std::size_t N>
void SetText(char (&field)[N], std::string const& text)
{
  SetText(field, N, text);
}

// A dotted UID in the raw header's packed form: two codes per byte, high nibble first (digit
// d is d + 1, the full stop 11), zero-filled to the field's width.
void PackUid(char* field, std::size_t width, std::string const& uid);
template <std::size_t N>
void PackUid(char (&field)[N], std::string const& uid)
{
  PackUid(field, N, uid);
}

// UIDs held by ScanHeader.
extern std::string const HeaderStudyUid;
extern std::string const LandmarkUid;
extern std::string const ReferencedUids[4];

// An axial single-shot EPI scan of a head-first supine patient: exam 1234, series 5, 2-D, a
// 128 x 128 acquisition on a 240 mm field of view reconstructed to 256 x 256, patient and
// study texts with characters the cleaning rules change. The field values are listed in the
// source.
SyntheticPfile ScanHeader();

// Download data holding the header.
boost::shared_ptr<VoRecon::Legacy::RvDownloadData> DownloadData(SyntheticPfile const& pfile);

// The axial 240 mm square at z = 20 mm of ScanHeader, displayed without a turn: plane letter
// 'S', slice location 20.
VoRecon::ImageCorners AxialCorners();

// A columns x rows image (column-major) whose pixel (c, r) holds 10 c + r.
blitz::Array<short, 2> Ramp(int columns, int rows);

// The side-file directories of the private modules for the scope of a test (the readers'
// caches start empty); the default directories and empty caches afterwards.
class SideFileDirectories
{
public:
  explicit SideFileDirectories(std::vector<boost::filesystem::path> const& directories);
  ~SideFileDirectories();
  SideFileDirectories(SideFileDirectories const&) = delete;
  SideFileDirectories& operator=(SideFileDirectories const&) = delete;
};

}  // namespace VoTest
