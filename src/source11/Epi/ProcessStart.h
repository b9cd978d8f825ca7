// What happens before any library of the program starts. Loading the program's libraries takes
// most of a tenth of a second, and their constructors run before the entry point (the BLAS
// library starts its thread team there): a signal or a memory limit must find the process ready
// for it already. So `epi-recon` is a small program of its own, linked with nothing but the C
// library (statically where it can be), which blocks SIGINT and SIGTERM and starts the program
// proper, "epi-recon-run" beside it, with the signals still blocked; a signal of the first
// instant then waits for the thread that takes them (CatchInterruptions) instead of ending the
// process without its line. Made of system calls only, so that it can also run before the C
// library is initialised.
#pragma once

namespace VoRecon
{
namespace Epi
{

// The file name of the program proper, beside `epi-recon`.
extern char const* const ProgramFileName;
// The environment entry that makes the BLAS library start no thread team when it is loaded.
extern char const* const SingleThreadedBlasEntry;

// The whole of `epi-recon`: blocks SIGINT and SIGTERM and executes ProgramFileName from the
// folder of its own executable with the same arguments. Under a finite address-space or data
// limit, where each thread of the BLAS team would take a work buffer that the limit may not
// hold (and the library retries a failed allocation forever), the program gets
// SingleThreadedBlasEntry in its environment. Returns only when the program cannot be started:
// the exit status 1, after a line that says why.
int LaunchProgram(int argc, char** argv, char** environment);

// The first thing the program proper does, from its pre-initialisation array (before the
// constructor of any library, the C library's included): the same for a program started
// directly, as far as it can be done this late: blocks the signals and, under a finite limit
// without SingleThreadedBlasEntry, executes itself again with it.
void StartBeforeLibraries(int argc, char** argv, char** environment);

}  // namespace Epi
}  // namespace VoRecon
