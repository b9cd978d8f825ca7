/*
 * Checks a cfl/hdr pair so that the tool's reader only ever sees input it will accept, then maps
 * the data and copies blocks out of it. ReadExtents opens the header without blocking and parses
 * its dimensions line. The constructor checks those extents against the requested rank, guards the
 * byte count against overflow and checks that the data file is long enough. Only then does it call
 * the tool's loader under the shared lock and compare the extents the loader reports with its own.
 * The destructor unmaps under the same lock, using the extents stored on success.
 */
#include "source11/Epi/CflInput.h"

#include <fstream>
#include <limits>
#include <mutex>
#include <sstream>

#include "Common/ReconException.h"
#include "System/Utilities/CodeLocation.h"
#include "System/Utilities/RegularInputFile.h"
#include "source11/Epi/CflTool.h"

namespace VoRecon
{
namespace Epi
{

namespace
{

// The extents of the header's "# Dimensions" line; the reason in `problem` when it has none.
std::vector<long> ReadExtents(std::string const& header, std::string& problem)
{
  // Looked at before the stream opens it: a FIFO would hold the open until someone writes.
  VoSystem::RegularInputFile const checked(header);
  if (!checked.IsOpen())
  {
    problem = checked.Problem();
    return {};
  }
  std::ifstream stream(header);
  if (!stream)
  {
    problem = "the header cannot be read";
    return {};
  }
  std::string line;
  while (std::getline(stream, line))
  {
    // A line shorter than twelve characters compares unequal, so it is skipped like any other
    // line.
    if (line.compare(0, 12, "# Dimensions") != 0)
    {
      continue;
    }
    std::vector<long> extents;
    // The extents are on the line after the marker; a header that ends at the marker leaves them
    // empty, which is reported below.
    if (std::getline(stream, line))
    {
      std::istringstream values(line);
      long value = 0;
      while (values >> value)
      {
        extents.push_back(value);
      }
      // Extraction stops at the first non-number, as in "64 x 2"; only a line read through to its
      // end counts as all numbers.
      if (!values.eof())
      {
        problem = "the header's dimensions are not all numbers";
        return {};
      }
    }
    if (extents.empty())
    {
      problem = "the header lists no dimensions";
    }
    // Only the first "# Dimensions" line is used.
    return extents;
  }
  problem = "the header has no \"# Dimensions\" line";
  return {};
}

}  // namespace

MappedCfl::MappedCfl(std::string const& baseName, int rank) : myBaseName(baseName), myData(nullptr)
{
  std::string const header = baseName + ".hdr";
  std::string const data = baseName + ".cfl";
  std::string problem;
  std::vector<long> extents = ReadExtents(header, problem);
  if (!problem.empty())
  {
    throw ReconException(VO_CODE_LOCATION, "Cannot read the cfl file [%s]: %s.", header, problem,
                         false);
  }
  long count = 1;
  for (std::size_t d = 0; d < extents.size(); ++d)
  {
    long const extent = extents[d];
    // With rank 2, "64 32 1 1" passes and "64 32 2" fails at dimension 2; an extent of 0 or below
    // always fails.
    if (extent < 1 || (static_cast<int>(d) >= rank && extent != 1))
    {
      throw ReconException(VO_CODE_LOCATION,
                           "Cannot read the cfl file [%s]: dimension %d has extent %ld, where "
                           "%d dimensions of positive extent are expected.",
                           header, static_cast<int>(d), extent, rank, false);
    }
    // Dividing before multiplying keeps count times 8 within a long, so the byte count compared
    // below cannot overflow. For example, count 2^58 with extent 4 is refused.
    if (count > std::numeric_limits<long>::max() / 8 / extent)
    {
      throw ReconException(VO_CODE_LOCATION, "Cannot read the cfl file [%s]: too many values.",
                           header, false);
    }
    count *= extent;
  }
  // A header with fewer dimensions than the rank is padded with 1, so "64 32" at rank 3 becomes
  // {64, 32, 1}. Extra trailing ones are dropped.
  extents.resize(static_cast<std::size_t>(rank), 1);
  // Opened here first, without waiting for a writer: the tool maps the path itself.
  VoSystem::RegularInputFile const readable(data);
  // A missing file gets its own message; any other failure to open reports the checker's reason.
  if (readable.Missing())
  {
    throw ReconException(VO_CODE_LOCATION, "Cannot read the cfl file [%s]: no such data file.",
                         data, false);
  }
  if (!readable.IsOpen())
  {
    throw ReconException(VO_CODE_LOCATION, "Cannot read the cfl file [%s]: %s.", data,
                         readable.Problem(), false);
  }
  // Only a file shorter than the header's extents need is refused; extra bytes are allowed.
  if (readable.Size() < static_cast<unsigned long long>(count) * sizeof(std::complex<float>))
  {
    throw ReconException(VO_CODE_LOCATION,
                         "Cannot read the cfl file [%s]: it holds %lld bytes, the header's extents "
                         "need %lld.",
                         data, static_cast<long long>(readable.Size()),
                         static_cast<long long>(count) * 8, false);
  }
  // Filled by the loader with the extents it actually mapped.
  std::vector<long> mapped(extents.size());
  {
    // Reserved as input, as the tool expects of a file it reads (it complains otherwise).
    std::lock_guard<std::mutex> lock(CflToolLock());
    io_reserve_input(baseName.c_str());
    myData = load_cfl(baseName.c_str(), rank, mapped.data());
    // The reservation lasts only for the load, all while the lock is held.
    io_unregister(baseName.c_str());
  }
  // The constructor succeeds only if the loader's extents match, element for element, the padded
  // header extents.
  if (myData == nullptr || mapped != extents)
  {
    throw ReconException(VO_CODE_LOCATION,
                         "Cannot read the cfl file [%s]: the tool reads other extents.", header,
                         false);
  }
  myExtents = extents;
}

MappedCfl::~MappedCfl()
{
  if (myData != nullptr)
  {
    std::lock_guard<std::mutex> lock(CflToolLock());
    // Unmapped with the extents it was mapped with.
    unmap_cfl(static_cast<int>(myExtents.size()), myExtents.data(), myData);
  }
}

void MappedCfl::CopyBlock(std::vector<long> const& position, std::vector<long> const& block,
                          std::complex<float>* target) const
{
  std::size_t const rank = myExtents.size();
  if (position.size() != rank || block.size() != rank)
  {
    throw ReconException(VO_CODE_LOCATION,
                         "A block of %d dimensions cannot be taken from the %d-dimensional cfl "
                         "array [%s].",
                         static_cast<int>(block.size()), static_cast<int>(rank), myBaseName, false);
  }
  for (std::size_t d = 0; d < rank; ++d)
  {
    // With extent 64, position 60 and block 8 end at 68 and are refused; block 4 fits.
    if (position[d] < 0 || block[d] < 1 || position[d] + block[d] > myExtents[d])
    {
      throw ReconException(VO_CODE_LOCATION,
                           "The cfl array [%s] has extent %ld in dimension %d; a block of %ld "
                           "from index %ld does not fit.",
                           myBaseName, myExtents[d], static_cast<int>(d), block[d], position[d],
                           false);
    }
  }
  std::vector<long> start(rank);
  md_set_dims(static_cast<int>(rank), start.data(), 0);
  for (std::size_t d = 0; d < rank; ++d)
  {
    start[d] = position[d];
  }
  // The source is strided by the whole array's extents and the target by the block's, with 8-byte
  // elements.
  md_copy_block(static_cast<int>(rank), start.data(), block.data(), target, myExtents.data(),
                myData, sizeof(std::complex<float>));
}

}  // namespace Epi
}  // namespace VoRecon
