/*
 * Loads diffusion directions, a given count of three-component vectors, from a text file through
 * the SourcedData and FileSource machinery. The file is tensor.dat or a numbered variant under the
 * input application-data location, or a given path. FillValue sizes the result with zero vectors,
 * skips lines up to a header whose first field equals the count, then parses one direction per
 * following line. TensorVector reads from the latest loaded result.
 */
#include "Epi/Diffusion/TensorVectors.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <sstream>

#include <boost/make_shared.hpp>
#include <boost/thread/recursive_mutex.hpp>

#include "Common/Path.h"
#include "Common/ReconException.h"
#include "System/Threading/StaticMutex.h"
#include "System/Trace/Trace.h"
#include "System/Trace/TraceBuffer.h"
#include "System/Trace/TraceLevel.h"
#include "System/Utilities/CodeLocation.h"

namespace VoRecon
{
namespace Epi
{
namespace Diffusion
{

namespace
{

std::string FileName(int fileNumber)
{
  // Example: 3 gives tensor3.dat; 0 or a negative number gives tensor.dat.
  return fileNumber > 0 ? "tensor" + std::to_string(fileNumber) + ".dat" : "tensor.dat";
}

// The white-space separated fields of a line.
std::vector<std::string> Fields(std::string const& line)
{
  std::istringstream stream(line);
  std::vector<std::string> fields;
  for (std::string field; stream >> field;)
  {
    fields.push_back(field);
  }
  return fields;
}

// Whether the text is a number in full; its value then.
bool ToNumber(std::string const& text, double& value)
{
  char const* begin = text.c_str();
  char* end = nullptr;
  errno = 0;
  value = std::strtod(begin, &end);
  // True only when strtod consumed the whole field: 1.5 and 2e1 pass, 1.5x and the empty string
  // fail.
  return end != begin && *end == '\0';
}

}  // namespace

TensorVectors::Source::Source(unsigned long count, int fileNumber)
    : VoSystem::FileSource(VoRecon::Path::InputAppDataKey(), FileName(fileNumber),
                           VoSystem::Archive::Type::Text),
      myCount(count)
{
}

TensorVectors::Source::Source(unsigned long count, boost::filesystem::path const& file)
    : VoSystem::FileSource(file, VoSystem::Archive::Type::Text), myCount(count)
{
}

TensorVectors::Source::~Source() {}

std::ios_base::openmode TensorVectors::Source::GetFileOpenMode() const
{
  return std::ios::in;
}

VoSystem::Trace& TensorVectors::Source::Trace()
{
  // Created once on first use: the locked second check stops racing threads from both creating it,
  // and the release store pairs with the acquire load so the pointer is seen set.
  static std::atomic<bool> ready(false);
  static boost::shared_ptr<VoSystem::Trace> trace;
  if (!ready.load(std::memory_order_acquire))
  {
    boost::recursive_mutex::scoped_lock lock(VoSystem::StaticMutex::Instance());
    if (!ready.load(std::memory_order_relaxed))
    {
      trace = boost::make_shared<VoSystem::Trace>("TensorVectors", 100);
      ready.store(true, std::memory_order_release);
    }
  }
  return *trace;
}

void TensorVectors::Source::FillValue(ValueCarrierBase& carrier, std::ifstream& stream)
{
  // A reference dynamic_cast throws std::bad_cast when the carrier does not hold Directions.
  Directions& directions = dynamic_cast<ValueCarrier<Directions>&>(carrier).Value();
  // Sized before anything is read, so an unreadable stream or a missing header still leaves count
  // entries.
  directions.resize(myCount, blitz::TinyVector<float, 3>(0.0f, 0.0f, 0.0f));
  if (!stream.good())
  {
    return;
  }
  VoSystem::TraceBuffer& trace = Trace().Buffer();
  trace.Trace(VoSystem::TraceLevel::Info, VO_CODE_LOCATION, "Good input stream, begin reading");
  // The header line: its first field is the count, compared as a whole number.
  bool found = false;
  std::string line;
  while (!found && std::getline(stream, line))
  {
    std::vector<std::string> const fields = Fields(line);
    double value = 0.0;
    // Lines before the header are skipped. Example: with a count of 6, a line starting 6 or 6.0 is
    // the header; one starting 6.5 is not.
    found =
        !fields.empty() && ToNumber(fields.front(), value) && value == static_cast<double>(myCount);
  }
  if (!found)
  {
    return;
  }
  trace.Trace(VoSystem::TraceLevel::Info, VO_CODE_LOCATION, "Parsing tensor.dat");
  // Stops at the count or the file's end; directions without a line keep their earlier values.
  for (unsigned long i = 0; i < myCount && std::getline(stream, line); ++i)
  {
    ParseVectorComponents(directions, line, i);
  }
}

void TensorVectors::Source::ParseVectorComponents(Directions& directions, std::string& line,
                                                  unsigned long index) const
{
  std::vector<std::string> const fields = Fields(line);
  // Clears the caller's line buffer once its fields are taken.
  line.clear();
  double values[3] = {0.0, 0.0, 0.0};
  // All three numbers are checked before any is stored, so a bad line changes nothing; fields past
  // the third are ignored.
  for (int d = 0; d < 3; ++d)
  {
    if (static_cast<std::size_t>(d) >= fields.size() ||
        !ToNumber(fields[static_cast<std::size_t>(d)], values[d]))
    {
      throw ReconException(VO_CODE_LOCATION,
                           "Tensor-direction file [%s]: direction %lu does not have three "
                           "numbers.",
                           AbsoluteFilePath().string(), index, false);
    }
  }
  for (int d = 0; d < 3; ++d)
  {
    float const component = static_cast<float>(values[d]);
    Trace().Buffer().Trace(VoSystem::TraceLevel::Info, VO_CODE_LOCATION,
                           "Parsed Tensor Vector Component: %d", component);
    directions.at(index)(d) = component;
  }
}

TensorVectors::TensorVectors(unsigned long count, int fileNumber)
    : VoSystem::SourcedData<Directions>(boost::make_shared<Source>(count, fileNumber))
{
}

TensorVectors::TensorVectors(unsigned long count, boost::filesystem::path const& file)
    : VoSystem::SourcedData<Directions>(boost::make_shared<Source>(count, file))
{
}

TensorVectors::~TensorVectors() {}

blitz::TinyVector<float, 3> TensorVectors::TensorVector(unsigned long index) const
{
  Directions const& directions = LatestValue();
  // An index past the loaded directions gives a zero vector, not an error.
  if (index < directions.size())
  {
    return directions[index];
  }
  return blitz::TinyVector<float, 3>(0.0f, 0.0f, 0.0f);
}

}  // namespace Diffusion
}  // namespace Epi
}  // namespace VoRecon
