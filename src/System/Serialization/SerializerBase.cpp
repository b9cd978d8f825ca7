// The non-template helpers of the XML object files.
#include "System/Serialization/SerializerBase.h"

#include <unistd.h>

#include <atomic>
#include <string>

namespace VoSystem
{
namespace SerializerDetail
{

boost::filesystem::path TemporarySibling(boost::filesystem::path const& target)
{
  // Unique within the process and across processes; the target's directory keeps the
  // final rename on one file system.
  static std::atomic<unsigned long> counter(0);
  std::string name = target.filename().string();
  name += ".tmp" + std::to_string(static_cast<long>(::getpid())) + "_" +
          std::to_string(counter.fetch_add(1));
  return target.parent_path() / name;
}

std::string WithClosingRootTag(std::string const& text)
{
  std::string const objectEnd = "</object>";
  std::size_t const at = text.rfind(objectEnd);
  if (at == std::string::npos)
  {
    return text;
  }
  return text.substr(0, at + objectEnd.size()) + "\n</boost_serialization>\n";
}

}  // namespace SerializerDetail
}  // namespace VoSystem
