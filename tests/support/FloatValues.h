// The special float values that tests hand over and expect back, named once for every test.
#pragma once

#include <limits>

namespace VoTest
{

inline constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
inline constexpr float Inf = std::numeric_limits<float>::infinity();

}  // namespace VoTest
