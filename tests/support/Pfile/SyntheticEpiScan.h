// Synthetic EPI acquisitions through a known forward model, for the tests, the benchmark and
// the example of the README: a computed Shepp-Logan phantom times smooth complex coil maps,
// turned into k-space; every readout regridded backwards onto ramp-sampled positions (with the
// matching "vrgf.dat") or left uniform; the alternating (odd/even view) linear and constant
// phase errors put in; and the frames written as a Pfile of 16- or 32-bit samples. The scan is a
// diffusion acquisition (an optional integrated reference phase without phase encoding, T2
// phases, then diffusion phases per b-value, each with its averages) or a stand-alone
// reference scan. Correcting the frames with the expected coefficients and regridding them with
// the kernel gives back the phantom's k-space up to the rounding of the stored samples. The raw
// header says all this, so that the program derives the model's parameters from the Pfile.
#pragma once

#include <complex>
#include <memory>
#include <utility>
#include <vector>

#include <blitz/array.h>
#include <boost/filesystem/path.hpp>
#include <boost/shared_ptr.hpp>

struct _POOL_HEADER;

namespace VoRecon
{
namespace Control
{
class ProcessingControl;
}
}  // namespace VoRecon

namespace VoTest
{

struct EpiScanSpec
{
  int xRes = 64;         // readout samples after regridding (the image's first extent)
  int yRes = 64;         // views (the image's second extent)
  int acquiredXRes = 0;  // acquired readout samples; 0: no ramp sampling (xRes, no "vrgf.dat")
  int slices = 2;
  int channels = 4;
  bool referenceScan = false;       // a stand-alone reference scan: one phase of projections
  bool integratedReference = true;  // diffusion: phase 0 holds projections
  int t2Phases = 1;
  int t2Nexes = 1;
  int directions = 2;
  std::vector<int> nexTable = {2};  // averages per b-value index; its length is the b-values
  int extraViewsTop = 0;            // views acquired before the used ones (reference scans)
  int sampleBits = 16;
  float linearError = 0.05f;   // even-minus-odd phase slope, radians per acquired sample
  float constantError = 0.6f;  // even-minus-odd phase offset, radians
  bool channelErrors = true;   // errors that differ by channel as well as by slice
  bool phaseAlignment = true;  // the reference's constant terms aligned across channels
  int strongestChannel = 0;    // the coil of twice the sensitivity
  // Header values that the export passes on in "headerIn". The model is a single-shot scan of
  // full k-space: only 0, 1 and 0 give a header from which the EPI control source derives
  // Control().
  short hnover = 0;
  short ileaves = 1;
  int parax = 0;
  int runNumber = 100;
};

class SyntheticEpiScan
{
public:
  explicit SyntheticEpiScan(EpiScanSpec const& spec);
  ~SyntheticEpiScan();

  EpiScanSpec const& Spec() const { return mySpec; }
  int AcquiredXRes() const;
  bool RampSampled() const { return mySpec.acquiredXRes > 0; }
  // Phases of the Pfile, the reference phase included; the first phase of images.
  int Phases() const;
  int FirstImagePhase() const;
  // Averages of a phase (1 for a reference phase).
  int Averages(int phase) const;

  // The injected even-minus-odd error of a slice and channel: (slope per acquired sample,
  // offset), and the coefficients the reference-scan pipeline should find for view v of the
  // used views: (-1)^(v+1) times half the error.
  std::pair<float, float> PhaseError(int slice, int channel) const;
  float ExpectedLinear(int slice, int channel, int view) const;
  float ExpectedConstant(int slice, int channel, int view) const;

  // What the inverse centred 2-D transform of the exported k-space of one channel gives:
  // amplitude x weight(phase, average) x phantom(slice) x coil map(channel); (x, view,
  // channel), column-major.
  blitz::Array<std::complex<float>, 3> Image(int phase, int slice, int average) const;
  // The regridding kernel (xRes rows by acquiredXRes columns), column-major; empty without
  // ramp sampling.
  blitz::Array<float, 2> const& Kernel() const { return myKernel; }

  // Writes the Pfile (and "vrgf.dat" when ramp-sampled) into the directory; the Pfile's path.
  boost::filesystem::path Write(boost::filesystem::path const& directory) const;
  // Writes Image(p, s, n) of every exported phase, slice and average as the cfl pair
  // "image_P<p>_S<s>_Nex<n>" into the directory.
  void WriteImages(boost::filesystem::path const& directory) const;

  // The parameters that the EPI control source derives from the written header, by the names
  // the pipelines read them (with the header values above at 0, 1 and 0). Sizes are accepted
  // only where the header can say them: yRes equal to xRes or a power of two.
  boost::shared_ptr<VoRecon::Control::ProcessingControl> Control() const;

private:
  struct Frames;

  void WriteHeader(_POOL_HEADER& header) const;

  EpiScanSpec mySpec;
  blitz::Array<float, 2> myKernel;
  std::unique_ptr<Frames> myFrames;
};

// Writes a complex float array (column-major) as a cfl/hdr pair, for fixtures.
void WriteCflFixture(boost::filesystem::path const& base, std::vector<long> const& extents,
                     std::complex<float> const* values);

}  // namespace VoTest
