// The numpy references of the homodyne tests: fixtures/make_homodyne_reference.py is run once
// per test program into a temporary directory and its values are read back by name.
#pragma once

#include "support/ScriptReference.h"

namespace Cartesian2DTest
{

// Made on first use and kept for the test program's life.
inline VoTest::ScriptReference const& Reference()
{
  static VoTest::ScriptReference const reference(
      "tests/Cartesian2D/fixtures/make_homodyne_reference.py", "vo-homodyne-");
  return reference;
}

}  // namespace Cartesian2DTest
