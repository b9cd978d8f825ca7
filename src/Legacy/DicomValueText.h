// The conversions of raw-header values to element values that the image series' modules share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "Dicom/ValueFormat.h"

namespace VoRecon
{
namespace Legacy
{
namespace DicomValueText
{

// A decimal text with the given digits after the point.
inline std::string Fixed(float value, int decimals = 6)
{
  return VoDicom::ToString<float>(value, decimals);
}

// A fixed-width text field of the header, up to its first NUL and never past the field.
template <std::size_t N>
std::string Text(char const (&field)[N])
{
  return VoDicom::Format(field, N);
}

// The low 16 bits of a wider header integer, for a 16-bit element.
inline short Low16(int value)
{
  return static_cast<short>(static_cast<std::uint16_t>(value));
}

// The date and the time of a header's seconds since 1970.
inline std::string DateText(int seconds)
{
  return VoDicom::ToDateString(VoDicom::ToDateTime<int>(seconds));
}

inline std::string TimeText(int seconds)
{
  return VoDicom::ToTimeString(VoDicom::ToDateTime<int>(seconds));
}

}  // namespace DicomValueText
}  // namespace Legacy
}  // namespace VoRecon
