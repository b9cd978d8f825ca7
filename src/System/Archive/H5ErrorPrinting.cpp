#include "System/Archive/H5ErrorPrinting.h"

#include <hdf5.h>

namespace VoSystem
{

void H5ErrorPrinting::SwitchOff()
{
  thread_local bool off = false;
  if (!off)
  {
    // The default error stack is the calling thread's own.
    off = H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr) >= 0;
  }
}

}  // namespace VoSystem
