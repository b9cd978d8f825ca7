// Checks the rules that keep the batched compilation (CMake's unity build) from changing what
// the code means, on every library and test program: the units of a batch are compiled as one,
// so their anonymous namespaces are one namespace, and a using-directive at namespace scope
// reaches the later units. Overload resolution can then pick another unit's helper with no
// error. The units and whether each is batched come from the manifest that CMake writes from
// the same target tables the build uses.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <gmock/gmock.h>

#include "Layering/BatchRules.h"
#include "support/ChildProcess.h"
#include "support/SourceTree.h"
#include "support/TextChecks.h"
#include "support/TempDirectory.h"
#include "support/TestFiles.h"

#ifndef VO_UNITY_MANIFEST
#error "VO_UNITY_MANIFEST names the manifest of the batched units (tests/CMakeLists.txt)"
#endif
#ifndef VO_CTAGS
#error "VO_CTAGS names the Universal Ctags program (tests/CMakeLists.txt)"
#endif
#ifndef VO_CXX_COMPILER
#error "VO_CXX_COMPILER names the tree's C++ compiler (tests/CMakeLists.txt)"
#endif
#ifndef VO_UNDECLARED_FUNCTION_ERROR
#error "VO_UNDECLARED_FUNCTION_ERROR is the tree's error for undeclared functions (CMakeLists.txt)"
#endif

namespace
{

// Reads the real manifest, requires four named targets to have batched units, then runs both rules
// over every batched unit of every target and expects no violation, with lower bounds on how much
// was read.
TEST(BatchRulesTest, EveryLibraryAndTestProgramKeepsBothRules)
{
  // A manifest that is missing or malformed makes ReadManifest throw, so the test fails with an
  // exception rather than with an expectation.
  std::vector<VoTest::BatchRules::ManifestTarget> const targets =
      VoTest::BatchRules::ReadManifest(VO_UNITY_MANIFEST);
  // The manifest lists the libraries and the test programs, with their batched units.
  std::set<std::string> batchedTargets;
  // A target enters the set when at least one of its units is batched; a target whose units are
  // all compiled alone is left out.
  for (auto const& target : targets)
  {
    for (auto const& unit : target.units)
    {
      if (unit.batched)
      {
        batchedTargets.insert(target.name);
      }
    }
  }
  // The set holds each name at most once, so the count is 1 when the target has a batched unit and
  // 0 when it has none.
  for (char const* expected : {"VoSystem", "VoEpi", "SystemTests", "LayeringTests"})
  {
    EXPECT_EQ(1u, batchedTargets.count(expected))
        << expected << " has no batched unit in " << VO_UNITY_MANIFEST;
  }

  // Paths in the findings are shown relative to the source directory when they lie below it, so
  // messages read "X/A.cpp:12" rather than as absolute paths.
  VoTest::BatchRules::BatchFindings const findings =
      VoTest::BatchRules::CheckBatchRules(targets, VO_CTAGS, VoTest::SourceDirectory());
  // An empty violation list would also come from a check that read almost nothing, such as a ctags
  // run that reported no tags. These bounds make that case fail.
  EXPECT_GT(findings.unitsChecked, 300);
  EXPECT_GT(findings.fileLocalNames, 1000);
  // The failure message carries the number of violations followed by the violations themselves.
  EXPECT_TRUE(findings.violations.empty())
      << findings.violations.size() << " violations" << VoTest::IndentedLines(findings.violations);
}

// The manifest's "batched" is CMake's rule restated (which source properties keep a unit
// alone): the build's own batch sources must include exactly the units it calls batched. A tree
// that compiles every unit alone (VO_UNITY_BUILD=OFF) must have no batch source at all.
TEST(BatchRulesTest, ManifestNamesTheUnitsThatTheBuildBatches)
{
  // Counts the targets whose batched units were actually compared with a build, whether against
  // batch sources or against their absence.
  int targetsCompared = 0;
  for (auto const& target : VoTest::BatchRules::ReadManifest(VO_UNITY_MANIFEST))
  {
    // Every expectation that fails inside this loop names the target it was checking.
    SCOPED_TRACE(target.name);
    std::vector<std::string> expected;
    for (auto const& unit : target.units)
    {
      if (unit.batched)
      {
        expected.push_back(unit.path);
      }
    }
    // UnitsInBuildBatches returns its units sorted, so the expected list is sorted the same way
    // for vector equality. The manifest paths must be spelled exactly as the batch sources'
    // include paths.
    std::sort(expected.begin(), expected.end());
    // A target with no batched unit must have a batch count of zero in the manifest.
    if (expected.empty())
    {
      EXPECT_EQ(0, target.batches);
      continue;
    }
    ++targetsCompared;
    // The target has batched units but a batch count of zero, which is a tree configured to
    // compile every unit alone. Then not even the first batch source may exist.
    if (target.batches == 0)
    {
      // The error_code overload of exists does not throw. If the path cannot be checked, it
      // returns false.
      std::error_code error;
      EXPECT_FALSE(std::filesystem::exists(target.batchFolder + "/unity_0_cxx.cxx", error))
          << "the tree compiles every unit alone, yet " << target.batchFolder
          << " holds a batch source";
      continue;
    }
    // Throws, and so fails the test, when any of the target's batch sources unity_0 to
    // unity_(batches-1) cannot be read.
    EXPECT_EQ(expected, VoTest::BatchRules::UnitsInBuildBatches(target));
  }
  // The bound fails the test when the loop compared only a few targets against the build.
  EXPECT_GT(targetsCompared, 20);
}

// One source file of a planted case, written into a temporary directory and listed in the manifest
// under its target.
struct PlantedUnit
{
  char const* target;
  char const* path;
  // False means the unit is compiled alone. The rules then ignore it, even when it clashes with a
  // batched unit.
  bool batched;
  char const* text;
};

// One scenario: its units and the exact violations that CheckBatchRules must return for them.
struct PlantedCase
{
  char const* what;
  std::vector<PlantedUnit> units;
  // The order is plain string order, as CheckBatchRules sorts its result. For example, "A.cpp:11"
  // comes before "A.cpp:2" and "A.cpp:5" in the using-directive case.
  std::vector<std::string> expected;  // the findings, sorted
};

// The two kinds of clash, and what must not be reported: the same declarations split over two
// targets or with a unit compiled alone, members, exported names, macro calls, identical
// aliases and directives inside functions.
std::vector<PlantedCase> const thePlantedCases = {
    {"an overload pair in the anonymous namespaces of two units",
     {{"Lib", "A.cpp", true,
       "#include <string>\nnamespace\n{\nstd::string Text(unsigned int v) { return \"\"; }\n}\n"},
      {"Lib", "B.cpp", true,
       "#include <string>\nnamespace\n{\n\n// long long\nstd::string Text(unsigned long long v)\n"
       "{\n  return \"\";\n}\n}  // namespace\nstd::string Use() { return Text(1ull); }\n"}},
     {"Lib: file-local name Text in A.cpp:4 and B.cpp:6"}},
    {"the same pair in two targets, or with a unit compiled alone",
     {{"One", "A.cpp", true, "namespace\n{\nint Text(unsigned int v) { return 1; }\n}\n"},
      {"Two", "B.cpp", true, "namespace\n{\nint Text(unsigned long long v) { return 2; }\n}\n"},
      {"Two", "C.cpp", false, "namespace\n{\nint Text(unsigned long v) { return 3; }\n}\n"}},
     {}},
    {"static functions and variables at namespace scope, named namespaces too, and a struct "
     "against a function",
     {{"Lib", "A.cpp", true,
       "static int Count() { return 1; }\nnamespace VoRecon\n{\nstatic double const "
       "kLimit = 2.0;\n}\nnamespace\n{\nstruct Helper\n{\n};\n}\n"},
      {"Lib", "B.cpp", true,
       "namespace VoRecon\n{\nstatic int Count(int n) { return n; }\n}\nstatic int kLimit = 3;\n"
       "namespace\n{\nvoid Helper() {}\n}\n"},
      {"Lib", "C.cpp", true,
       "namespace VoRecon::Sub\n{\nstatic int\nCount(long n)\n{\n  return n;\n}\n}\n"}},
     {"Lib: file-local name Count in A.cpp:1, B.cpp:3 and C.cpp:4",
      "Lib: file-local name Helper in A.cpp:8 and B.cpp:8",
      "Lib: file-local name kLimit in A.cpp:4 and B.cpp:5"}},
    {"members of file-local classes, exported functions, macro calls and local declarations",
     {{"Lib", "A.cpp", true,
       "namespace\n{\nstruct One\n{\n  int value;\n  void Run() {}\n  static int Make();\n};\n"
       "TEST(Suite, Case) {}\n}\nnamespace VoRecon\n{\nint Exported() { static int count = 0; "
       "struct Local {}; return count; }\n}\n"},
      {"Lib", "B.cpp", true,
       "namespace\n{\nclass Two\n{\n  int value;\n  void Run() {}\n  static int Make();\n};\n"
       "TEST(Suite, Other) {}\n}\nnamespace VoRecon::Other\n{\nint Exported() { static int "
       "count = 1; struct Local {}; return count; }\n}\n"}},
     {}},
    {"friend functions defined in their file-local classes (found through their arguments only)",
     {{"Lib", "A.cpp", true,
       "#include <ostream>\nnamespace\n{\nstruct FirstCase\n{\n  int n;\n  friend void "
       "PrintTo(FirstCase const& c, std::ostream* os) { *os << c.n; }\n};\n}\n"},
      {"Lib", "B.cpp", true,
       "#include <ostream>\nnamespace\n{\nstruct SecondCase\n{\n  char const* name;\n\n"
       "  friend void PrintTo(SecondCase const& c,\n                      std::ostream* os)\n"
       "  {\n    *os << c.name;\n  }\n};\n}\n"}},
     {}},
    {"file-local names in sibling namespaces do not meet; in enclosing ones they do",
     {{"Lib", "A.cpp", true,
       "namespace\n{\nnamespace FirstCases\n{\nint Make(int n) { return n; }\n}\n}\n"
       "namespace VoRecon\n{\nnamespace\n{\nint Lookup(int n) { return n; }\n}\n}\n"},
      {"Lib", "B.cpp", true,
       "namespace\n{\nnamespace SecondCases\n{\nint Make(long n) { return 1; }\n}\n"
       "int Lookup(long n) { return 2; }\n}\n"}},
     {"Lib: file-local name Lookup in A.cpp:12 and B.cpp:7"}},
    {"aliases: identical ones are one entity, differing ones are reported",
     {{"Lib", "A.cpp", true,
       "#include <complex>\nnamespace fs = boost::filesystem;\nnamespace\n{\n"
       "typedef std::complex<float> Complex;\nusing Real = double;\nusing VoTest::WriteFile;\n"
       "using Rows::Add;\nusing VoTest::ReadFile;\n}\n"},
      {"Lib", "B.cpp", true,
       "#include <complex>\nnamespace fs = boost::filesystem;\nnamespace\n{\n"
       "using Complex = std::complex<float>;\ntypedef float Real;\nusing ::VoTest::WriteFile;\n"
       "using VoRecon::Rows::Add;\nstd::string ReadFile(char const* path);\n}\n"}},
     {"Lib: file-local name ReadFile in A.cpp:9 and B.cpp:9",
      "Lib: file-local name Real in A.cpp:6 and B.cpp:6"}},
    {"using-declarations at global or named namespace scope: they reach the later units of a "
     "batch as those in the anonymous namespace do",
     {{"Lib", "A.cpp", true,
       "#include <string>\nusing VoTest::Printed;\nnamespace VoRecon\n{\nusing VoTest::Lines;\n}\n"
       "using ::VoTest::ReadFile;\n"},
      {"Lib", "B.cpp", true,
       "#include <string>\nnamespace\n{\nstd::string Printed(int v) { return \"\"; }\n"
       "int Lines(long n) { return 0; }\nusing VoTest::ReadFile;\n}\n"},
      {"Lib", "C.cpp", false, "using Other::Printed;\n"}},
     {"Lib: file-local name Lines in A.cpp:5 and B.cpp:5",
      "Lib: file-local name Printed in A.cpp:2 and B.cpp:4"}},
    {"using-directives at namespace scope of batched units",
     {{"Lib", "A.cpp", true,
       "#include <string>\nusing namespace std;\nnamespace\n{\nusing namespace "
       "VoTest::AnyArchive;\n}\nnamespace VoRecon\n{\nnamespace Legacy\n{\n  using namespace "
       "ControlRows;\n}\n}\n"},
      {"Lib", "B.cpp", true,
       "namespace\n{\nint Run()\n{\n  using namespace std::chrono;\n  return 0;\n}\n"
       "auto const kRun = []() {\n  using namespace std;\n  return 1;\n};\n}\n"},
      {"Lib", "C.cpp", false, "using namespace std;\n"}},
     {"A.cpp:11: using namespace ControlRows; at namespace scope of a batched unit of Lib",
      "A.cpp:2: using namespace std; at namespace scope of a batched unit of Lib",
      "A.cpp:5: using namespace VoTest::AnyArchive; at namespace scope of a batched unit of "
      "Lib"}},
};

TEST(BatchRulesTest, PlantedClashesAreReportedWithTheirFilesAndNames)
{
  // Each case gets a fresh temporary directory, so files of one case never reach the next.
  for (PlantedCase const& planted : thePlantedCases)
  {
    SCOPED_TRACE(planted.what);
    VoTest::TempDirectory directory("vo-batch-rules-");
    std::vector<VoTest::BatchRules::ManifestTarget> targets;
    for (PlantedUnit const& unit : planted.units)
    {
      VoTest::WriteFile(directory / unit.path, unit.text);
      // Consecutive units with the same target name share one ManifestTarget. A unit whose target
      // differs from the previous unit's starts a new one, so the cases list each target's units
      // together.
      if (targets.empty() || targets.back().name != unit.target)
      {
        // The "-" folder and zero batches describe a target with no batch sources. CheckBatchRules
        // reads only the units and never looks for batch sources.
        targets.push_back({unit.target, "-", 0, {}});
      }
      // The unit's path is the file's full path in the temporary directory. Passing that directory
      // as the top folder turns it back into "A.cpp" in the findings.
      targets.back().units.push_back({directory.File(unit.path), unit.batched});
    }
    VoTest::BatchRules::BatchFindings const findings =
        VoTest::BatchRules::CheckBatchRules(targets, VO_CTAGS, directory.Path().string());
    EXPECT_EQ(planted.expected, findings.violations) << VoTest::IndentedLines(findings.violations);
  }
}

// A function defined at namespace scope of a unit, declared by no header, and a file-local
// overload in a batch-mate: the build refuses the first (the tree's compiler and error, on the
// batch as CMake writes it), naming its file and the function; moved into its unit's anonymous
// namespace, as the build asks, the pair is a clash that the check reports naming both files.
TEST(BatchRulesTest, AFunctionThatNoHeaderDeclaresFailsTheBuildThenTheCheck)
{
  // Mirrors the path a maintainer takes: the compiler first rejects a function that no header
  // declares, and the check then catches the fix if it clashes.
  VoTest::TempDirectory directory("vo-batch-rules-");
  std::string const a = directory.File("A.cpp");
  std::string const b = directory.File("B.cpp");
  std::string const batch = directory.File("unity_0_cxx.cxx");
  VoTest::WriteFile(a, "namespace VoRecon\n{\nint Scale(int n) { return n; }\n}\n");
  VoTest::WriteFile(b, "namespace\n{\nlong Scale(long n) { return 2 * n; }\n}\n");
  // A batch source in the form CMake writes: one quoted include per unit, in order, so both units
  // compile as one.
  VoTest::WriteFile(batch, "#include \"" + a + "\"\n#include \"" + b + "\"\n");
  // With -fsyntax-only the compiler only parses and checks the batch, producing no output files.
  std::vector<std::string> const compile = {VO_CXX_COMPILER, "-std=c++17", "-fsyntax-only",
                                            VO_UNDECLARED_FUNCTION_ERROR, batch};
  VoTest::ProcessResult const refused = VoTest::RunProgram(compile);
  EXPECT_NE(0, refused.exitCode) << refused.output;
  EXPECT_THAT(refused.output, testing::HasSubstr(a + ":3:")) << refused.output;
  EXPECT_THAT(refused.output, testing::HasSubstr("Scale")) << refused.output;

  VoTest::WriteFile(a,
                    "namespace VoRecon\n{\nnamespace\n{\nint Scale(int n) { return n; }\n}\n}\n");
  VoTest::ProcessResult const built = VoTest::RunProgram(compile);
  // The int and long overloads now compile together, so the build accepts the batch. Only the
  // check can still see the clash.
  EXPECT_EQ(0, built.exitCode) << built.output;
  std::vector<VoTest::BatchRules::ManifestTarget> const targets = {
      {"Lib", "-", 0, {{a, true}, {b, true}}}};
  VoTest::BatchRules::BatchFindings const findings =
      VoTest::BatchRules::CheckBatchRules(targets, VO_CTAGS, directory.Path().string());
  // A's namespace path is "VoRecon::" (the anonymous part is dropped) and B's is "", the global
  // one. Encloses("", "VoRecon::") holds, so the two Scale declarations meet.
  EXPECT_EQ(std::vector<std::string>{"Lib: file-local name Scale in A.cpp:5 and B.cpp:3"},
            findings.violations)
      << VoTest::IndentedLines(findings.violations);
}

// Parses a small manifest in CMake's tab-separated form, then three malformed manifests and a
// missing file.
TEST(BatchRulesTest, ManifestIsReadFromCMakesLines)
{
  VoTest::TempDirectory directory("vo-batch-rules-");
  // The line starting with # is skipped. Every other line is split on tabs and must be a target
  // line with four fields or a unit line with three fields.
  VoTest::WriteFile(directory / "units.txt",
                    "# Written by cmake/UnityManifest.cmake\n"
                    "target\tVoX\t/b/CMakeFiles/VoX.dir/Unity\t1\n"
                    "unit\t1\t/s/X/A.cpp\n"
                    "unit\t0\t/s/X/B.cpp\n"
                    "target\ttool\t-\t0\n");
  auto const targets = VoTest::BatchRules::ReadManifest(directory.File("units.txt"));
  // The "tool" target has no unit lines, and its "-" folder and zero count are kept as they are.
  ASSERT_EQ(2u, targets.size());
  EXPECT_EQ("VoX", targets[0].name);
  EXPECT_EQ("/b/CMakeFiles/VoX.dir/Unity", targets[0].batchFolder);
  EXPECT_EQ(1, targets[0].batches);
  ASSERT_EQ(2u, targets[0].units.size());
  // Units keep the order of their lines under the last target line before them.
  EXPECT_EQ("/s/X/B.cpp", targets[0].units[1].path);
  EXPECT_TRUE(targets[0].units[0].batched);
  EXPECT_FALSE(targets[0].units[1].batched);
  EXPECT_TRUE(targets[1].units.empty());

  // The three bad inputs are a unit line before any target line, a batch count that std::stoi
  // cannot parse, and a batched flag that is neither "0" nor "1".
  for (char const* bad : {"unit\t1\t/s/A.cpp\n", "target\tVoX\t-\tmany\n",
                          "target\tVoX\t-\t0\nunit\tyes\t/s/A.cpp\n"})
  {
    SCOPED_TRACE(bad);
    VoTest::WriteFile(directory / "bad.txt", bad);
    try
    {
      VoTest::BatchRules::ReadManifest(directory.File("bad.txt"));
      // Reached only when ReadManifest returns normally, which no bad input may do.
      ADD_FAILURE() << "no error";
    }
    catch (std::runtime_error const& error)
    {
      // The message must begin with the file's path and a colon, followed by the line number of
      // the bad line.
      EXPECT_NE(std::string(error.what()).find(directory.File("bad.txt") + ":"), std::string::npos)
          << error.what();
    }
  }
  // An unreadable file throws before any line is parsed.
  EXPECT_THROW(VoTest::BatchRules::ReadManifest(directory.File("missing.txt")), std::runtime_error);
}

}  // namespace
