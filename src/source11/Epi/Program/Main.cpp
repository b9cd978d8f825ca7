// The program `epi-recon`.
#include "source11/Epi/ProcessEnd.h"
#include "source11/Epi/ProcessStart.h"
#include "source11/Epi/Rehearsal.h"

namespace
{

// Run by the dynamic loader before the constructor of any library, the C library's included.
__attribute__((used, section(".preinit_array"))) void (*const StartEntry)(int, char**, char**) =
    &VoRecon::Epi::StartBeforeLibraries;

}  // namespace

int main(int argc, char** argv)
{
  // The run's verdict is out and all its work done: nothing after it waits for a library.
  VoRecon::Epi::EndProcess(VoRecon::Epi::EpiReconMain(argc, argv));
}
