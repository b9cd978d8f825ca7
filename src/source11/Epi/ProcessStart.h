// What the program does before any library of it starts. Its libraries' constructors run
// before the entry point, and a signal in that time would end the run without its line: the
// program blocks SIGINT and SIGTERM from its pre-initialisation array, the earliest instant at
// which code of its own runs, so that a signal from then on waits for the thread that takes
// it (CatchInterruptions). A signal that arrives while the system is still loading the
// libraries, before that instant, ends the process by that signal, before anything is written,
// as it would end any program linked to shared libraries.
#pragma once

namespace VoRecon
{
namespace Epi
{

// Blocks SIGINT and SIGTERM in the calling thread. Made of one system call on constant data,
// so that it can run before the C library and the sanitizer runtimes are initialised: the
// program calls it from its pre-initialisation array.
void StartBeforeLibraries(int argc, char** argv, char** environment);

}  // namespace Epi
}  // namespace VoRecon
