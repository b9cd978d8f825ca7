// make-epi-example: writes a small synthetic diffusion EPI scan (Pfile, "vrgf.dat") and the
// images that its exported k-space should give, for trying the program out.
//   make-epi-example DIRECTORY [--no-ramp] [--no-reference] [--32bit] [--slices N]
//                    [--channels N] [--size N]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include <boost/filesystem/operations.hpp>

#include "support/Pfile/SyntheticEpiScan.h"

int main(int argc, char** argv)
{
  if (argc < 2 || argv[1][0] == '-')
  {
    std::fprintf(stderr,
                 "usage: %s DIRECTORY [--no-ramp] [--no-reference] [--32bit] [--slices N] "
                 "[--channels N] [--size N]\n",
                 argv[0]);
    return 2;
  }
  try
  {
    VoTest::EpiScanSpec spec;
    spec.acquiredXRes = 80;
    spec.slices = 3;
    spec.channels = 4;
    spec.t2Phases = 1;
    spec.directions = 3;
    spec.nexTable = {2};
    spec.channelErrors = false;
    for (int i = 2; i < argc; ++i)
    {
      std::string const option = argv[i];
      bool const valued = i + 1 < argc;
      if (option == "--no-ramp")
        spec.acquiredXRes = 0;
      else if (option == "--no-reference")
        spec.integratedReference = false;
      else if (option == "--32bit")
        spec.sampleBits = 32;
      else if (option == "--slices" && valued)
        spec.slices = std::atoi(argv[++i]);
      else if (option == "--channels" && valued)
        spec.channels = std::atoi(argv[++i]);
      else if (option == "--size" && valued)
      {
        spec.xRes = spec.yRes = std::atoi(argv[++i]);
        if (spec.acquiredXRes > 0)
          spec.acquiredXRes = spec.xRes + spec.xRes / 4 - (spec.xRes / 4) % 2;
      }
      else
      {
        std::fprintf(stderr, "make-epi-example: unknown option %s\n", option.c_str());
        return 2;
      }
    }
    boost::filesystem::path const directory = argv[1];
    // Boost refuses to create "." or a path ending in "/." even where it exists already.
    if (!boost::filesystem::is_directory(directory))
    {
      boost::filesystem::create_directories(directory);
    }
    VoTest::SyntheticEpiScan const scan(spec);
    boost::filesystem::path const pfile = scan.Write(directory);
    boost::filesystem::create_directories(directory / "expected");
    scan.WriteImages(directory / "expected");
    std::printf("%s\n", pfile.string().c_str());
    return 0;
  }
  catch (std::exception const& error)
  {
    std::fprintf(stderr, "make-epi-example: %s\n", error.what());
    return 1;
  }
}
