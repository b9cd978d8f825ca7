/*
 * Expands the raw header's packed UIDs and packed integer vectors into DICOM text. Vo2dcmUID turns
 * each nibble into a character through ExpandChar, and CreateUID runs it into a local buffer.
 */
#include "Legacy/DicomUtilHelper.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace VoRecon
{
namespace Legacy
{

namespace
{

// Characters a packed UID field expands to, at most: two per byte.
constexpr int PackedBytes = 32;
constexpr int ExpandedCharacters = 2 * PackedBytes;

}  // namespace

char DicomUtilHelper::ExpandChar(signed char code)
{
  if (code == 11)
  {
    return '.';
  }
  if (code >= 1 && code <= 10)
  {
    return static_cast<char>('0' + code - 1);
  }
  return '\0';
}

void DicomUtilHelper::Vo2dcmUID(char* out, char const* packed)
{
  // Only 64 bytes are cleared; when all 32 bytes give two characters, the terminator lands at
  // index 64.
  std::memset(out, 0, ExpandedCharacters);
  int position = 0;
  for (int i = 0; packed != nullptr && i < PackedBytes && packed[i] != 0; ++i)
  {
    unsigned char const byte = static_cast<unsigned char>(packed[i]);
    signed char const high = static_cast<signed char>(byte >> 4);
    if (high == 0)
    {
      break;
    }
    out[position++] = ExpandChar(high);
    signed char const low = static_cast<signed char>(byte & 0x0F);
    if (low == 0)
    {
      break;
    }
    out[position++] = ExpandChar(low);
  }
  out[position] = '\0';
}

std::string DicomUtilHelper::CreateUID(char const* packed)
{
  // The extra byte holds the terminator; a code from 12 to 15 leaves a NUL that ends the string
  // there.
  char text[ExpandedCharacters + 1] = {};
  Vo2dcmUID(text, packed);
  return std::string(text);
}

int DicomUtilHelper::ConvertVector(int packed, char* out, unsigned long size)
{
  if (packed < 0 || out == nullptr || size == 0)
  {
    return 0;
  }
  std::string const digits = std::to_string(packed);
  int const length = static_cast<int>(digits.size());
  if (length < 2)
  {
    return 0;
  }
  int const count = digits[0] - '0';
  // 3010203 gives count 3 and width 2, so "1;2;3"; 512 gives width 0 and returns 0.
  int const width = (length - 1) / count;
  if (width == 0 || (length - 1) / width != count)
  {
    return 0;
  }
  std::string text;
  for (int k = 0; k < count; ++k)
  {
    if (k > 0)
    {
      text += ';';
    }
    // A field has at most nine digits, so it fits an int; its leading zeros vanish.
    text += std::to_string(std::stoi(digits.substr(1 + k * width, width)));
  }
  // A short buffer cuts the text, but the full count is still returned.
  std::size_t const kept = std::min<std::size_t>(text.size(), size - 1);
  std::memcpy(out, text.data(), kept);
  out[kept] = '\0';
  return count;
}

}  // namespace Legacy
}  // namespace VoRecon
