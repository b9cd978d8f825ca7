// Unsigned short options read from option-file text: in range or refused, never wrapped.
#include "System/Utilities/OptionValueChecks.h"

#include <gtest/gtest.h>

#include <boost/program_options.hpp>

#include <sstream>
#include <string>

namespace
{

namespace po = boost::program_options;

// Each text goes through option-file parsing into an unsigned short. Leading zeros parse ("00042"
// is 42); 65536 is one past the maximum; "-1" must be refused rather than wrapped to 65535;
// trailing characters, empty text and a 30-digit number are refused too.
TEST(OptionValueChecks, UnsignedShortOptionsAreReadInRangeOrRefused)
{
  struct Case
  {
    char const* text;
    // A refused case expects po::store to throw po::error, and no value is checked.
    int expected;  // -1: refused
  } const cases[] = {
      {"0", 0},   {"65535", 65535}, {"00042", 42}, {"65536", -1},
      {"-1", -1}, {"12x", -1},      {"", -1},      {"123456789012345678901234567890", -1},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.text);
    po::options_description description;
    description.add_options()("Count", po::value<unsigned short>(), "");
    std::istringstream file(std::string("Count=") + c.text + "\n");
    po::variables_map values;
    if (c.expected < 0)
    {
      EXPECT_THROW(po::store(po::parse_config_file(file, description), values), po::error);
      continue;
    }
    po::store(po::parse_config_file(file, description), values);
    EXPECT_EQ(c.expected, values["Count"].as<unsigned short>());
  }
}

}  // namespace
