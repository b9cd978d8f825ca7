// Header values out of the range their readers need: the checked conversion's message and
// kinds, and a table of one-byte corruptions of a written scan whose errors, while the scan is
// opened or its parameters are built, name the file, the field and the value found.

#include <cctype>
#include <cstddef>
#include <ostream>
#include <string>

#include <boost/filesystem.hpp>
#include <boost/numeric/conversion/cast.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Common/AnonymizationPolicy.h"
#include "Legacy/HeaderValue.h"
#include "Legacy/Pfile.h"
#include "Legacy/RvDownloadData.h"
#include "support/ErrorOf.h"
#include "support/Pfile/SyntheticEpiScan.h"
#include "support/TempDirectory.h"
#include "support/TestFiles.h"

namespace
{

namespace fs = boost::filesystem;
using VoRecon::Legacy::HeaderValue;
using VoRecon::Legacy::Pfile;
using VoRecon::Legacy::RvDownloadData;

// In-range values convert to the target type; the float 2.7 becomes 2, its fraction dropped.
TEST(HeaderValueTest, ConvertsInRangeAndRefusesOutOfRangeAsTheConversionsKinds)
{
  RvDownloadData data;
  EXPECT_EQ(HeaderValue<unsigned int>(data, short(7), "rdb_hdr_npasses"), 7u);
  EXPECT_EQ(HeaderValue<int>(data, 2.7f, "100 x rdb_hdr_wnd_lower_hist"), 2);

  // Without a file the message says the raw header; catchers of the conversion's kinds still
  // catch the refusals.
  EXPECT_EQ(VoTest::ErrorOf<boost::numeric::negative_overflow>(
                [&] { HeaderValue<unsigned int>(data, short(-3), "rdb_hdr_reps"); }),
            "Raw header has bad format: rdb_hdr_reps is -3, outside 0 to 4294967295.");
  // Refusals throw boost's own kinds, negative_overflow below the range and positive_overflow
  // above, both caught as bad_numeric_cast, with a message naming the field, the value and the
  // target type's limits.
  EXPECT_EQ(VoTest::ErrorOf<boost::numeric::bad_numeric_cast>(
                [&] { HeaderValue<unsigned short>(data, 70000, "the channel count"); }),
            "Raw header has bad format: the channel count is 70000, outside 0 to 65535.");
  // 3.5e9 exceeds int's maximum of 2147483647; the float is printed in short scientific form.
  EXPECT_EQ(VoTest::ErrorOf<boost::numeric::positive_overflow>(
                [&] { HeaderValue<int>(data, 3.5e9f, "100 x rdb_hdr_wnd_high_hist"); }),
            "Raw header has bad format: 100 x rdb_hdr_wnd_high_hist is 3.5e+09, outside "
            "-2147483648 to 2147483647.");

  // Once a source file is set the message names it in brackets, and a clone keeps the path.
  data.SourceFile("/exam 3/P00100.7");
  EXPECT_EQ(VoTest::ErrorOf<boost::numeric::negative_overflow>(
                [&] { HeaderValue<unsigned int>(data, -1L, "rdb_hdr_nphases"); }),
            "Raw header of [/exam 3/P00100.7] has bad format: rdb_hdr_nphases is -1, outside 0 "
            "to 4294967295.");
  EXPECT_EQ(data.Clone()->SourceFile(), fs::path("/exam 3/P00100.7"));
}

// One byte of the written file changed by XOR with `flip`; the error must hold `names` (the
// field and the value found) after the file's name.
struct HeaderCorruption
{
  char const* field;
  std::size_t byte;
  unsigned char flip;
  char const* names;

  // Makes gtest print only the field name for a parameter instead of its raw bytes.
  friend void PrintTo(HeaderCorruption const& corruption, std::ostream* out)
  {
    *out << corruption.field;
  }
};

// Offsets in the file: the header (revision 27.0) starts at byte 0.
constexpr std::size_t HeaderValueExamRecord = 193660;
// Entries add a field's offset plus 3, the most significant byte of a four-byte field, so flipping
// 0x80 flips its sign bit: se_no 3 becomes -2147483645 and magstrength 0 becomes -2147483648.
constexpr std::size_t HeaderValueSeriesRecord = 195620;

// Only the message's tail after the file name is expected; flipping 0x80 in a two-byte field's
// high byte turns small counts negative, e.g. rdb_hdr_reps 4 becomes -32764.
HeaderCorruption const HeaderCorruptions[] = {
    // Opening the scan.
    {"rdb_hdr_dab[0].start_rcv", 264, 0x80,
     "the channel count rdb_hdr_dab[0].stop_rcv - start_rcv + 1 (3 - 128 + 1) is -124, outside "
     "0 to 65535."},
    {"rdb_hdr_dab[0].stop_rcv", 267, 0x80,
     "the channel count rdb_hdr_dab[0].stop_rcv - start_rcv + 1 (-32765 - 0 + 1) is -32764, "
     "outside 0 to 65535."},
    {"rdb_hdr_npasses", 141, 0x80,
     "the passes per phase (from rdb_hdr_npasses, rdb_hdr_nslices, rdb_hdr_nphases, "
     "rdb_hdr_reps) is -8191, outside 0 to 4294967295."},
    {"rdb_hdr_reps", 857, 0x80, "rdb_hdr_reps is -32764, outside 0 to 4294967295."},
    {"rdb_hdr_nphases", 1397, 0x80, "rdb_hdr_nphases is -32767, outside 0 to 4294967295."},
    // Building the parameters.
    {"se_no", HeaderValueSeriesRecord + 736 + 3, 0x80,
     "se_no is -2147483645, outside 0 to 4294967295."},
    {"magstrength", HeaderValueExamRecord + 572 + 3, 0x80,
     "magstrength is -2147483648, outside 0 to 4294967295."},
    {"rdb_hdr_wnd_lower_hist", 1416 + 3, 0x4f,
     "100 x rdb_hdr_wnd_lower_hist is 2.14748365e+11, outside -2147483648 to 2147483647."},
};

class HeaderValueCorruption : public testing::TestWithParam<HeaderCorruption>
{
};

TEST_P(HeaderValueCorruption, NamesTheFileTheFieldAndTheValue)
{
  HeaderCorruption const& corruption = GetParam();
  VoTest::EpiScanSpec spec;
  spec.xRes = spec.yRes = 16;
  spec.slices = 2;
  spec.channels = 4;
  VoTest::TempDirectory const directory;
  // The synthetic scan is written, read back whole, one byte changed and written again, so the
  // file differs from a valid one only there.
  fs::path const path = VoTest::SyntheticEpiScan(spec).Write(directory.Path());
  std::string bytes = VoTest::ReadFile(path);
  // Ends the case instead of indexing past the string's end.
  ASSERT_LT(corruption.byte, bytes.size());
  bytes[corruption.byte] = static_cast<char>(bytes[corruption.byte] ^ corruption.flip);
  VoTest::WriteFile(path, bytes);

  VoRecon::AnonymizationPolicy const policy(VoRecon::AnonymizationPolicy::None, 0, "", "");
  // Opening and building run in one expression, so an error from either stage is captured as its
  // message.
  std::string const error = VoTest::ErrorOf(
      [&]
      { Pfile::Create(path, Pfile::AllNoException, policy)->CreateQuorvantaProcessingControl(); });
  // Only the end is compared, so any text ahead of the raw-header part does not matter.
  EXPECT_THAT(error, testing::EndsWith("Raw header of [" + path.string() +
                                       "] has bad format: " + corruption.names));
}

INSTANTIATE_TEST_SUITE_P(HeaderValueTest, HeaderValueCorruption,
                         testing::ValuesIn(HeaderCorruptions),
                         [](testing::TestParamInfo<HeaderCorruption> const& info)
                         {
                           // gtest parameter names may hold only letters, digits and underscores,
                           // so other characters become '_', e.g. "rdb_hdr_dab[0].start_rcv" gives
                           // "rdb_hdr_dab_0__start_rcv".
                           std::string name = info.param.field;
                           for (char& c : name)
                           {
                             if (!std::isalnum(static_cast<unsigned char>(c)))
                             {
                               c = '_';
                             }
                           }
                           return name;
                         });

// The same kind of scan, unchanged, opens and builds without throwing, so the errors above come
// from the flipped byte.
TEST(HeaderValueTest, TheUncorruptedScanOpensAndBuildsItsParameters)
{
  VoTest::EpiScanSpec spec;
  spec.xRes = spec.yRes = 16;
  VoTest::TempDirectory const directory;
  fs::path const path = VoTest::SyntheticEpiScan(spec).Write(directory.Path());
  VoRecon::AnonymizationPolicy const policy(VoRecon::AnonymizationPolicy::None, 0, "", "");
  EXPECT_NO_THROW(
      Pfile::Create(path, Pfile::AllNoException, policy)->CreateQuorvantaProcessingControl());
}

}  // namespace
