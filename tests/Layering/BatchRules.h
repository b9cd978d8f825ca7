// The two rules that keep batched compilation (CMake's unity build, units compiled together
// eight at a time) from changing what the code means, checked on the sources: no using-directive
// at namespace scope in a batched unit, and no file-local name (anonymous namespace or `static`
// at namespace scope, and every using-declaration at namespace scope, which reaches the later
// units of a batch wherever it stands) defined by two batched units of one target. The units of
// each target come from the manifest that cmake/UnityManifest.cmake writes; the declarations
// from Universal Ctags.
#pragma once

#include <string>
#include <vector>

namespace VoTest
{
namespace BatchRules
{

struct ManifestUnit
{
  std::string path;  // absolute
  bool batched = false;
};

struct ManifestTarget
{
  std::string name;
  std::string batchFolder;  // where CMake writes the target's batch sources; "-" for none
  int batches = 0;          // how many batch sources the build compiles
  std::vector<ManifestUnit> units;
};

// The targets of a manifest in the form of cmake/UnityManifest.cmake. Throws
// std::runtime_error naming the file (and line) when it cannot be read or a line is malformed.
std::vector<ManifestTarget> ReadManifest(std::string const& path);

struct BatchFindings
{
  std::vector<std::string> violations;  // sorted; each names the target, the files and the name
  int unitsChecked = 0;                 // batched units read
  int fileLocalNames = 0;               // file-local declarations seen in them
  int directives = 0;                   // using-directives seen in them (anywhere)
};

// Runs the ctags program (Universal Ctags) over the batched units and checks both rules for
// every target. Paths are shown relative to the top folder when they are below it. Throws
// std::runtime_error when ctags cannot be run or its output cannot be read.
BatchFindings CheckBatchRules(std::vector<ManifestTarget> const& targets, std::string const& ctags,
                              std::string const& top);

// The units that the build's batch sources of a target include, sorted (the target's batch
// folder, files unity_<n>_cxx.cxx for n below its batch count). Throws std::runtime_error naming
// a batch source that cannot be read.
std::vector<std::string> UnitsInBuildBatches(ManifestTarget const& target);

}  // namespace BatchRules
}  // namespace VoTest
