// What a run makes in its input's directory: the names of its folders, and the clean-up of what
// a killed run left there under the system's temporary names.
#pragma once

#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

namespace VoRecon
{
namespace Epi
{

// The folder of the cfl files exchanged with the external tool, beside the input: "cfls".
extern char const* const ExportFolderName;
// The folder of a ScanArchive's DICOM images, beside it: "dicomImages".
extern char const* const ImageFolderName;
// The record in the export folder of the input whose run made it or last wrote into it:
// "input.txt", holding that input's file name and a line end. The external tool reads only the
// files that a script names, so the record is never among its inputs.
extern char const* const ExportRecordName;

// Writes the export folder's record of `input` (its file name), replacing an older record, as
// every output is written (temporary name, then rename). Throws the reconstruction exception
// naming the file and the reason.
void RecordExportInput(boost::filesystem::path const& folder, boost::filesystem::path const& input);

// The input file name recorded in the export folder; empty where the folder holds no record
// (made by an earlier version of the program). A record that cannot be read (not a regular
// file, unreadable, too long to be a file name) throws the reconstruction exception naming it.
std::string RecordedExportInput(boost::filesystem::path const& folder);

// Removes what a killed run of this program left in the input's directory: regular files under
// the system's temporary names ("<name>.tmp<pid>_<n>") whose <name> is one of the program's own
// outputs in that place, that is "ref.h5" and the given side files (paths below the directory,
// as a ScanArchive restores them) beside the input, the cfl pairs "P<p>_S<s>_Nex<n>",
// "headerIn" and "sens" in the export folder and "Image_<n>.dcm" in the image folder; and the
// temporary export folders of a ScanArchive's first pass (RemoveExportFolder). Nothing else is
// touched, and no symbolic link is followed. Call it holding the directory's lock, once the
// input is recognised. Throws the reconstruction exception naming a file that cannot be removed.
void RemoveLeftovers(boost::filesystem::path const& directory,
                     std::vector<boost::filesystem::path> const& sideFiles);

// The name under which a ScanArchive's first pass builds its export folder before renaming it
// to its final name: a temporary sibling name of the export folder.
boost::filesystem::path TemporaryExportFolderName(boost::filesystem::path const& directory);

// Removes a temporary export folder: the sensitivity maps "sens" in it and their temporary
// files, then the folder itself unless something else is in it (which stays). Throws the
// reconstruction exception naming a file that cannot be removed.
void RemoveExportFolder(boost::filesystem::path const& folder);

}  // namespace Epi
}  // namespace VoRecon
