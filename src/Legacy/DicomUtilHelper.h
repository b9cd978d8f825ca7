// The raw header's packed forms turned into DICOM text: UIDs stored two characters to a byte,
// and small integer vectors stored in the decimal digits of one integer.
#pragma once

#include <string>

namespace VoRecon
{
namespace Legacy
{

// Only static members. A packed UID field holds two character codes per byte, high nibble
// first: 0 ends the text, 1 to 10 are the digits 0 to 9, 11 is the full stop and 12 to 15
// stand for no character (a NUL, which ends the text too). At most 32 bytes are read.
class DicomUtilHelper
{
public:
  DicomUtilHelper() = delete;

  // The character of one code; NUL for every code that is no digit or full stop.
  static char ExpandChar(signed char code);

  // Expands the packed field into `out`, NUL-terminated; `out` holds at least 65 bytes.
  static void Vo2dcmUID(char* out, char const* packed);

  // The expanded text; empty for an empty field or a null pointer.
  static std::string CreateUID(char const* packed);

  // A packed vector: the first decimal digit counts the values, the other digits hold them in
  // fields of equal width (digits past the last field are ignored). Writes the values joined
  // by ";" into `out` (at most size - 1 characters and a NUL) and returns their count; returns
  // 0 and leaves `out` alone for a negative value, a null or empty buffer, or digits that do
  // not make as many fields as the count says.
  static int ConvertVector(int packed, char* out, unsigned long size);
};

}  // namespace Legacy
}  // namespace VoRecon
