// The ScanArchive road: two runs of the program with the external iterative tool in between,
// linked only by the directory "cfls" beside the archive. The first run (no "cfls" yet) writes
// the coil sensitivity maps "sens" from the exam's Parax calibration; the second reads the
// tool's result "res", places each image by the archive's control packets and writes it,
// finalised, as a DICOM file into "dicomImages".
#pragma once

#include <complex>

#include <blitz/array.h>
#include <boost/filesystem/path.hpp>
#include <boost/shared_ptr.hpp>

#include "source11/Epi/ExportRecord.h"

namespace VoRecon
{

class GradwarpPlugin;
class ScanArchive;
class SliceInfoTable;

namespace Legacy
{
class DicomSeries;
class RvDownloadData;
}  // namespace Legacy

namespace Epi
{

// What the road finds of its archive once and hands to either pass: the archive, its directory
// as the run uses it (InputDirectory), its download data and the scan that their header names.
struct ArchiveInput
{
  boost::shared_ptr<VoRecon::ScanArchive> archive;
  boost::filesystem::path directory;
  boost::shared_ptr<VoRecon::Legacy::RvDownloadData> data;
  ScanIdentity scan;
};

// Fails, naming the archive and what changed ("ScanArchive [...] changed while this run read it:
// ..."), where the file that the run has open was written since it was opened or its path names
// another file by now. A pass that fails for another reason while its archive has changed
// reports this instead: the change is the cause.
void RequireArchiveUnchanged(VoRecon::ScanArchive const& archive);

// Runs the sensitivity-map pass when nothing exists under "cfls" in `directory`, the archive's
// directory as the run uses it (InputDirectory of its path), else the image pass. The archive's
// download data are loaded once, here, for either pass. The first pass writes its maps into a
// folder of a temporary name and renames it to "cfls" once they are complete, with the record
// of the archive and the digest of the file that it has open; a failed or interrupted pass
// removes it, so that no "cfls" without "sens" is ever seen, and so does a pass whose file was
// written, or whose path names another file, before the record is written.
void EpiScanArchiveRecon(boost::shared_ptr<VoRecon::ScanArchive> const& archive,
                         boost::filesystem::path const& directory);

// The sensitivity-map pass: one map per channel and slice location, reformatted from the
// calibration at the acquired matrix, regridded when ramp sampling is on, written as "sens".
// No calibration file, NumPhases below 1, download data of another kind and working-resolution
// data of other extents than the acquired matrix are refused. "sens" is written into `folder`,
// its header naming it as "cfls/sens" beside the archive, where the folder goes once complete.
void Readsmap(ArchiveInput const& input, boost::filesystem::path const& folder);

// The image pass: before anything else, the export folder's record must be this archive's (the
// digest of the file that the run has open, which its path still names); then the first image
// of every (phase, geometric slice) pair that the stream reaches, taken out of "res" and
// finalised. "res" must cover the transform matrix and every pair reached; the transform matrix
// must be the gradient-warp image matrix. A file written, or a path that names another file,
// before the pass ends fails it.
void EpiScanArchiveRecon2(ArchiveInput const& input);

// One image: magnitude, kissoff views zeroed at both ends of the second dimension, in-plane
// gradient-warp correction on the slice's acquired corners, scaling, display orientation,
// clipping to 0-32767, truncation to 16 bits, saved as <directory>/Image_<index>.dcm with
// index = phase x geometric slice locations + geometricSlice. Kissoff views beyond the
// second extent and images that are not square are refused.
void FinalizeImage(blitz::Array<std::complex<float>, 2> const& image, int kissoffViews,
                   VoRecon::SliceInfoTable const& sliceTable, VoRecon::GradwarpPlugin& gradwarp,
                   VoRecon::Legacy::DicomSeries const& series, float scale, int phase,
                   int geometricSlice, boost::filesystem::path const& directory);

}  // namespace Epi
}  // namespace VoRecon
