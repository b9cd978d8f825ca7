// Preloaded into the program: a library whose clean-up at the process's exit never returns, as
// a library's that waits there for a thread of its own that never ends (a threaded OpenBLAS
// joins its team there).
#include <unistd.h>

namespace
{

__attribute__((destructor)) void HoldForEver()
{
  for (;;)
  {
    ::pause();
  }
}

}  // namespace
