// HDF5's own printing of error stacks on standard error. The library prints the stack of every
// failed call unless told not to, and in its thread-safe build that setting belongs to the
// calling thread; the system reports HDF5's errors through its exceptions instead, so every
// layer that calls HDF5 switches the printing off on entry, on whichever thread it runs.
#pragma once

namespace VoSystem
{

class H5ErrorPrinting
{
public:
  // Off for the calling thread. After a thread's first call, one test of a thread-local flag.
  static void SwitchOff();
};

}  // namespace VoSystem
