// UIDs: their layout under the root, the fitting to 64 characters, the time counter, and the
// registry of study and series UIDs.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <cstdlib>
#include <regex>
#include <set>
#include <string>

#include "Dicom/UID.h"
#include "Dicom/UIDManager.h"
#include "System/Utilities/ProgramOptions.h"
#include "support/ErrorOf.h"

namespace
{

using VoDicom::UID;

// root.2.156.<host>.<process>.<seconds>.<micros>, at most 64 characters.
std::regex const TimeBased(
    "1\\.3\\.6\\.1\\.4\\.1\\.32473\\.2\\.156\\.([0-9]+)\\.([0-9]+)\\."
    "([0-9]+)\\.([0-9]+)");

TEST(UIDTest, TimeBasedUidsShareAllButTheCounter)
{
  std::string const first = UID::Create(UID::Type::Study);
  std::string const second = UID::Create(UID::Type::Instance);
  std::smatch a;
  std::smatch b;
  ASSERT_TRUE(std::regex_match(first, a, TimeBased)) << first;
  ASSERT_TRUE(std::regex_match(second, b, TimeBased)) << second;
  EXPECT_LE(first.size(), 64u);
  EXPECT_EQ(UID::HostID(), a[1].str());
  EXPECT_EQ(UID::ProcessID(), a[2].str());
  EXPECT_EQ(a[1], b[1]);
  EXPECT_EQ(a[2], b[2]);
  // Consecutive microseconds (a carry into the seconds is the only other way).
  long long const stepA = std::stoll(a[3]) * 1000000 + std::stoll(a[4]);
  long long const stepB = std::stoll(b[3]) * 1000000 + std::stoll(b[4]);
  EXPECT_EQ(stepA + 1, stepB);
}

TEST(UIDTest, HostBasedUidHasNoTimePart)
{
  std::string const host = UID::Create(UID::Type::Host);
  EXPECT_EQ("1.3.6.1.4.1.32473.1.156.5." + UID::HostID(), host);
  EXPECT_EQ(host, UID::Create(UID::Type::Host));
}

TEST(UIDTest, TimeCounterCountsMicrosecondsWithoutPadding)
{
  VoDicom::TimeCounter atFive(1700000000, 5);
  EXPECT_EQ("1700000000.5", atFive.Next());
  EXPECT_EQ("1700000000.6", atFive.Next());
  VoDicom::TimeCounter atEnd(1700000000, 999999);
  EXPECT_EQ("1700000000.999999", atEnd.Next());
  EXPECT_EQ("1700000001.0", atEnd.Next());
}

TEST(UIDTest, NumericStrings)
{
  struct Case
  {
    char const* text;
    char const* numeric;
  };
  Case const cases[] = {{"-5", "5"}, {"abc", "0"}, {"", "0"}, {"12a3", "123"}};
  for (Case const& c : cases)
  {
    std::string text = c.text;
    UID::AssureNumericString(text);
    EXPECT_EQ(c.numeric, text) << c.text;
  }
  std::string once = "1.2..";
  UID::ErasePeriodAtEnd(once);
  EXPECT_EQ("1.2.", once);
}

TEST(UIDTest, FittingKeepsTheWholeSuffix)
{
  std::string const root = UID::Root();
  // 70 characters: the head is cut, a period left at its end dropped, the suffix kept.
  std::string const head = root + ".2.156.1234567890.9876543." + std::string(10, '7');
  std::string const suffix = "1700000000.123456";
  std::string const fitted = UID::Fix(head + "." + suffix, suffix);
  EXPECT_LE(fitted.size(), 64u);
  EXPECT_EQ("." + suffix, fitted.substr(fitted.size() - suffix.size() - 1));
  EXPECT_EQ((head + "." + suffix).substr(0, 64 - suffix.size() - 1),
            fitted.substr(0, fitted.size() - suffix.size() - 1));
  // A cut that ends on a period loses it: 64 - 18 = 46 characters kept, the 46th a period.
  std::string const dotted = std::string(45, '1') + "." + std::string(30, '2');
  EXPECT_EQ(std::string(45, '1') + "." + suffix, UID::Fix(dotted + "." + suffix, suffix));
  // Short enough: unchanged.
  EXPECT_EQ("1.2.3", UID::Fix("1.2.3", "3"));
  // Without a suffix: 64 characters, or 63 when the 64th is a period.
  std::string const plain = std::string(63, '1') + "." + "22";
  EXPECT_EQ(std::string(63, '1'), UID::Fix(plain));
  EXPECT_EQ(std::string(64, '3'), UID::Fix(std::string(70, '3')));
}

TEST(UIDTest, FittingFailsWhenTheSuffixLeavesNoRoomForTheRoot)
{
  std::string const suffix(64 - UID::Root().size(), '9');
  EXPECT_EQ("UID generation failed!",
            VoTest::ErrorOf<std::runtime_error>([&] { UID::Fix(std::string(80, '1'), suffix); }));
}

TEST(UIDTest, RootsAreDottedDecimals)
{
  EXPECT_TRUE(UID::IsValidRoot(UID::ourVoHeader));
  EXPECT_TRUE(UID::IsValidRoot("2.25"));
  EXPECT_TRUE(UID::IsValidRoot("1.0.3"));
  EXPECT_FALSE(UID::IsValidRoot(""));
  EXPECT_FALSE(UID::IsValidRoot("1.2."));
  EXPECT_FALSE(UID::IsValidRoot(".1.2"));
  EXPECT_FALSE(UID::IsValidRoot("1..2"));
  EXPECT_FALSE(UID::IsValidRoot("1.02"));
  EXPECT_FALSE(UID::IsValidRoot("1.2a"));
  EXPECT_FALSE(UID::IsValidRoot("1." + std::string(44, '1')));
}

// In a process of its own, whose command line names another root. 0 on success, another
// number names the failed check.
int CheckConfiguredRoot()
{
  char const* const argv[] = {"test", "--VoDicom.UIDRoot=1.2.826.0.1.99"};
  VoSystem::ProgramOptions().SetupCommandLine(2, argv);
  if (UID::Root() != "1.2.826.0.1.99")
  {
    return 1;
  }
  if (UID::Create(UID::Type::Series).rfind("1.2.826.0.1.99.2.156.", 0) != 0)
  {
    return 2;
  }
  return 0;
}

int CheckRefusedRoot()
{
  char const* const argv[] = {"test", "--VoDicom.UIDRoot=1.2.x"};
  VoSystem::ProgramOptions().SetupCommandLine(2, argv);
  std::string const error =
      VoTest::ErrorOf<std::runtime_error>([] { UID::Create(UID::Type::Study); });
  return error.find("VoDicom.UIDRoot") != std::string::npos &&
                 error.find("'1.2.x'") != std::string::npos
             ? 0
             : 1;
}

TEST(UIDDeathTest, RootComesFromItsOption)
{
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  EXPECT_EXIT(std::exit(CheckConfiguredRoot()), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(std::exit(CheckRefusedRoot()), ::testing::ExitedWithCode(0), "");
}

TEST(UIDManagerTest, KeepsOneUidPerStudyAndSeries)
{
  VoDicom::UIDManager& manager = VoDicom::UIDManager::Instance();
  std::string const study = manager.StudyUID(7001);
  EXPECT_EQ(study, manager.StudyUID(7001));
  EXPECT_NE(study, manager.StudyUID(7002));
  manager.StudyUID(7001, "1.2.3.4");
  EXPECT_EQ("1.2.3.4", manager.StudyUID(7001));

  std::string const series = manager.SeriesUID(7001, 3);
  EXPECT_EQ(series, manager.SeriesUID(7001, 3));
  // The same series number under another study is another series.
  EXPECT_NE(series, manager.SeriesUID(7002, 3));
  manager.SeriesUID(7001, 3, "1.2.3.5");
  EXPECT_EQ("1.2.3.5", manager.SeriesUID(7001, 3));

  manager.Clear();
  EXPECT_NE("1.2.3.4", manager.StudyUID(7001));
  EXPECT_NE("1.2.3.5", manager.SeriesUID(7001, 3));
}

}  // namespace
