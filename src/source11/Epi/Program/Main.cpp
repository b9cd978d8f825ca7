// The program `epi-recon`.
#include "source11/Epi/Rehearsal.h"

int main(int argc, char** argv)
{
  return VoRecon::Epi::EpiReconMain(argc, argv);
}
