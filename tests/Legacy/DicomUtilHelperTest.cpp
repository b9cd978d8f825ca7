// Packed raw-header UIDs and vector integers turned into DICOM text.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Legacy/DicomUtilHelper.h"
#include "Legacy/SeriesWriterHeaders.h"

namespace
{

using VoRecon::Legacy::DicomUtilHelper;

// Codes 1 to 10 give the digit one below the code (code 5 gives '4'), code 11 gives a full stop,
// and 0, 12, 15 and negative codes give NUL, which the packed-field cases show ends the text.
TEST(DicomUtilHelperTest, CodesExpandToDigitsAndFullStops)
{
  struct Case
  {
    signed char code;
    char expected;
  };
  Case const cases[] = {{0, '\0'}, {1, '0'},   {5, '4'},   {10, '9'},
                        {11, '.'}, {12, '\0'}, {15, '\0'}, {-1, '\0'}};
  for (Case const& c : cases)
  {
    // The cast is needed because gtest would print a signed char as a character, not as its
    // number.
    SCOPED_TRACE(static_cast<int>(c.code));
    EXPECT_EQ(c.expected, DicomUtilHelper::ExpandChar(c.code));
  }
}

// Each byte holds two codes, high nibble first: 0x21 expands to "10" and 0xB3 to ".2", so the
// first case reads "10.2". The first code that expands to NUL ends the text, whichever nibble
// holds it, and at most 32 bytes (64 characters) are read.
TEST(DicomUtilHelperTest, PackedFieldsExpandUpToTheirEnd)
{
  struct Case
  {
    char const* what;
    std::vector<unsigned char> bytes;  // the rest of the 40-byte buffer is zero
    std::string expected;
  };
  // 0x22 packs code 2 twice, so each byte gives "11".
  std::vector<unsigned char> const ones(32, 0x22);
  std::vector<unsigned char> onesAndMore = ones;
  onesAndMore.push_back(0x33);
  Case const cases[] = {
      {"codes 2, 1, 11, 3", {0x21, 0xB3}, "10.2"},
      {"a zero high nibble drops the byte", {0x05, 0x21}, ""},
      {"a zero low nibble keeps the high one", {0x21, 0x20, 0x33}, "101"},
      {"code 12 ends the text", {0x21, 0xC3, 0x44}, "10"},
      {"code 15 in the low nibble", {0x2F, 0x44}, "1"},
      {"an empty field", {}, ""},
      {"32 full bytes", ones, std::string(64, '1')},
      {"the 33rd byte is not read", onesAndMore, std::string(64, '1')},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.what);
    // The 40-byte field leaves zero codes after the case bytes and room past byte 32, so a 33rd
    // byte exists but must not be read.
    std::vector<char> field(40, 0);
    std::copy(c.bytes.begin(), c.bytes.end(), field.begin());
    EXPECT_EQ(c.expected, DicomUtilHelper::CreateUID(field.data()));

    char out[70];
    // Filling with 'x' makes a missing terminator show in the comparison; 70 bytes hold the 64
    // characters and the NUL.
    std::memset(out, 'x', sizeof(out));
    DicomUtilHelper::Vo2dcmUID(out, field.data());
    EXPECT_EQ(c.expected, std::string(out));
  }
  // A null field gives an empty string.
  EXPECT_EQ("", DicomUtilHelper::CreateUID(nullptr));
}

// PackUid and CreateUID undo each other for these UIDs, from one digit up to the 61 characters of
// the last, which fits in the 64 that 32 bytes hold.
TEST(DicomUtilHelperTest, PackedUidsComeBackUnchanged)
{
  for (std::string const uid :
       {"1.2.840.10008.5.1.4.1.1.4", "1.2.826.0.1.3680043.2.1125.1", "9", "0.0",
        "1.2.3.4.5.6.7.8.9.10.11.12.13.14.15.16.17.18.19.20.21.22.23.2"})
  {
    SCOPED_TRACE(uid);
    char field[32];
    VoTest::PackUid(field, uid);
    EXPECT_EQ(uid, DicomUtilHelper::CreateUID(field));
  }
}

// The leading digit is the field count, and the remaining digits split into that many fields of
// width digits / count, each printed as a number and joined by ';'. For 2147483647 the count is 2
// and nine digits remain, so the width is 4, giving 1474;8364 with the final 7 unused. The count
// is returned.
TEST(DicomUtilHelperTest, VectorIntegersGiveTheirValues)
{
  struct Case
  {
    int packed;
    char const* text;
    int count;
  };
  Case const cases[] = {
      {21234, "12;34", 2},
      {3123, "1;2;3", 3},
      {20107, "1;7", 2},     // leading zeros of a field vanish
      {212345, "12;34", 2},  // the last digit is no field
      {10, "0", 1},
      {123, "23", 1},
      {812345678, "1;2;3;4;5;6;7;8", 8},  // the largest count an int carries
      {2147483647, "1474;8364", 2},
      {1999999999, "999999999", 1},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.packed);
    char out[64];
    std::memset(out, 'x', sizeof(out));
    EXPECT_EQ(c.count, DicomUtilHelper::ConvertVector(c.packed, out, sizeof(out)));
    EXPECT_STREQ(c.text, out);
  }
}

TEST(DicomUtilHelperTest, RejectedVectorsLeaveTheBufferAlone)
{
  // 5, 9 and 31 have fewer digits than their count, 0 has no count, and negatives are refused.
  // 31234 and 41234567 are refused too, and there the leftover digits are not fewer than the field
  // width, unlike every accepted case. Each returns 0 without writing.
  for (int const packed : {31, 31234, 0, 5, 9, -1, -21234, 41234567})
  {
    SCOPED_TRACE(packed);
    char out[16] = "keep";
    EXPECT_EQ(0, DicomUtilHelper::ConvertVector(packed, out, sizeof(out)));
    EXPECT_STREQ("keep", out);
  }
  char out[16] = "keep";
  // A zero size or a null buffer is refused in the same way.
  EXPECT_EQ(0, DicomUtilHelper::ConvertVector(21234, out, 0));
  EXPECT_STREQ("keep", out);
  EXPECT_EQ(0, DicomUtilHelper::ConvertVector(21234, nullptr, 16));
}

// The text is cut to size − 1 characters plus a NUL, the byte after is left untouched, and the
// count comes back whether or not the text fit.
TEST(DicomUtilHelperTest, VectorTextIsCutToTheBuffer)
{
  char out[8];
  std::memset(out, 'x', sizeof(out));
  EXPECT_EQ(2, DicomUtilHelper::ConvertVector(21234, out, 3));
  EXPECT_STREQ("12", out);
  EXPECT_EQ('x', out[3]);
  EXPECT_EQ(2, DicomUtilHelper::ConvertVector(21234, out, 1));
  EXPECT_STREQ("", out);
}

}  // namespace
