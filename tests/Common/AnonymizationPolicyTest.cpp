// The anonymization policy: levels, generated values and the option that chooses the level.
#include <cstdlib>
#include <ctime>
#include <string>

#include <gtest/gtest.h>

#include "Common/AnonymizationPolicy.h"
#include "System/Utilities/ProgramOptions.h"
#include "support/ExceptionKinds.h"

namespace
{

using VoRecon::AnonymizationPolicy;
using VoTest::ReconException;

TEST(AnonymizationPolicyTest, FullKeepsItsGivenExamNumber)
{
  // Full with a given exam number of 1234: both the id and the name are ANON followed by that
  // number.
  AnonymizationPolicy policy(AnonymizationPolicy::Full, 1234, "", "");
  EXPECT_EQ(1234, policy.ExamNumber());
  EXPECT_EQ("ANON1234", policy.PatientId());
  EXPECT_EQ("ANON1234", policy.PatientName());
  // Under Full, the data's exam number does not replace the given one, and the id stays as it was.
  policy.ExistingExamNumber(77);
  EXPECT_EQ(1234, policy.ExamNumber());
  EXPECT_EQ("ANON1234", policy.PatientId());
}

TEST(AnonymizationPolicyTest, PartialGeneratesThenAdoptsTheDataExamNumber)
{
  // Partial with 0 means no number is given, so one is generated, bounded above by 65534.
  AnonymizationPolicy policy(AnonymizationPolicy::Partial, 0, "", "");
  EXPECT_LE(policy.ExamNumber(), 65534);
  EXPECT_FALSE(policy.ExamNumberGiven());
  EXPECT_EQ("ANON" + std::to_string(policy.ExamNumber()), policy.PatientId());
  EXPECT_EQ(policy.PatientId(), policy.PatientName());
  // Partial adopts the data's number and rebuilds the id and name from it, yet still reports the
  // number as not given.
  policy.ExistingExamNumber(4321);
  EXPECT_EQ(4321, policy.ExamNumber());
  EXPECT_EQ("ANON4321", policy.PatientId());
  EXPECT_EQ("ANON4321", policy.PatientName());
  EXPECT_FALSE(policy.ExamNumberGiven());
}

TEST(AnonymizationPolicyTest, GivenValuesAreNeverReplaced)
{
  // A given patient name is kept as is, while the id is still built from the exam number.
  AnonymizationPolicy policy(AnonymizationPolicy::None, 1234, "", "Doe");
  EXPECT_EQ("Doe", policy.PatientName());
  EXPECT_TRUE(policy.PatientNameGiven());
  EXPECT_EQ("ANON1234", policy.PatientId());
  // Level None takes the data's number, 99, over the given 1234 and rebuilds the id from it, but
  // leaves the given name alone.
  policy.ExistingExamNumber(99);
  EXPECT_EQ(99, policy.ExamNumber());
  EXPECT_EQ("ANON99", policy.PatientId());
  EXPECT_EQ("Doe", policy.PatientName());
}

TEST(AnonymizationPolicyTest, GeneratedNumbersRepeatWithinOneSecond)
{
  // Up to three tries. If the clock's second changes between the two constructions, differing
  // numbers would be legitimate and the pair is discarded. If all three tries straddle a second,
  // nothing is checked.
  for (int attempt = 0; attempt < 3; ++attempt)
  {
    std::time_t const before = std::time(nullptr);
    AnonymizationPolicy const first(AnonymizationPolicy::Partial, 0, "", "");
    AnonymizationPolicy const second(AnonymizationPolicy::Partial, 0, "", "");
    if (std::time(nullptr) == before)
    {
      EXPECT_EQ(first.ExamNumber(), second.ExamNumber());
      return;
    }
  }
}

TEST(AnonymizationPolicyTest, ApplyTable)
{
  struct Case
  {
    AnonymizationPolicy::Mode mode;
    AnonymizationPolicy::Mode asked;
    bool expected;
  };
  // Full grants Partial and Full but not None, and Partial does not grant Full. FromProgramOptions
  // as the asked level, or a mode outside the enumerators, is never granted.
  Case const cases[] = {
      {AnonymizationPolicy::None, AnonymizationPolicy::None, true},
      {AnonymizationPolicy::None, AnonymizationPolicy::Partial, false},
      {AnonymizationPolicy::Partial, AnonymizationPolicy::Partial, true},
      {AnonymizationPolicy::Partial, AnonymizationPolicy::Full, false},
      {AnonymizationPolicy::Full, AnonymizationPolicy::Partial, true},
      {AnonymizationPolicy::Full, AnonymizationPolicy::Full, true},
      {AnonymizationPolicy::Full, AnonymizationPolicy::None, false},
      {AnonymizationPolicy::Full, AnonymizationPolicy::FromProgramOptions, false},
      {static_cast<AnonymizationPolicy::Mode>(7), AnonymizationPolicy::Partial, false},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(std::to_string(c.mode) + " asked " + std::to_string(c.asked));
    EXPECT_EQ(c.expected, AnonymizationPolicy(c.mode, 1, "", "").Apply(c.asked));
  }
}

TEST(AnonymizationPolicyTest, NoOptionMeansPartial)
{
  // With no option on the command line, FromProgramOptions grants Partial but not Full.
  AnonymizationPolicy const policy(AnonymizationPolicy::FromProgramOptions, 0, "", "");
  EXPECT_TRUE(policy.Apply(AnonymizationPolicy::Partial));
  EXPECT_FALSE(policy.Apply(AnonymizationPolicy::Full));
}

// In a process of its own, with the option on the command line: exits 0 when the level is
// the expected one, 2 when the construction threw with the value in its message.
void PolicyFromCommandLine(char const* value, AnonymizationPolicy::Mode expected)
{
  std::string const option = std::string("--VoRecon.AnonymizationMode=") + value;
  char const* const argv[] = {"test", option.c_str()};
  // Set before the policy is built, so the FromProgramOptions lookup sees this value.
  VoSystem::ProgramOptions().SetupCommandLine(2, argv);
  try
  {
    AnonymizationPolicy const policy(AnonymizationPolicy::FromProgramOptions, 0, "", "");
    // Exit 0 needs two things: the expected level is granted, and a level it must not grant is
    // refused. That level is Full when another level is expected, and otherwise the mode with
    // value 0.
    std::exit(policy.Apply(expected) &&
                      !policy.Apply(static_cast<AnonymizationPolicy::Mode>(
                          expected == AnonymizationPolicy::Full ? 0 : AnonymizationPolicy::Full))
                  ? 0
                  : 1);
  }
  catch (ReconException const& error)
  {
    std::string const text = error.what();
    // Exit 2 only when the message names the rejected value; 3 marks any other ReconException
    // text.
    std::exit(text.find(std::string("VoRecon.AnonymizationMode of ") + value + " is not valid.") !=
                      std::string::npos
                  ? 2
                  : 3);
  }
}

TEST(AnonymizationPolicyDeathTest, OptionChoosesTheLevel)
{
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  EXPECT_EXIT(PolicyFromCommandLine("Full", AnonymizationPolicy::Full),
              ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(PolicyFromCommandLine("None", AnonymizationPolicy::None),
              ::testing::ExitedWithCode(0), "");
  // Lowercase "none" is refused, so option values are matched case-sensitively.
  EXPECT_EXIT(PolicyFromCommandLine("none", AnonymizationPolicy::None),
              ::testing::ExitedWithCode(2), "");
}

}  // namespace
