// The regridding matrix of ramp sampling, read from the site file "vrgf.dat": one row per
// interpolated readout point, one column per acquired sample.
#pragma once

#include <complex>
#include <fstream>

#include <blitz/array.h>
#include <boost/filesystem/path.hpp>

#include "System/Utilities/FileSource.h"
#include "System/Utilities/SourcedData.h"

namespace VoRecon
{
namespace Control
{
class ProcessingControl;
}

// The matrix K (VrgfInterpolatedXRes by AcquiredXRes, column-major from 0, real weights) is
// read once, when the kernel is made; K(i, j) weighs acquired sample j in output point i.
class RampSamplingKernel : public VoSystem::SourcedData<blitz::Array<std::complex<float>, 2>>
{
public:
  using Matrix = blitz::Array<std::complex<float>, 2>;

  // "vrgf.dat": little-endian single-precision values, row by row of K (the acquired sample
  // running fastest); bytes after the first rows x columns values are not read.
  class Source : public VoSystem::FileSource
  {
  public:
    // "vrgf.dat" in the input application-data directory, looked up now.
    Source(int acquiredXRes, int interpolatedXRes);
    // The given file.
    Source(boost::filesystem::path const& file, int acquiredXRes, int interpolatedXRes);
    ~Source() override;

    void FillValue(VoSystem::DataSource::ValueCarrierBase& carrier, std::ifstream& file) override;

    int AcquiredXRes() const { return myAcquiredXRes; }
    int InterpolatedXRes() const { return myInterpolatedXRes; }

  private:
    int myAcquiredXRes;
    int myInterpolatedXRes;
  };

  // "VrgfInterpolatedXRes" and "AcquiredXRes" (exact ints), then the file, read at once.
  explicit RampSamplingKernel(VoRecon::Control::ProcessingControl const& control);
  RampSamplingKernel(VoRecon::Control::ProcessingControl const& control,
                     boost::filesystem::path const& file);
  RampSamplingKernel(int acquiredXRes, int interpolatedXRes);
  // No source, an empty matrix.
  RampSamplingKernel();
  ~RampSamplingKernel() override;

  // Reads the file unless it was read; a missing or unreadable file is sent to the system log
  // before the exception passes.
  void Read() const;

  // The matrix as it was read, without looking at the file again.
  Matrix const& CurrentMatrix() const { return CachedValue(); }
};

}  // namespace VoRecon
