// Writes synthetic Pfiles for the tests: a raw header made with the system's own header model
// (fields set by their field-map names), followed by frames of known sample values laid out as
// the frame reader reads them, in one file or one file per acquisition, with 16- or 32-bit
// samples, in revision 27.0 or a revision the downgrade steps reach (26.002 to 24.0).
#pragma once

#include <complex>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "Legacy/PoolHeader/CurrentLayout.h"

namespace VoTest
{

// The frame layout of a synthetic scan; the header fields that describe it are set from it.
struct PfileLayout
{
  std::uint32_t xRes = 4;  // points per view
  int yRes = 3;            // views per frame, the baseline view included
  int echoes = 1;
  int slicesPerPass = 2;
  int channels = 1;
  int acquisitions = 1;  // pass blocks written
  int sampleBits = 16;   // 16 or 32
  bool oneFile = false;  // every acquisition in the first file, one after the other
  std::int32_t runNumber = 100;
};

// Where a stored sample lies. Slot is the slice in the pass (or the slot of the pass).
struct SamplePosition
{
  int acquisition;
  int channel;
  int slot;
  int echo;
  int view;
  int point;
};

// The stored (in-phase, quadrature) components of a sample, before narrowing to the stored
// width.
typedef std::function<std::complex<std::int64_t>(SamplePosition const&)> SampleFunction;

// Fills the stored components of one whole frame (acquisition, channel, slot, echo): yRes
// views of xRes samples, the sample running fastest; the vector comes sized.
typedef std::function<void(int acquisition, int channel, int slot, int echo,
                           std::vector<std::complex<std::int64_t>>& samples)>
    FrameFunction;

class SyntheticPfile
{
public:
  explicit SyntheticPfile(PfileLayout const& layout);

  PfileLayout const& Layout() const { return myLayout; }
  // The 27.0 header the files are written from.
  _POOL_HEADER& Header();
  _POOL_HEADER const& Header() const;

  // A scalar header field by its field-map name below the header, e.g.
  // "rdb_hdr_rec.rdb_hdr_nechoes"; a value the field does not take throws std::runtime_error.
  // Array fields are set through Header().
  SyntheticPfile& Set(std::string const& field, double value);

  // The sample values of every frame (default: DefaultSample).
  SyntheticPfile& Samples(SampleFunction const& samples);
  // The samples of every frame at once, for large scans; it takes the place of the sample
  // function when writing (Stored still answers from the sample function).
  SyntheticPfile& Frames(FrameFunction const& frames);
  // The file number of each acquisition; the default is runNumber + acquisition x
  // slicesPerPass, the first data acquisition table entry of that pass.
  SyntheticPfile& FileNumbers(std::vector<std::uint32_t> const& numbers);

  // The sample the tests expect at a position: the stored components narrowed to the stored
  // width (two's-complement wrap).
  std::complex<std::int32_t> Stored(SamplePosition const& position) const;

  std::uint64_t FrameBytes() const;
  std::uint64_t PassBytes() const;

  // The header bytes of a revision: 27.0, 26.002, 25.004, 25.003, 25.002 or 24.0.
  std::vector<unsigned char> HeaderBytes(float revision) const;
  // Writes the scan's files into the directory; their paths, in acquisition order (one path
  // when all acquisitions share one file). A failed write throws std::runtime_error.
  std::vector<boost::filesystem::path> Write(boost::filesystem::path const& directory,
                                             float revision = 27.0f) const;

  // Distinct values for small layouts: 16-bit samples stay in range, 32-bit samples need more
  // than 16 bits.
  static std::complex<std::int64_t> DefaultSample(PfileLayout const& layout,
                                                  SamplePosition const& position);

private:
  void WritePass(std::ostream& out, int acquisition) const;

  PfileLayout myLayout;
  std::vector<unsigned char> myHeader;
  SampleFunction mySamples;
  FrameFunction myFrames;
  std::vector<std::uint32_t> myFileNumbers;
};

}  // namespace VoTest
