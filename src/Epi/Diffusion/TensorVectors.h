// The diffusion-encoding directions of a tensor scan, read on demand from the site's
// tensor-direction file ("tensor<number>.dat", or "tensor.dat", in the input application-data
// directory) and read again when the file changes. The file may hold blocks for several
// direction counts: a header line whose first token is the count, then one line of three
// numbers (x, y, z) per direction; the first block of the object's count is used.
#pragma once

#include <fstream>
#include <ios>
#include <string>
#include <vector>

#include <blitz/array.h>
#include <boost/filesystem/path.hpp>
#include <boost/shared_ptr.hpp>

#include "System/Utilities/FileSource.h"
#include "System/Utilities/SourcedData.h"

namespace VoSystem
{
class Trace;
}

namespace VoRecon
{
namespace Epi
{
namespace Diffusion
{

class TensorVectors : public VoSystem::SourcedData<std::vector<blitz::TinyVector<float, 3>>>
{
public:
  typedef std::vector<blitz::TinyVector<float, 3>> Directions;

  class Source : public VoSystem::FileSource
  {
  public:
    // "tensor<fileNumber>.dat" (or "tensor.dat" for a number of 0 or less) in the input
    // application-data directory registered now.
    Source(unsigned long count, int fileNumber);
    Source(unsigned long count, boost::filesystem::path const& file);
    ~Source() override;

    std::ios_base::openmode GetFileOpenMode() const override;

    // Parses one direction line into element i: its first three white-space separated fields,
    // each a number in full. A line with fewer numbers is refused, naming the file.
    void ParseVectorComponents(Directions& directions, std::string& line,
                               unsigned long index) const;

    // The "TensorVectors" trace (100 entries) of the process.
    static VoSystem::Trace& Trace();

  protected:
    // Sizes the list to the count (new elements (0, 0, 0)); when the file holds a block of
    // the count, fills its directions (those after the end of the file stay as they are).
    void FillValue(ValueCarrierBase& carrier, std::ifstream& stream) override;

  private:
    unsigned long myCount;
  };

  TensorVectors(unsigned long count, int fileNumber);
  TensorVectors(unsigned long count, boost::filesystem::path const& file);
  ~TensorVectors() override;

  // Direction i, read from the file first when it has not been read or has changed since;
  // (0, 0, 0) for an index beyond the count. The file source's exception when the file does
  // not exist.
  blitz::TinyVector<float, 3> TensorVector(unsigned long index) const;
};

}  // namespace Diffusion
}  // namespace Epi
}  // namespace VoRecon
