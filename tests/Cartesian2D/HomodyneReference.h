// The numpy references of the Cartesian 2-D tests: a script of fixtures/ is run once per test
// program into a temporary directory and its values are read back by name.
#pragma once

#include "support/ScriptReference.h"

namespace Cartesian2DTest
{

// The homodyne references, made on first use and kept for the test program's life.
inline VoTest::ScriptReference const& Reference()
{
  static VoTest::ScriptReference const reference(
      "tests/Cartesian2D/fixtures/make_homodyne_reference.py", "vo-homodyne-");
  return reference;
}

// The references of the k-space filter and transform and of the retrospective phase
// correction, made on first use.
inline VoTest::ScriptReference const& KSpaceReference()
{
  static VoTest::ScriptReference const reference(
      "tests/Cartesian2D/fixtures/make_kspace_reference.py", "vo-kspace-");
  return reference;
}

}  // namespace Cartesian2DTest
