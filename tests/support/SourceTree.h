// Where the tests find the files checked in beside them (fixtures, reference scripts).
#pragma once

#include <string>

namespace VoTest
{

// The top of the source tree: VO_TEST_SOURCE_DIR when set (ctest sets it), otherwise the
// directory this helper was compiled from, so that a test program also finds its fixtures
// when run by hand from any working directory.
std::string SourceDirectory();

// A path below the top of the source tree, e.g. "tests/Arrays/fixtures/x.txt".
std::string SourcePath(std::string const& relative);

}  // namespace VoTest
