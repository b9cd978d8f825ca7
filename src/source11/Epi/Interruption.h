// SIGINT and SIGTERM during a run: the handler only notes the signal; the pipelines look at
// it between frames and files and stop by an exception, so that every temporary file is
// removed as the stack unwinds. The entry point then reports the signal and ends the process
// by it, so that a shell sees 128 plus its number.
#pragma once

namespace VoRecon
{
namespace Epi
{

// Installs the handler for SIGINT and SIGTERM (once per process).
void CatchInterruptions();
// The signal that interrupted the run, or 0.
int InterruptingSignal();
// Throws the reconstruction exception when a signal has interrupted the run.
void ThrowIfInterrupted();
// The signal's name ("SIGINT", "SIGTERM", else "a signal").
char const* SignalName(int signal);
// SIGINT and SIGTERM take their default action again (before the program waits at a terminal,
// so that a signal ends the wait). Returns the signal that interrupted the run before, or 0.
int RestoreDefaultInterruptions();
// Restores the signal's default action and raises it again; returns 128 + signal only where
// the process survives that.
int EndBySignal(int signal);

}  // namespace Epi
}  // namespace VoRecon
