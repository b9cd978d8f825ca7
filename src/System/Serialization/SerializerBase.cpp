// The non-template helpers of the XML object files.
#include "System/Serialization/SerializerBase.h"

#include <string>

namespace VoSystem
{
namespace SerializerDetail
{

std::string WithClosingRootTag(std::string const& text)
{
  return WithClosingRootTag(text, "object");
}

std::string WithClosingRootTag(std::string const& text, std::string const& objectName)
{
  std::string const objectEnd = "</" + objectName + ">";
  std::size_t const at = text.rfind(objectEnd);
  if (at == std::string::npos)
  {
    return text;
  }
  return text.substr(0, at + objectEnd.size()) + "\n</boost_serialization>\n";
}

}  // namespace SerializerDetail
}  // namespace VoSystem
