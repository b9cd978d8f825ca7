#include "Dicom/PrivateElements.h"

#include <cstddef>

#include "Dicom/UID.h"

namespace VoDicom
{

namespace
{

// The longest value of each text VR that a private row may name.
struct TextLimit
{
  VRType vr;
  std::size_t length;
  bool multiValued;  // backslashes separate values
};

TextLimit const TextLimits[] = {
    {VRType::CS, 16, true}, {VRType::SH, 16, true},    {VRType::LO, 64, true},
    {VRType::UI, 64, true}, {VRType::ST, 1024, false}, {VRType::LT, 10240, false},
};

TextLimit const* LimitOf(VRType vr)
{
  for (TextLimit const& limit : TextLimits)
  {
    if (limit.vr == vr)
    {
      return &limit;
    }
  }
  return nullptr;
}

// Whether every value of the text fits the VR's length (and, for UI, is a UID).
bool Holds(TextLimit const& limit, std::string const& text)
{
  if (!limit.multiValued)
  {
    return text.size() <= limit.length;
  }
  std::size_t begin = 0;
  for (;;)
  {
    std::size_t const end = text.find('\\', begin);
    std::string const value =
        text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
    if (value.size() > limit.length || (limit.vr == VRType::UI && !UID::IsValid(value)))
    {
      return false;
    }
    if (end == std::string::npos)
    {
      return true;
    }
    begin = end + 1;
  }
}

}  // namespace

VRType HoldingVR(VRType vr, std::string const& text)
{
  TextLimit const* const own = LimitOf(vr);
  if (own == nullptr || text.empty() || Holds(*own, text))
  {
    return vr;
  }
  // LO only for the short multi-valued VRs, whose values it keeps apart.
  if (own->length < 64 || vr == VRType::UI)
  {
    if (Holds(*LimitOf(VRType::LO), text))
    {
      return VRType::LO;
    }
  }
  if (vr != VRType::LT && Holds(*LimitOf(VRType::LT), text))
  {
    return VRType::LT;
  }
  return VRType::UT;
}

namespace Detail
{

void InsertWidened(DataSet const& dataSet, unsigned short group, unsigned short element, VRType vr,
                   std::string const& value, InsertPolicy policy)
{
  switch (vr)
  {
    case VRType::LO:
      dataSet.Insert<VRType::LO, std::string>(group, element, value, policy);
      break;
    case VRType::LT:
      dataSet.Insert<VRType::LT, std::string>(group, element, value, policy);
      break;
    default:
      dataSet.Insert<VRType::UT, std::string>(group, element, value, policy);
      break;
  }
}

}  // namespace Detail

}  // namespace VoDicom
