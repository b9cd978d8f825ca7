// SIGINT and SIGTERM during a run. One thread of the process takes both signals (every other
// thread has them blocked) and notes the first; the pipelines look at it between frames and
// files and stop by an exception, so that every temporary file is removed as the stack unwinds,
// and the entry point then reports the signal and ends the process by it, so that a shell sees
// 128 plus its number. A run that has not ended a short grace after the signal (it waits where
// no frame is checked: a write that nobody reads, a computation between checks) is ended by
// that thread: it removes the process's live temporary files and folders, prints the same line
// and ends the process by the signal.
#pragma once

#include <chrono>

namespace VoRecon
{
namespace Epi
{

// How long a run has after the signal to stop by itself.
constexpr std::chrono::milliseconds InterruptionGrace{2000};

// Blocks SIGINT and SIGTERM in the calling thread (and so in every thread it starts later) and
// starts the thread that takes them (once per process). Threads started earlier that do not
// block them hand a signal they receive over to that thread.
void CatchInterruptions();
// The signal that interrupted the run, or 0.
int InterruptingSignal();
// Throws the reconstruction exception when a signal has interrupted the run.
void ThrowIfInterrupted();
// The signal's name ("SIGINT", "SIGTERM", else "a signal").
char const* SignalName(int signal);
// The run is about to print its last line: returns when that line is the caller's to print.
// Where the grace after a signal has passed and the watching thread is ending the process with
// its own line, never returns.
void TakeVerdict();
// From now on SIGINT and SIGTERM end the process at once, by the signal (before the program
// waits at a terminal, so that a signal ends the wait). Returns the signal that interrupted the
// run before, or 0.
int EndAtOnceOnInterruption();
// Restores the signal's default action and raises it again; returns 128 + signal only where
// the process survives that.
int EndBySignal(int signal);
// The line that reports the interruption: "Interrupted by SIGTERM: ...".
char const* InterruptionLine(int signal);

}  // namespace Epi
}  // namespace VoRecon
