// HDF5 data kept outside the file that refers to it. The library follows three kinds of
// reference from a file to other files by itself, from paths that the file names: an external
// link, a dataset whose raw data lies in external files, and a virtual dataset mapped onto
// datasets of other files. An input may name any path there, so every HDF5 file that this
// program reads is read from its own bytes only: no external link is traversed in this process,
// and a dataset stored elsewhere is refused before any of its bytes is read (the other file is
// never opened).
#pragma once

#include <hdf5.h>

#include <string>

namespace VoSystem
{

class H5OutsideData
{
public:
  // From the first call on, for the rest of the process, the traversal of every external link
  // fails, whichever call of the library meets it (a lookup, an open, a path through the link);
  // the refusal is kept for the calling thread. Each opener of HDF5 files calls it before its
  // first open; later calls cost one test.
  static void RefuseExternalLinks();

  // The refusal that the calling thread's last failed library call met, taken (a second call
  // answers empty): the text to report instead of the library's own where it is not empty.
  // "HDF5 file [F] links [O] to object [P] of another file [X] (an external link): only data
  // stored in the file itself is read."
  static std::string TakeLinkRefusal();

  // Empty where the open dataset keeps its bytes in its own file; otherwise why it may not be
  // read: "HDF5 file [F] keeps dataset [O] in another file [X]: only data stored in the file
  // itself is read." (for a virtual dataset, with its source dataset). Names from the file are
  // printed escaped.
  static std::string Refusal(hid_t dataset);
};

}  // namespace VoSystem
