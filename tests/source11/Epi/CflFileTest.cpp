// The cfl writer: what bart reads back, and the refusals that keep the tool from ending the
// process.
#include <complex>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "source11/Epi/CflFile.h"
#include "source11/Epi/EpiAppTestSupport.h"
#include "support/ErrorOf.h"
#include "support/ExceptionKinds.h"
#include "support/TestFiles.h"

namespace
{

namespace fs = boost::filesystem;
using namespace EpiAppTest;
using VoRecon::Epi::RemoveCfl;
using VoRecon::Epi::WriteCfl;

class CflFile : public EpiAppFixture
{
};

TEST_F(CflFile, BartReadsTheValuesInColumnMajorOrder)
{
  std::vector<std::complex<float>> values;
  for (int i = 0; i < 6; ++i)
  {
    values.emplace_back(static_cast<float>(i), -0.5f * static_cast<float>(i));
  }
  std::string const base = (Dir() / "a").string();
  WriteCfl(base, {3, 2, 1}, values.data());
  VoTest::ProcessResult const dims = Bart({"show", "-m", base});
  EXPECT_EQ(dims.exitCode, 0) << dims.output;
  EXPECT_NE(dims.output.find("AoD:\t3\t2\t1\t1"), std::string::npos) << dims.output;
  VoTest::ProcessResult const element = Bart({"slice", "0", "2", "1", "1", base, base + "_e"});
  ASSERT_EQ(element.exitCode, 0) << element.output;
  VoTest::ProcessResult const shown = Bart({"show", base + "_e"});
  EXPECT_NE(shown.output.find("+5.000000e+00-2.500000e+00i"), std::string::npos) << shown.output;
  // Each header lists its own file only.
  std::string const header = VoTest::ReadFile(base + ".hdr");
  EXPECT_NE(header.find("# Dimensions\n3 2 1"), std::string::npos) << header;
}

TEST_F(CflFile, RefusalsAreExceptionsNotTheToolsAbort)
{
  std::complex<float> const value(1.0f, 0.0f);
  VoTest::WriteFile(Dir() / "plain", "not a directory");
  struct Case
  {
    std::string base;
    std::vector<long> extents;
    char const* message;
  };
  Case const cases[] = {
      {(Dir() / "missing" / "x").string(), {1}, "does not exist"},
      {(Dir() / "plain" / "x").string(), {1}, "does not exist"},
      {(Dir() / "x").string(), {1, 0, 1}, "an extent of 0 is not positive"},
      {(Dir() / "x.ra").string(), {1}, "not a cfl base name"},
      {(Dir() / "x").string(), {}, "with 0 dimensions"},
      // Fits a long, but no file system holds it: refused before the tool would end the run.
      {(Dir() / "huge").string(), {0x0fffffffffffffffL}, "of 9223372036854775800 bytes"},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.base);
    std::string const message =
        VoTest::ErrorOf<VoTest::ReconException>([&] { WriteCfl(c.base, c.extents, &value); });
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
  }
  EXPECT_FALSE(boost::filesystem::exists(Dir() / "huge.cfl"));
}

TEST_F(CflFile, RemoveTakesBothFilesAndToleratesNone)
{
  std::complex<float> const value(1.0f, 0.0f);
  std::string const base = (Dir() / "h").string();
  WriteCfl(base, {1}, &value);
  RemoveCfl(base);
  EXPECT_FALSE(fs::exists(base + ".hdr"));
  EXPECT_FALSE(fs::exists(base + ".cfl"));
  EXPECT_NO_THROW(RemoveCfl(base));
}

}  // namespace
