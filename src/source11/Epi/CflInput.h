// A cfl/hdr file pair of the external iterative tool mapped for reading through the tool's own
// reader. Everything that reader would end the process for (missing or unreadable files, a
// header it cannot parse, more dimensions than asked for, a data file shorter than the
// header's extents) is checked first and thrown as the reconstruction exception.
#pragma once

#include <complex>
#include <string>
#include <vector>

#include <boost/noncopyable.hpp>

namespace VoRecon
{
namespace Epi
{

class MappedCfl : private boost::noncopyable
{
public:
  // Maps `baseName`.cfl with the extents of `baseName`.hdr as an array of `rank` dimensions;
  // a header with more dimensions than that is accepted only when the extra ones are 1.
  MappedCfl(std::string const& baseName, int rank);
  // Unmaps the data.
  ~MappedCfl();

  std::vector<long> const& Extents() const { return myExtents; }
  std::complex<float> const* Data() const { return myData; }
  std::string const& BaseName() const { return myBaseName; }

  // Copies the block of the given extents at the given position (column-major, the first
  // dimension fastest) into `target`, which holds the product of the block extents. A block
  // that does not lie wholly inside the array is refused before anything is copied.
  void CopyBlock(std::vector<long> const& position, std::vector<long> const& block,
                 std::complex<float>* target) const;

private:
  std::string myBaseName;
  std::vector<long> myExtents;
  std::complex<float>* myData;
};

}  // namespace Epi
}  // namespace VoRecon
