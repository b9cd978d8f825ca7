// Image type, scanning sequence, sequence variant, scan options and imaged nucleus from the
// sequence code and option bits of the image record.
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "Legacy/DicomUtils.h"
#include "Legacy/SeriesWriterHeaders.h"

namespace
{

using VoRecon::Legacy::DicomUtils;

// Every edit starts from a zeroed record, so each case shows which field moves the result.
typedef std::function<void(_MRIMAGEDATATYPE&)> ImageEdit;

// A zero image record with one average, the edit applied.
_MRIMAGEDATATYPE Image(ImageEdit const& edit)
{
  _MRIMAGEDATATYPE image{};
  // A nex below one adds PFP, so one average keeps that word out of cases that don't set nex.
  image.nex = 1.0f;
  edit(image);
  return image;
}

std::string Options(ImageEdit const& edit, int parax = 0)
{
  _RDB_HEADER_REC raw{};
  // Only parax is set in the raw header: 1 and 2 add ACC_DRAV, while 0 and −1 add nothing.
  raw.rdb_hdr_parax = parax;
  return DicomUtils::ScanOptions(Image(edit), raw);
}

// Each rule alone yields exactly its word. Several fields reach the same word, such as pseq 45 and
// 79 for FAST_DRAV, or pseq 15 and vas_mode 1 for VASCTOF_DRAV.
TEST(DicomUtilsSequenceCodesTest, EveryScanOptionRuleAddsItsWord)
{
  struct Case
  {
    char const* word;
    ImageEdit edit;
  };
  auto const iopt = [](int bit)
  {
    return [bit](_MRIMAGEDATATYPE& i)
    {
      // Sets only the given bit of iopt.
      i.iopt = 1 << bit;
    };
  };
  Case const cases[] = {
      {"VASCTOF_DRAV",
       [](_MRIMAGEDATATYPE& i)
       {
         i.pseq = 15;
       }},
      {"VASCPC_DRAV",
       [](_MRIMAGEDATATYPE& i)
       {
         i.pseq = 18;
       }},
      {"FAST_DRAV",
       [](_MRIMAGEDATATYPE& i)
       {
         i.pseq = 45;
       }},
      {"FAST_DRAV",
       [](_MRIMAGEDATATYPE& i)
       {
         i.pseq = 79;
       }},
      {"GRAPH_DRAV",
       [](_MRIMAGEDATATYPE& i)
       {
         // gpre −2 adds GRAPH_DRAV, and the ordering case shows that gpre 1 does too.
         i.gpre = -2;
       }},
      {"IRP_DRAV",
       [](_MRIMAGEDATATYPE& i)
       {
         i.prep_pulse = 1;
       }},
      {"DEP_DRAV",
       [](_MRIMAGEDATATYPE& i)
       {
         i.prep_pulse = 2;
       }},
      {"CINE_DRAV",
       [](_MRIMAGEDATATYPE& i)
       {
         i.imode = 4;
       }},
      {"FC_FREQ_AX_DRAV", iopt(24)},
      {"FC_SLICE_AX_DRAV", iopt(25)},
      {"CG", iopt(0)},
      {"RG", iopt(2)},
      {"FC", iopt(3)},
      {"CL_DRAV", iopt(4)},
      {"SAT_DRAV", iopt(5)},
      {"PPG", iopt(6)},
      {"NPW", iopt(7)},
      {"RT_DRAV", iopt(9)},
      {"VB_DRAV", iopt(10)},
      {"POMP_DRAV", iopt(12)},
      {"EDR_DRAV", iopt(11)},
      {"SEQ_DRAV", iopt(13)},
      {"CS_DRAV", iopt(14)},
      {"MP_DRAV", iopt(15)},
      {"SQPIX_DRAV", iopt(16)},
      {"MT_DRAV", iopt(17)},
      {"EPI_DRAV", iopt(26)},
      {"TRF_DRAV", iopt(27)},
      {"RTR_DRAV", iopt(28)},
      {"FT_DRAV", iopt(29)},
      {"NF_DRAV", iopt(8)},
      {"SPIRAL_DRAV",
       [](_MRIMAGEDATATYPE& i)
       {
         i.iopt2 = 1 << 17;
       }},
      {"RAMP_RL_DRAV", iopt(22)},
      {"RAMP_LR_DRAV", iopt(23)},
      {"RAMP_AP_DRAV", iopt(20)},
      {"RAMP_PA_DRAV", iopt(21)},
      {"RAMP_SI_DRAV", iopt(18)},
      {"RAMP_IS_DRAV", iopt(19)},
      {"SS_DRAV",
       [](_MRIMAGEDATATYPE& i)
       {
         i.iopt2 = 1;
       }},
      {"VRG_DRAV",
       [](_MRIMAGEDATATYPE& i)
       {
         i.iopt2 = 1 << 29;
       }},
      {"MART_DRAV",
       [](_MRIMAGEDATATYPE& i)
       {
         i.iopt3 = 1;
       }},
      {"DUNAR_DRAV",
       [](_MRIMAGEDATATYPE& i)
       {
         i.iopt3 = 1 << 8;
       }},
      {"FILTERED_DRAV",
       [](_MRIMAGEDATATYPE& i)
       {
         // Any non-empty filter mode adds FILTERED_DRAV.
         VoTest::SetText(i.filter_mode, "Fermi");
       }},
      {"VASCTOF_DRAV",
       [](_MRIMAGEDATATYPE& i)
       {
         i.vas_mode = 1;
       }},
      {"VASCPC_DRAV",
       [](_MRIMAGEDATATYPE& i)
       {
         i.vas_mode = 2;
       }},
      {"VASCANGIO_DRAV",
       [](_MRIMAGEDATATYPE& i)
       {
         i.vas_mode = 3;
       }},
      {"PFF",
       [](_MRIMAGEDATATYPE& i)
       {
         // frac_echo 1 and 3 add PFF, but 2 does not.
         i.frac_echo = 1;
       }},
      {"PFF",
       [](_MRIMAGEDATATYPE& i)
       {
         i.frac_echo = 3;
       }},
      {"PFP",
       [](_MRIMAGEDATATYPE& i)
       {
         // A nex below one adds PFP.
         i.nex = 0.75f;
       }},
      {"SP",
       [](_MRIMAGEDATATYPE& i)
       {
         i.satbits = 2;
       }},
      {"FS",
       [](_MRIMAGEDATATYPE& i)
       {
         // supp_tech 3 adds FS, as 1 does, while 2 does not.
         i.supp_tech = 3;
       }},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.word);
    // Comparing the whole text shows that no other word is added.
    EXPECT_EQ(c.word, Options(c.edit));
  }
  EXPECT_EQ("ACC_DRAV", Options([](_MRIMAGEDATATYPE&) {}, 2));
  // With parax −1 no word is added, and an empty list reads as NONE.
  EXPECT_EQ("NONE", Options([](_MRIMAGEDATATYPE&) {}, -1));
}

TEST(DicomUtilsSequenceCodesTest, ScanOptionsKeepTheirOrderAndRepeats)
{
  EXPECT_EQ("NONE", Options([](_MRIMAGEDATATYPE&) {}));
  // Bits that add nothing, a filter mode that is empty up to its NUL, values beside the codes.
  EXPECT_EQ("NONE", Options(
                        [](_MRIMAGEDATATYPE& i)
                        {
                          // Bits 1, 30 and 31 of iopt add no word.
                          i.iopt = (1 << 1) | (1 << 30) | static_cast<int>(1u << 31);
                          // filter_mode[0] is still NUL, so the mode counts as empty.
                          i.filter_mode[1] = 'x';
                          // frac_echo 2, satbits −1, supp_tech 2 and prep_pulse 3 each match no
                          // rule.
                          i.frac_echo = 2;
                          i.satbits = -1;
                          i.supp_tech = 2;
                          i.prep_pulse = 3;
                          i.nex = 1.0f;
                        }));
  EXPECT_EQ("CINE_DRAV\\CINE_DRAV", Options(
                                        [](_MRIMAGEDATATYPE& i)
                                        {
                                          // pseq 14 and imode 4 both add CINE_DRAV, and both
                                          // copies stay in the text.
                                          i.pseq = 14;
                                          i.imode = 4;
                                        }));
  // Words come in a fixed order rather than bit order: NF_DRAV from iopt bit 8 follows EPI_DRAV
  // from bit 26, and ACC_DRAV from parax 1 sits between NPW and EPI_DRAV.
  EXPECT_EQ(
      "FAST_DRAV\\GRAPH_DRAV\\IRP_DRAV\\CG\\RG\\NPW\\ACC_DRAV\\EPI_DRAV\\NF_DRAV\\SS_DRAV\\"
      "FILTERED_DRAV\\VASCTOF_DRAV\\PFF\\PFP\\SP\\FS",
      Options(
          [](_MRIMAGEDATATYPE& i)
          {
            i.pseq = 26;
            i.gpre = 1;
            i.prep_pulse = 1;
            i.iopt = 1 | 4 | (1 << 7) | (1 << 26) | (1 << 8);
            i.iopt2 = 1;
            VoTest::SetText(i.filter_mode, "0123456789abcdef");
            i.vas_mode = 1;
            i.frac_echo = 3;
            i.nex = 0.5f;
            i.satbits = 1;
            i.supp_tech = 1;
          },
          1));
}

// Codes missing from the table, such as 200 and −1, fall back to RM and NONE.
TEST(DicomUtilsSequenceCodesTest, SequenceTextsFollowTheSequenceCode)
{
  struct Case
  {
    int pseq;
    char const* scanning;
    char const* variant;
  };
  Case const cases[] = {
      {0, "SE", "NONE"},      {1, "IR", "NONE"},        {2, "RM", "NONE"},    {4, "GR", "SS"},
      {10, "GR", "SS\\SP"},   {11, "GR", "TRSS"},       {14, "GR", "SS\\SP"}, {19, "SE", "SK"},
      {20, "GR", "SS\\SK"},   {22, "GR", "SS\\SP\\SK"}, {24, "SE", "NONE"},   {25, "RM", "NONE"},
      {26, "SE\\IR", "SK"},   {27, "SE", "NONE"},       {30, "SE", "NONE"},   {31, "RM", "NONE"},
      {47, "RM", "NONE"},     {48, "SE", "NONE"},       {56, "SE", "SK"},     {57, "GR", "SS"},
      {58, "SE\\IR", "SK"},   {64, "GR", "SS\\SK"},     {68, "SE", "SK"},     {72, "RM", "NONE"},
      {74, "GR", "SS\\SK"},   {79, "GR", "SS\\SK"},     {83, "GR", "NONE"},   {86, "SE", "NONE"},
      {89, "SE\\IR", "NONE"}, {93, "GR", "NONE"},       {94, "RM", "NONE"},   {97, "SE", "NONE"},
      {98, "RM", "NONE"},     {200, "RM", "NONE"},      {-1, "RM", "NONE"},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.pseq);
    _MRIMAGEDATATYPE const image = Image([&](_MRIMAGEDATATYPE& i) { i.pseq = c.pseq; });
    EXPECT_EQ(c.scanning, DicomUtils::ScanSequence(image));
    EXPECT_EQ(c.variant, DicomUtils::ScanSequenceVariant(image));
  }
  EXPECT_EQ("EP\\RM", DicomUtils::ScanSequence(Image(
                          [](_MRIMAGEDATATYPE& i)
                          {
                            i.pseq = 200;
                            // iopt bit 26 puts EP ahead of the scanning sequence.
                            i.iopt = 1 << 26;
                          })));
  EXPECT_EQ("SS\\SP\\SK\\MP\\OSP", DicomUtils::ScanSequenceVariant(Image(
                                       [](_MRIMAGEDATATYPE& i)
                                       {
                                         i.pseq = 23;
                                         // prep_pulse 2 adds MP and iopt bit 7 adds OSP, after the
                                         // sequence's own variant.
                                         i.prep_pulse = 2;
                                         i.iopt = 1 << 7;
                                       })));

  // pseq 26 alone: SE\IR, SK, FAST.
  _MRIMAGEDATATYPE const fast = Image([](_MRIMAGEDATATYPE& i) { i.pseq = 26; });
  EXPECT_EQ("FAST_DRAV", Options([](_MRIMAGEDATATYPE& i) { i.pseq = 26; }));
  EXPECT_EQ("SE\\IR", DicomUtils::ScanSequence(fast));
}

// Type and subtype count modulo 256. For type 1, iopt2 bit 28 gives EPI over any collapse;
// otherwise collapse 1 and 13 give a collapse projection, 6 a vascular one and 33 a subtraction.
// Subtype 1 gives MDE, or MDE_PHASE with iopt2 bit 24 and collapse 50. Type 0 maps collapse 34 to
// 38 and 47 to 49 to Dixon images, and pseq 83 or 85 turns 36 and 37 into ORIGINAL OTHER.
// Everything else falls back to ORIGINAL\PRIMARY\OTHER.
TEST(DicomUtilsSequenceCodesTest, ImageTypeFollowsTheSeriesTypeAndCollapse)
{
  struct Case
  {
    short seType;
    short seSubtype;
    short collapse;
    int iopt2;
    int iopt3;
    short pseq;
    char const* expected;
  };
  int const epi = 1 << 28;
  int const mde = 1 << 24;
  int const dixon = 1 << 3;
  // The COLLAPSE, VASCULAR and SUBTRACT forms keep a trailing space. Collapse 36 and 37 without
  // iopt3 bit 3 or a matching pseq give an empty string.
  Case const cases[] = {
      {1, 0, 0, epi, 0, 0, "ORIGINAL\\PRIMARY\\EPI\\NONE"},
      {1, 0, 6, epi, 0, 0, "ORIGINAL\\PRIMARY\\EPI\\NONE"},
      {1, 0, 1, 0, 0, 0, "DERIVED\\PRIMARY\\PROJECTION IMAGE\\COLLAPSE "},
      {1, 0, 13, 0, 0, 0, "DERIVED\\PRIMARY\\PROJECTION IMAGE\\COLLAPSE "},
      {1, 0, 6, 0, 0, 0, "DERIVED\\PRIMARY\\PROJECTION IMAGE\\VASCULAR "},
      {1, 0, 33, 0, 0, 0, "ORIGINAL\\PRIMARY\\OTHER\\SUBTRACT "},
      {1, 0, 34, 0, 0, 0, "ORIGINAL\\PRIMARY\\OTHER"},
      {9, 0, 0, 0, 0, 0, "DERIVED\\PRIMARY\\PROJECTION IMAGE\\IVI"},
      {10, 0, 34, 0, 0, 0, "DERIVED\\PRIMARY\\ASL\\PERFUSION_ASL"},
      {11, 0, 0, 0, 0, 0, "ORIGINAL\\PRIMARY\\ASL"},
      {13, 0, 0, 0, 0, 0, "DERIVED\\PRIMARY\\QUISEL\\QUISEL_COMPOSITE"},
      {1, 1, 50, 0, 0, 0, "ORIGINAL\\PRIMARY\\MDE\\NONE"},
      {1, 1, 2, mde, 0, 0, "ORIGINAL\\PRIMARY\\MDE\\NONE"},
      {1, 1, 8, mde, 0, 0, "ORIGINAL\\PRIMARY\\MDE\\NONE"},
      {1, 1, 50, mde, 0, 0, "ORIGINAL\\PRIMARY\\MDE_PHASE\\NONE"},
      {1, 1, 34, mde, 0, 0, "ORIGINAL\\PRIMARY\\OTHER"},
      {0, 0, 34, 0, 0, 0, "DERIVED\\PRIMARY\\DIXON\\WATER"},
      {0, 0, 35, 0, 0, 0, "DERIVED\\PRIMARY\\DIXON\\FAT"},
      {0, 0, 36, 0, dixon, 0, "DERIVED\\PRIMARY\\DIXON\\IN_PHASE"},
      {0, 0, 37, 0, dixon, 0, "DERIVED\\PRIMARY\\DIXON\\OUT_PHASE"},
      {0, 0, 36, 0, 0, 83, "ORIGINAL\\PRIMARY\\OTHER\\NONE"},
      {0, 0, 37, 0, 0, 85, "ORIGINAL\\PRIMARY\\OTHER\\NONE"},
      {0, 0, 36, 0, dixon, 85, "ORIGINAL\\PRIMARY\\OTHER\\NONE"},  // both conditions
      {0, 0, 36, 0, 0, 0, ""},
      {0, 0, 37, 0, 0, 84, ""},
      {0, 0, 38, 0, 0, 0, "DERIVED\\PRIMARY\\DIXON\\FIELD_MAP"},
      {0, 0, 47, 0, 0, 0, "DERIVED\\PRIMARY\\DIXON\\FAT_FRACTION"},
      {0, 0, 48, 0, 0, 0, "DERIVED\\PRIMARY\\DIXON\\R2_STAR_MAP"},
      {0, 0, 49, 0, 0, 0, "DERIVED\\PRIMARY\\DIXON\\WATER_FRACTION"},
      {0, 0, 1, epi, 0, 0, "ORIGINAL\\PRIMARY\\OTHER"},
      {257, 0, 0, epi, 0, 0, "ORIGINAL\\PRIMARY\\EPI\\NONE"},  // type 257 mod 256 is 1
      {1, 257, 50, mde, 0, 0, "ORIGINAL\\PRIMARY\\MDE_PHASE\\NONE"},
      {2, 0, 0, 0, 0, 0, "ORIGINAL\\PRIMARY\\OTHER"},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(std::to_string(c.seType) + "/" + std::to_string(c.seSubtype) + " collapse " +
                 std::to_string(c.collapse) + " pseq " + std::to_string(c.pseq));
    _SERIESDATATYPE series{};
    series.se_typ = c.seType;
    series.se_subtype = c.seSubtype;
    _MRIMAGEDATATYPE const image = Image(
        [&](_MRIMAGEDATATYPE& i)
        {
          i.vas_collapse = c.collapse;
          i.iopt2 = c.iopt2;
          i.iopt3 = c.iopt3;
          i.pseq = c.pseq;
        });
    EXPECT_EQ(c.expected, DicomUtils::ImageType(series, image));
  }
}

// Only imode 6 reads specnuc, so every other mode gives 1H whatever the code. Codes outside the
// table, including 0, 4 and −1, give SPECT.
TEST(DicomUtilsSequenceCodesTest, NucleusFollowsTheSpectroscopyCode)
{
  struct Case
  {
    short imode;
    short specnuc;
    char const* expected;
  };
  Case const cases[] = {
      {2, 0, "1H"},   {2, 31, "1H"},     {1, 13, "1H"},   {6, 0, "SPECT"},  {6, 1, "1H"},
      {6, 2, "2D"},   {6, 3, "3HE"},     {6, 7, "7LI"},   {6, 11, "11B"},   {6, 13, "13C"},
      {6, 15, "15N"}, {6, 17, "17O"},    {6, 19, "19F"},  {6, 23, "23NA"},  {6, 29, "29SI"},
      {6, 31, "31P"}, {6, 129, "129XE"}, {6, 4, "SPECT"}, {6, -1, "SPECT"},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(std::to_string(c.imode) + "/" + std::to_string(c.specnuc));
    EXPECT_EQ(c.expected, DicomUtils::ImagedNucleus(Image(
                              [&](_MRIMAGEDATATYPE& i)
                              {
                                i.imode = c.imode;
                                i.specnuc = c.specnuc;
                              })));
  }
}

}  // namespace
