#include "System/Archive/H5ErrorPrinting.h"

#include <hdf5.h>

namespace VoSystem
{

namespace
{

// The calling thread's state of HDF5's error reporting.
struct ThreadErrorStack
{
  bool printingOff = false;

  // When a thread ends, the library frees its error stack but not the records left in it (the
  // texts of the thread's last failure): they are cleared here, before that.
  ~ThreadErrorStack()
  {
    if (printingOff)
    {
      H5Eclear2(H5E_DEFAULT);
    }
  }
};

}  // namespace

void H5ErrorPrinting::SwitchOff()
{
  thread_local ThreadErrorStack stack;
  if (!stack.printingOff)
  {
    // The default error stack is the calling thread's own.
    stack.printingOff = H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr) >= 0;
  }
}

}  // namespace VoSystem
