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
// The directory of the input as the run uses it: the input's parent path, or "." for a bare
// file name, so that the lock, the clean-up, the side files and the outputs of an input named
// "name" or "./name" are in the working directory.
boost::filesystem::path InputDirectory(boost::filesystem::path const& input);

// The input's directory as the files written there name it (a cfl header lists its own file):
// absolute and without links, so that every spelling of the input writes the same bytes.
boost::filesystem::path ResolvedInputDirectory(boost::filesystem::path const& directory);

// Whether the input's directory holds the export folder. The program reads and writes only a
// folder of its own there: a symbolic link in its place (dangling or not) and anything else that
// is not a folder are refused with the reconstruction exception, naming where the link points.
bool HasExportFolder(boost::filesystem::path const& directory);

// Removes what a killed run of this program left in the input's directory: regular files under
// the system's temporary names ("<name>.tmp<pid>_<n>") whose <name> is one of the program's own
// outputs in that place, that is "ref.h5" and the given side files (paths below the directory,
// as a ScanArchive restores them) beside the input, the cfl pairs "P<p>_S<s>_Nex<n>",
// "headerIn" and "sens" and the record "input.txt" in the export folder and "Image_<n>.dcm" in
// the image folder; and the temporary export folders of a ScanArchive's first pass
// (RemoveExportFolder), with the maps and the record in them. Nothing else is
// touched, and no symbolic link is followed. A leftover that the user may not remove (another
// user's, in a folder that a group shares) is left where it is with one trace line naming it
// and the reason: this run's temporary names carry its own process id. Call it holding the
// directory's lock, once the input is recognised. Throws the reconstruction exception naming a
// file that cannot be removed for another reason.
void RemoveLeftovers(boost::filesystem::path const& directory,
                     std::vector<boost::filesystem::path> const& sideFiles);

// The name under which a ScanArchive's first pass builds its export folder before renaming it
// to its final name: a temporary sibling name of the export folder.
boost::filesystem::path TemporaryExportFolderName(boost::filesystem::path const& directory);

// Removes a temporary export folder: the sensitivity maps "sens" and the record in it and their
// temporary files, then the folder itself unless something else is in it (which stays). Another
// user's folder that this user may not change is left with a trace line. Throws the
// reconstruction exception naming a file that cannot be removed for another reason.
void RemoveExportFolder(boost::filesystem::path const& folder);

}  // namespace Epi
}  // namespace VoRecon
