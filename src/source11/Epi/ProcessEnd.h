// How the program ends once its verdict is out. Everything that a run must do before it ends
// (its temporary files removed, its outputs closed, its trace lines printed, its lock released)
// is done before the verdict; what the process's normal exit would run after it is the
// libraries' own clean-up, in which a library may wait for threads of its own (a threaded
// OpenBLAS joins its team there, whose threads may be waiting for memory that never comes). The
// process therefore ends without that clean-up, with the run's status.
#pragma once

namespace VoRecon
{
namespace Epi
{

// Flushes the standard streams and ends the process at once with the status, without the exit
// handlers and the destructors of the libraries and static objects. Under LeakSanitizer its
// check of the process's memory runs first, as it would at exit.
[[noreturn]] void EndProcess(int status);

}  // namespace Epi
}  // namespace VoRecon
