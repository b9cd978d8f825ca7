// The build a benchmark program runs in, shown with its results: a time measured with Blitz++'s
// extent checks on, or with the test tree's light optimisation, is not the program's.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#ifndef VO_BUILD_TYPE
#error "VO_BUILD_TYPE names the build type; bench/CMakeLists.txt sets it"
#endif

namespace VoBench
{

// "Release, extent checks off", or the test tree's "Test, extent checks on".
inline std::string BuildDescription()
{
#ifdef BZ_DEBUG
  bool const extentChecks = true;
#else
  bool const extentChecks = false;
#endif
  return std::string(VO_BUILD_TYPE) + ", extent checks " + (extentChecks ? "on" : "off");
}

// Prints "build: <description>" on the standard output, after the table and before the ratios.
inline void PrintBuild()
{
  std::printf("build: %s\n", BuildDescription().c_str());
  std::fflush(stdout);
}

// Initialises the benchmark library with the build in its context, which the table's header
// and the JSON output show. False for unrecognised arguments.
inline bool Initialize(int* argc, char** argv)
{
  benchmark::AddCustomContext("build", BuildDescription());
  benchmark::Initialize(argc, argv);
  return !benchmark::ReportUnrecognizedArguments(*argc, argv);
}

// The whole main of a benchmark program without lines of its own: the table, then the build.
inline int RunAll(int argc, char** argv)
{
  if (!Initialize(&argc, argv))
  {
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  PrintBuild();
  benchmark::Shutdown();
  return 0;
}

}  // namespace VoBench
