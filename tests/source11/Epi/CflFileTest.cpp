// The cfl writer: what bart reads back, the header the tool itself writes, a pair that is
// whole or absent when the disk refuses the bytes, and the refusals that keep the tool from
// ending the process.
#include <sys/resource.h>

#include <csignal>
#include <complex>
#include <mutex>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "source11/Epi/CflFile.h"
#include "source11/Epi/CflTool.h"
#include "source11/Epi/EpiAppTestSupport.h"
#include "support/ErrorOf.h"
#include "support/ExceptionKinds.h"
#include "support/TestFiles.h"

extern "C"
{
  std::complex<float>* create_cfl(char const* name, int D, long const dimensions[]);
}

namespace
{

namespace fs = boost::filesystem;
using EpiAppTest::Bart;
using EpiAppTest::EpiAppFixture;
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

// The header is byte for byte the one the tool's own writer makes for the same name.
TEST_F(CflFile, TheHeaderIsTheOneTheToolWrites)
{
  std::vector<std::vector<long>> const shapes = {{1}, {3, 2}, {4, 1, 5}, {2, 3, 1, 4, 1, 2}};
  for (std::vector<long> const& extents : shapes)
  {
    std::string const base = (Dir() / ("rank" + std::to_string(extents.size()))).string();
    SCOPED_TRACE(base);
    long count = 1;
    for (long const extent : extents)
    {
      count *= extent;
    }
    {
      std::lock_guard<std::mutex> lock(VoRecon::Epi::CflToolLock());
      io_reserve_output(base.c_str());
      std::complex<float>* const mapped =
          create_cfl(base.c_str(), static_cast<int>(extents.size()), extents.data());
      unmap_cfl(static_cast<int>(extents.size()), extents.data(), mapped);
      io_unregister(base.c_str());
    }
    std::string const theTools = VoTest::ReadFile(base + ".hdr");
    RemoveCfl(base);
    std::vector<std::complex<float>> const values(static_cast<std::size_t>(count),
                                                  std::complex<float>(1.0f, 2.0f));
    WriteCfl(base, extents, values.data());
    EXPECT_EQ(theTools, VoTest::ReadFile(base + ".hdr"));
    EXPECT_EQ(static_cast<std::uintmax_t>(count * 8), fs::file_size(base + ".cfl"));
  }
  // Nothing but the pairs: no temporary file stays.
  EXPECT_EQ(VoTest::ListTree(Dir()).size(), 2 * shapes.size());
}

// A write the disk refuses (here: a file-size limit) is an error naming the file and the
// reason; the former pair of that name stays whole, and no temporary file is left.
TEST_F(CflFile, ARefusedWriteKeepsTheFormerPair)
{
  std::string const base = (Dir() / "P0_S0_Nex0").string();
  std::vector<std::complex<float>> const former(16, std::complex<float>(3.0f, -1.0f));
  WriteCfl(base, {4, 4}, former.data());
  std::string const formerHeader = VoTest::ReadFile(base + ".hdr");
  std::string const formerData = VoTest::ReadFile(base + ".cfl");
  std::vector<std::complex<float>> const larger(64 * 1024, std::complex<float>(1.0f, 1.0f));
  std::string message;
  {
    // A soft file-size limit for this process, for the one write (SIGXFSZ ignored, so that the
    // write fails with EFBIG instead); the former limit comes back after it.
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction formerAction;
    ASSERT_EQ(0, ::sigaction(SIGXFSZ, &ignore, &formerAction));
    struct rlimit formerLimit;
    ASSERT_EQ(0, ::getrlimit(RLIMIT_FSIZE, &formerLimit));
    struct rlimit limit = formerLimit;
    limit.rlim_cur = 100000;
    ASSERT_EQ(0, ::setrlimit(RLIMIT_FSIZE, &limit));
    message = VoTest::ErrorOf<VoTest::ReconException>(
        [&] {
          WriteCfl(base, {256, 256}, larger.data());
        });
    ::setrlimit(RLIMIT_FSIZE, &formerLimit);
    ::sigaction(SIGXFSZ, &formerAction, nullptr);
  }
  EXPECT_NE(message.find("Cannot write the cfl file [" + base + ".cfl]"), std::string::npos)
      << message;
  EXPECT_NE(message.find("File too large"), std::string::npos) << message;
  EXPECT_EQ(formerHeader, VoTest::ReadFile(base + ".hdr"));
  EXPECT_EQ(formerData, VoTest::ReadFile(base + ".cfl"));
  EXPECT_EQ(VoTest::ListTree(Dir()),
            (std::vector<std::string>{"P0_S0_Nex0.cfl", "P0_S0_Nex0.hdr"}));
}

}  // namespace
