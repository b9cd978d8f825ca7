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

std::string WithClosingRootTag(std::string const& text, std::string const& element)
{
  std::string const objectEnd = "</" + element + ">";
  std::string const rootEnd = "</boost_serialization>";
  std::size_t const at = text.rfind(objectEnd);
  if (at == std::string::npos)
  {
    // Boost does not check the name of the top element: a text whose element has another
    // name may load. The root end tag is read when the archive closes, where a missing one
    // would end the process, so it is supplied.
    return text.find(rootEnd) == std::string::npos ? text + "\n" + rootEnd + "\n" : text;
  }
  return text.substr(0, at + objectEnd.size()) + "\n</boost_serialization>\n";
}

}  // namespace SerializerDetail
}  // namespace VoSystem
