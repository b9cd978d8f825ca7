// What the program says when a scan cannot be reconstructed for a fault of its inputs: a
// diffusion scan without its reference file, and header values out of the range their readers
// need. The one "Runtime Exception!" line must name the file and what in it is wrong.
#include <cstddef>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "source11/Epi/EpiAppTestSupport.h"
#include "support/Pfile/SyntheticEpiScan.h"
#include "support/TestFiles.h"

#ifndef VO_EPI_RECON_PROGRAM
#error "VO_EPI_RECON_PROGRAM names the program under test; tests/CMakeLists.txt sets it"
#endif

namespace
{

namespace fs = boost::filesystem;

// A scan, possibly without its integrated reference, with one byte of the written Pfile
// changed by XOR with `flip` (none when flip is 0); `message` is what must follow
// "Runtime Exception! ", where "<dir>" and "<pfile>" stand for the directory and the Pfile.
struct MessagesCase
{
  char const* name;
  bool integratedReference;
  std::size_t byte;
  unsigned char flip;
  char const* message;
};

MessagesCase const MessagesCases[] = {
    {"NoReferenceFile", false, 0, 0,
     "FileAccessException. File Access Exception: <dir>/ref.h5. File Does Not Exist. No phase "
     "correction reference file in <dir> (looked for \"ref.h5\", then \"ref.dat\"): \"ref.h5\" "
     "is written there by the reference scan (or by the scan's integrated reference)"},
    {"ChannelRange", true, 264, 0x80,
     "bad format: the channel count rdb_hdr_dab[0].stop_rcv - start_rcv + 1 (3 - 128 + 1) is "
     "-124, outside 0 to 65535."},
    {"Shots", true, 851, 0x80,
     "bad format: NumberOfShots (rdb_hdr_ileaves -32767) is 4294934529, outside -2147483648 to "
     "2147483647."},
    {"ExtraFramesTop", true, 1391, 0x80,
     "bad format: rdb_hdr_extra_frames_top is -32768, outside 0 to 4294967295."},
    {"MultibandFactor", true, 2407, 0x80,
     "bad format: rdb_hdr_mb_factor is 2147483648, outside -2147483648 to 2147483647."},
};

std::string MessagesExpanded(std::string text, std::string const& key, std::string const& value)
{
  for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at))
  {
    text.replace(at, key.size(), value);
    at += value.size();
  }
  return text;
}

class EpiMessages : public EpiAppTest::EpiAppFixture,
                    public testing::WithParamInterface<MessagesCase>
{
};

TEST_P(EpiMessages, TheRuntimeExceptionNamesTheFileAndTheFault)
{
  MessagesCase const& row = GetParam();
  VoTest::EpiScanSpec spec;
  spec.xRes = spec.yRes = 16;
  spec.integratedReference = row.integratedReference;
  fs::path const pfile = VoTest::SyntheticEpiScan(spec).Write(Dir());
  if (row.flip != 0)
  {
    std::string bytes = VoTest::ReadFile(pfile);
    ASSERT_LT(row.byte, bytes.size());
    bytes[row.byte] = static_cast<char>(bytes[row.byte] ^ row.flip);
    VoTest::WriteFile(pfile, bytes);
  }

  VoTest::ProcessResult const result = EpiAppTest::RunEpiReconOn(pfile);
  EXPECT_EQ(result.exitCode, 1) << result.output;
  std::vector<std::string> const lines = EpiAppTest::Lines(result.output, "Runtime Exception! ");
  ASSERT_EQ(lines.size(), 1u) << result.output;
  std::string expected = MessagesExpanded(row.message, "<dir>", Dir().string());
  if (row.flip != 0)
  {
    expected = "Raw header of [" + pfile.string() + "] has " + expected;
  }
  EXPECT_THAT(lines[0], testing::EndsWith(expected));
}

INSTANTIATE_TEST_SUITE_P(EpiMessagesTest, EpiMessages, testing::ValuesIn(MessagesCases),
                         [](testing::TestParamInfo<MessagesCase> const& info)
                         { return std::string(info.param.name); });

}  // namespace
