// The forward model of the synthetic EPI scans: phantom and coil maps to k-space, k-space to
// ramp-sampled readouts, the alternating phase errors, and the Pfile, kernel and image files.

#include "support/Pfile/SyntheticEpiScan.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>

#include <boost/make_shared.hpp>

#include "Arrays/Fourier.h"
#include "Common/Point3D.h"
#include "Common/SliceCorners.h"
#include "Common/SliceInfoTable.h"
#include "Common/SliceOrientation.h"
#include "Control/Param.h"
#include "Control/ProcessingControl.h"
#include "support/Pfile/SyntheticPfile.h"

namespace VoTest
{

namespace
{

using Complex = std::complex<float>;
using Frame = blitz::Array<Complex, 2>;
double const Pi = 3.14159265358979323846;

// The modified Shepp-Logan phantom: intensity, semi-axes, centre, rotation in degrees.
struct Ellipse
{
  double value, a, b, x0, y0, degrees;
};
Ellipse const SheppLogan[] = {
    {1.0, 0.69, 0.92, 0.0, 0.0, 0.0},      {-0.8, 0.6624, 0.874, 0.0, -0.0184, 0.0},
    {-0.2, 0.11, 0.31, 0.22, 0.0, -18.0},  {-0.2, 0.16, 0.41, -0.22, 0.0, 18.0},
    {0.1, 0.21, 0.25, 0.0, 0.35, 0.0},     {0.1, 0.046, 0.046, 0.0, 0.1, 0.0},
    {0.1, 0.046, 0.046, 0.0, -0.1, 0.0},   {0.1, 0.046, 0.023, -0.08, -0.605, 0.0},
    {0.1, 0.023, 0.023, 0.0, -0.606, 0.0}, {0.1, 0.023, 0.046, 0.06, -0.605, 0.0}};

// The phantom at a position of [-1, 1)^2, shrunk for later slices so that slices differ.
double Phantom(double x, double y, int slice)
{
  double const scale = 1.0 - 0.08 * (slice % 5);
  double value = 0.0;
  for (Ellipse const& e : SheppLogan)
  {
    double const phi = e.degrees * Pi / 180.0;
    double const dx = x - e.x0 * scale;
    double const dy = y - e.y0 * scale;
    double const u = (dx * std::cos(phi) + dy * std::sin(phi)) / (e.a * scale);
    double const v = (-dx * std::sin(phi) + dy * std::cos(phi)) / (e.b * scale);
    if (u * u + v * v <= 1.0)
    {
      value += e.value;
    }
  }
  return value;
}

// A smooth complex coil sensitivity around the field of view.
std::complex<double> Coil(double x, double y, int channel, int channels, int strongest)
{
  double const angle = 2.0 * Pi * channel / std::max(channels, 1);
  double const cx = 0.8 * std::cos(angle);
  double const cy = 0.8 * std::sin(angle);
  double const r2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
  double const magnitude = std::exp(-r2 / (2.0 * 0.7 * 0.7)) * (channel == strongest ? 2.0 : 1.0);
  double const phase = 0.4 * channel + 0.5 * (x * std::cos(angle) + y * std::sin(angle));
  return std::polar(magnitude, phase);
}

// Multiplies the elements at even indices of the first dimension by -1 (the centring step of
// the readout transforms); with `both` also by the parity of the second index.
void Chop(Frame& frame, bool both)
{
  for (int v = 0; v < frame.extent(1); ++v)
  {
    for (int x = 0; x < frame.extent(0); ++x)
    {
      bool const negate = both ? ((x + v) % 2 != 0) : (x % 2 == 0);
      if (negate)
      {
        frame(x, v) = -frame(x, v);
      }
    }
  }
}

// Solves the symmetric positive definite system A X = B in place (Cholesky), A n by n, B n by
// m, both row-major.
void SolveSpd(std::vector<double>& a, std::vector<double>& b, int n, int m)
{
  for (int j = 0; j < n; ++j)
  {
    double d = a[j * n + j];
    for (int k = 0; k < j; ++k)
    {
      d -= a[j * n + k] * a[j * n + k];
    }
    if (!(d > 0.0))
    {
      throw std::runtime_error("Synthetic EPI scan: the ramp-sampling positions are degenerate.");
    }
    a[j * n + j] = std::sqrt(d);
    for (int i = j + 1; i < n; ++i)
    {
      double s = a[i * n + j];
      for (int k = 0; k < j; ++k)
      {
        s -= a[i * n + k] * a[j * n + k];
      }
      a[i * n + j] = s / a[j * n + j];
    }
  }
  for (int c = 0; c < m; ++c)
  {
    for (int i = 0; i < n; ++i)
    {
      double s = b[i * m + c];
      for (int k = 0; k < i; ++k)
      {
        s -= a[i * n + k] * b[k * m + c];
      }
      b[i * m + c] = s / a[i * n + i];
    }
    for (int i = n - 1; i >= 0; --i)
    {
      double s = b[i * m + c];
      for (int k = i + 1; k < n; ++k)
      {
        s -= a[k * n + i] * b[k * m + c];
      }
      b[i * m + c] = s / a[i * n + i];
    }
  }
}

// Phantom times coil maps of one slice, (x, view, channel), column-major.
blitz::Array<Complex, 3> UnitImage(EpiScanSpec const& spec, int slice, double scale)
{
  int const xRes = spec.xRes;
  int const yRes = spec.yRes;
  blitz::Array<Complex, 3> image(xRes, yRes, spec.channels, blitz::ColumnMajorArray<3>());
  for (int c = 0; c < spec.channels; ++c)
  {
    for (int y = 0; y < yRes; ++y)
    {
      for (int x = 0; x < xRes; ++x)
      {
        double const xn = (x - xRes / 2) / (0.5 * xRes);
        double const yn = (y - yRes / 2) / (0.5 * yRes);
        std::complex<double> const value =
            scale * Phantom(xn, yn, slice) * Coil(xn, yn, c, spec.channels, spec.strongestChannel);
        image(x, y, c) =
            Complex(static_cast<float>(value.real()), static_cast<float>(value.imag()));
      }
    }
  }
  return image;
}

double Sinc(double x)
{
  return std::fabs(x) < 1e-12 ? 1.0 : std::sin(Pi * x) / (Pi * x);
}

}  // namespace

// The frames of unit weight of every slice and channel, before scaling and rounding.
struct SyntheticEpiScan::Frames
{
  std::vector<Frame> image;      // by slice x channels + channel
  std::vector<Frame> reference;  // the same, projections
  double amplitude = 1.0;
  blitz::Array<double, 2> interpolation;  // acquiredXRes by xRes: uniform to ramp positions
};

SyntheticEpiScan::SyntheticEpiScan(EpiScanSpec const& spec)
    : mySpec(spec), myKernel(blitz::ColumnMajorArray<2>()), myFrames(new Frames)
{
  int const xRes = spec.xRes;
  int const yRes = spec.yRes;
  int const acquired = AcquiredXRes();
  bool const yPowerOfTwo = (yRes & (yRes - 1)) == 0;
  if (xRes % 4 != 0 || yRes % 4 != 0 || xRes < 8 || yRes < 8 || acquired < xRes ||
      acquired % 2 != 0 || spec.slices < 1 || spec.channels < 1 || spec.channels > 256 ||
      spec.extraViewsTop < 0 || spec.nexTable.size() > 100 || (yRes != xRes && !yPowerOfTwo) ||
      Phases() * spec.slices > 2048)
  {
    throw std::runtime_error("Synthetic EPI scan: unsupported sizes.");
  }

  if (RampSampled())
  {
    // Samples equally spaced in time under a trapezoidal readout gradient (ramps of a fifth of
    // the samples), spread over the uniform positions -xRes/2 .. xRes/2 - 1 and a little beyond.
    int const ramp = acquired / 5;
    std::vector<double> k(static_cast<std::size_t>(acquired));
    double area = 0.0;
    for (int j = 0; j < acquired; ++j)
    {
      double const t = j + 0.5;
      double g = 1.0;
      if (t < ramp)
      {
        g = t / ramp;
      }
      else if (t > acquired - ramp)
      {
        g = (acquired - t) / ramp;
      }
      area += g;
      k[static_cast<std::size_t>(j)] = area - 0.5 * g;
    }
    double const first = k.front();
    double const last = k.back();
    double const low = -xRes / 2 - 0.25;
    double const high = xRes / 2 - 1 + 0.25;
    blitz::Array<double, 2>& s = myFrames->interpolation;
    s.resize(acquired, xRes);
    for (int j = 0; j < acquired; ++j)
    {
      double const position =
          low + (k[static_cast<std::size_t>(j)] - first) / (last - first) * (high - low);
      for (int i = 0; i < xRes; ++i)
      {
        s(j, i) = Sinc(position - (i - xRes / 2));
      }
    }
    // kernel = (S^T S)^-1 S^T, so that kernel x S is the identity.
    std::vector<double> normal(static_cast<std::size_t>(xRes) * xRes, 0.0);
    std::vector<double> right(static_cast<std::size_t>(xRes) * acquired, 0.0);
    for (int i = 0; i < xRes; ++i)
    {
      for (int l = 0; l < xRes; ++l)
      {
        double sum = 0.0;
        for (int j = 0; j < acquired; ++j)
        {
          sum += s(j, i) * s(j, l);
        }
        normal[static_cast<std::size_t>(i) * xRes + l] = sum;
      }
      for (int j = 0; j < acquired; ++j)
      {
        right[static_cast<std::size_t>(i) * acquired + j] = s(j, i);
      }
    }
    SolveSpd(normal, right, xRes, acquired);
    myKernel.resize(xRes, acquired);
    for (int i = 0; i < xRes; ++i)
    {
      for (int j = 0; j < acquired; ++j)
      {
        myKernel(i, j) = static_cast<float>(right[static_cast<std::size_t>(i) * acquired + j]);
      }
    }
  }

  int const views = spec.extraViewsTop + yRes;
  double peak = 0.0;
  for (int sl = 0; sl < spec.slices; ++sl)
  {
    blitz::Array<Complex, 3> const image = UnitImage(spec, sl, 1.0);
    for (int c = 0; c < spec.channels; ++c)
    {
      // Uniform k-space whose inverse centred transform is the image.
      Frame kSpace(xRes, yRes, blitz::ColumnMajorArray<2>());
      kSpace = image(blitz::Range::all(), blitz::Range::all(), c);
      Chop(kSpace, true);
      MDArray::Fourier::Fft<float, 2>(kSpace);
      Chop(kSpace, true);
      kSpace /= Complex(static_cast<float>(xRes) * yRes, 0.0f);

      for (int kind = 0; kind < 2; ++kind)
      {
        bool const projection = kind == 1;
        Frame frame(acquired, views, blitz::ColumnMajorArray<2>());
        frame = Complex(0.0f, 0.0f);
        for (int v = 0; v < views; ++v)
        {
          int const line = projection ? yRes / 2 : v - spec.extraViewsTop;
          if (line < 0)
          {
            continue;
          }
          for (int j = 0; j < acquired; ++j)
          {
            if (!RampSampled())
            {
              frame(j, v) = kSpace(j, line);
              continue;
            }
            std::complex<double> sum(0.0, 0.0);
            for (int i = 0; i < xRes; ++i)
            {
              sum += myFrames->interpolation(j, i) * std::complex<double>(kSpace(i, line));
            }
            frame(j, v) = Complex(static_cast<float>(sum.real()), static_cast<float>(sum.imag()));
          }
        }
        // The inverse of the correction: chop, inverse transform along the readout, times
        // exp(-i (linear x' + constant)), forward transform, chop, divided by the length.
        Chop(frame, false);
        MDArray::Fourier::Ifft<float, 2>(frame, 0);
        for (int v = 0; v < views; ++v)
        {
          int const used = v - spec.extraViewsTop;
          float const linear = ExpectedLinear(sl, c, used);
          float const constant = ExpectedConstant(sl, c, used);
          for (int x = 0; x < acquired; ++x)
          {
            double const theta = -(static_cast<double>(linear) * (x - acquired / 2) + constant);
            frame(x, v) *=
                Complex(static_cast<float>(std::cos(theta)), static_cast<float>(std::sin(theta)));
          }
        }
        MDArray::Fourier::Fft<float, 2>(frame, 0);
        Chop(frame, false);
        frame /= Complex(static_cast<float>(acquired), 0.0f);
        for (int v = 0; v < views; ++v)
        {
          for (int x = 0; x < acquired; ++x)
          {
            peak = std::max({peak, std::fabs(static_cast<double>(frame(x, v).real())),
                             std::fabs(static_cast<double>(frame(x, v).imag()))});
          }
        }
        (projection ? myFrames->reference : myFrames->image).push_back(frame);
      }
    }
  }
  // 32-bit samples beyond the 16-bit range, yet small enough that the reference estimate's
  // products of samples stay within single precision.
  double const target = spec.sampleBits == 16 ? 30000.0 : 4.0e6;
  myFrames->amplitude = peak > 0.0 ? target / peak : 1.0;
}

SyntheticEpiScan::~SyntheticEpiScan() {}

int SyntheticEpiScan::AcquiredXRes() const
{
  return mySpec.acquiredXRes > 0 ? mySpec.acquiredXRes : mySpec.xRes;
}

int SyntheticEpiScan::Phases() const
{
  if (mySpec.referenceScan)
  {
    return 1;
  }
  int const bValues = static_cast<int>(mySpec.nexTable.size());
  return FirstImagePhase() + mySpec.t2Phases + bValues * mySpec.directions;
}

int SyntheticEpiScan::FirstImagePhase() const
{
  return (mySpec.referenceScan || mySpec.integratedReference) ? 1 : 0;
}

int SyntheticEpiScan::Averages(int phase) const
{
  int const first = FirstImagePhase();
  if (phase < first)
  {
    return 1;
  }
  int const diffusion = phase - first - mySpec.t2Phases;
  if (diffusion < 0)
  {
    return mySpec.t2Nexes;
  }
  return mySpec.nexTable[static_cast<std::size_t>(diffusion / mySpec.directions)];
}

std::pair<float, float> SyntheticEpiScan::PhaseError(int slice, int channel) const
{
  int const c = mySpec.channelErrors ? channel : 0;
  return {mySpec.linearError * (1.0f + 0.15f * slice + 0.1f * c),
          mySpec.constantError * (1.0f - 0.1f * slice + 0.07f * c)};
}

float SyntheticEpiScan::ExpectedLinear(int slice, int channel, int view) const
{
  float const sign = ((view % 2) + 2) % 2 == 0 ? -1.0f : 1.0f;
  return sign * 0.5f * PhaseError(slice, channel).first;
}

float SyntheticEpiScan::ExpectedConstant(int slice, int channel, int view) const
{
  float const sign = ((view % 2) + 2) % 2 == 0 ? -1.0f : 1.0f;
  return sign * 0.5f * PhaseError(slice, channel).second;
}

// The weight of an image phase and average: the T2 phases near 1, the diffusion phases
// falling with the b-value and varying with the direction; later averages a little lower.
static double PhaseWeight(EpiScanSpec const& spec, int first, int phase, int average)
{
  double weight = 1.0;
  int const diffusion = phase - first - spec.t2Phases;
  if (phase >= first && diffusion >= 0)
  {
    int const bValue = diffusion / spec.directions;
    int const direction = diffusion % spec.directions;
    weight = std::exp(-0.4 * (bValue + 1)) * (1.0 + 0.15 * std::cos(1.3 * direction + 0.5));
  }
  return weight * (1.0 - 0.03 * average);
}

blitz::Array<std::complex<float>, 3> SyntheticEpiScan::Image(int phase, int slice,
                                                             int average) const
{
  double const scale = myFrames->amplitude * PhaseWeight(mySpec, FirstImagePhase(), phase, average);
  return UnitImage(mySpec, slice, scale);
}

// The raw header fields from which the EPI control source derives the parameters of
// Control(): sizes, the EPI and scan-kind flags, the phase-correction switches and the
// reference-scan kind, the diffusion layout and its NEX tables, ramp sampling, the image
// scale and the slice geometry. The frame layout (views, passes, channels, sample width)
// comes from the Pfile writer.
void SyntheticEpiScan::WriteHeader(_POOL_HEADER& header) const
{
  _RDB_HEADER_REC& record = header.rdb_hdr_rec;
  record.rdb_hdr_data_format = static_cast<short>(record.rdb_hdr_data_format | 0x800);  // EPI
  // Scanned on 2 January 2024 (years counted from 1900) at 14:05.
  std::memset(record.rdb_hdr_scan_date, 0, sizeof(record.rdb_hdr_scan_date));
  std::memcpy(record.rdb_hdr_scan_date, "01/02/124", 9);
  std::memset(record.rdb_hdr_scan_time, 0, sizeof(record.rdb_hdr_scan_time));
  std::memcpy(record.rdb_hdr_scan_time, "14:05", 5);
  // Sizes as the scanner computes them: the acquired readout (frame_size), the views of the
  // image (nframes, the baseline view and the extra frames not counted) and the image size.
  // A transform size of yRes views: the image size scaled by the phase field of view, which
  // lands on yRes when yRes equals xRes or is a power of two (the constructor's check).
  record.rdb_hdr_method_ctrl = 0;
  record.rdb_hdr_frame_size = static_cast<unsigned short>(AcquiredXRes());
  record.rdb_hdr_nframes = static_cast<short>(mySpec.yRes);
  record.rdb_hdr_im_size = static_cast<short>(mySpec.xRes);
  record.rdb_hdr_phase_scale = static_cast<float>(mySpec.yRes) / static_cast<float>(mySpec.xRes);
  record.rdb_hdr_rc_xres = static_cast<short>(mySpec.xRes);
  record.rdb_hdr_rc_yres = static_cast<short>(mySpec.yRes);
  record.rdb_hdr_extra_frames_top = static_cast<short>(mySpec.extraViewsTop);
  record.rdb_hdr_kydir = 0;  // top-down: the extra frames are the reference views
  record.rdb_hdr_hnover = mySpec.hnover;
  record.rdb_hdr_ileaves = mySpec.ileaves;
  record.rdb_hdr_parax = mySpec.parax;
  record.rdb_hdr_vrgf = RampSampled() ? 1 : 0;
  record.rdb_hdr_vrgfxres = mySpec.xRes;
  // The image scale: 2 x scalei x 256 / (transform area) gives the factor 1 of the model.
  record.rdb_hdr_2dscale = 1.0f;
  record.rdb_hdr_scalei =
      static_cast<float>(mySpec.xRes) * static_cast<float>(mySpec.yRes) / 512.0f;

  // Static correction of both terms, weighted; the channels aligned on request; with errors
  // alike in every channel, each slice corrected with its best channel (bit 15 of pccoil).
  record.rdb_hdr_pccon = 1;
  record.rdb_hdr_pclin = 1;
  record.rdb_hdr_pcctrl = static_cast<short>(0x2 | (mySpec.phaseAlignment ? 0x4 : 0));
  record.rdb_hdr_pccoil = static_cast<short>(mySpec.channelErrors ? 0 : -32768);
  // Reference kind: 5 is static correction from the scan's own (integrated) reference phase,
  // 2 static correction from a reference file.
  bool const integrated = !mySpec.referenceScan && mySpec.integratedReference;
  record.rdb_hdr_ref = static_cast<short>(integrated ? 5 : 2);
  if (mySpec.referenceScan)
  {
    record.rdb_hdr_exec_ctrl = static_cast<unsigned short>(record.rdb_hdr_exec_ctrl | 0x1000);
  }
  else
  {
    int const bValues = static_cast<int>(mySpec.nexTable.size());
    record.rdb_hdr_data_collect_type1 |= 0x200000;  // diffusion
    record.rdb_hdr_reps = static_cast<short>(Phases());
    record.rdb_hdr_numdifdirs = static_cast<short>(mySpec.directions);
    record.rdb_hdr_difnext2 = static_cast<short>(mySpec.t2Nexes);
    record.rdb_hdr_numbvals = static_cast<short>(bValues);
    for (int b = 0; b < bValues; ++b)
    {
      record.rdb_hdr_difnextab[b] =
          static_cast<short>(mySpec.nexTable[static_cast<std::size_t>(b)]);
      record.rdb_hdr_bvalstab[b] = 1000.0f * static_cast<float>(b + 1);
    }
  }

  // Equal receiver noise: every channel weighs 1.
  for (int c = 0; c < mySpec.channels; ++c)
  {
    header.rdb_hdr_ps.rec_std[c] = 1.0f;
  }
  // Every slice shown turned by 90 degrees, not transposed.
  for (int i = 0; i < Phases() * mySpec.slices; ++i)
  {
    header.rdb_hdr_data_acq_tab[i].rotate = 1;
    header.rdb_hdr_data_acq_tab[i].transpose = 1;
  }
}

boost::filesystem::path SyntheticEpiScan::Write(boost::filesystem::path const& directory) const
{
  int const phases = Phases();
  int echoes = 1;
  for (int p = 0; p < phases; ++p)
  {
    echoes = std::max(echoes, Averages(p));
  }
  PfileLayout layout;
  layout.xRes = static_cast<std::uint32_t>(AcquiredXRes());
  layout.yRes = 1 + mySpec.extraViewsTop + mySpec.yRes;
  layout.echoes = echoes;
  layout.slicesPerPass = mySpec.slices;
  layout.channels = mySpec.channels;
  layout.acquisitions = phases;
  layout.sampleBits = mySpec.sampleBits;
  layout.oneFile = phases > 1;
  layout.runNumber = mySpec.runNumber;
  SyntheticPfile pfile(layout);
  WriteHeader(pfile.Header());

  Frames const& frames = *myFrames;
  int const first = FirstImagePhase();
  EpiScanSpec const spec = mySpec;
  pfile.Frames(
      [&frames, &spec, first, this](int phase, int channel, int slice, int echo,
                                    std::vector<std::complex<std::int64_t>>& samples)
      {
        std::fill(samples.begin(), samples.end(), std::complex<std::int64_t>(0, 0));
        if (echo >= Averages(phase))
        {
          return;
        }
        bool const projection = phase < first;
        Frame const& frame =
            (projection ? frames.reference
                        : frames.image)[static_cast<std::size_t>(slice * spec.channels + channel)];
        double const scale = frames.amplitude * PhaseWeight(spec, first, phase, echo);
        int const xRes = frame.extent(0);
        for (int v = 0; v < frame.extent(1); ++v)
        {
          for (int x = 0; x < xRes; ++x)
          {
            Complex const z = frame(x, v);
            samples[static_cast<std::size_t>(v + 1) * xRes + x] = std::complex<std::int64_t>(
                std::llround(scale * z.real()), std::llround(scale * z.imag()));
          }
        }
      });
  std::vector<boost::filesystem::path> const paths = pfile.Write(directory);

  if (RampSampled())
  {
    std::ofstream out((directory / "vrgf.dat").string(), std::ios::binary | std::ios::trunc);
    for (int i = 0; i < myKernel.extent(0); ++i)
    {
      for (int j = 0; j < myKernel.extent(1); ++j)
      {
        float const value = myKernel(i, j);
        out.write(reinterpret_cast<char const*>(&value), sizeof(value));
      }
    }
    out.close();
    if (!out)
    {
      throw std::runtime_error("Synthetic EPI scan: cannot write vrgf.dat");
    }
  }
  return paths.front();
}

void SyntheticEpiScan::WriteImages(boost::filesystem::path const& directory) const
{
  for (int p = FirstImagePhase(); p < Phases(); ++p)
  {
    for (int s = 0; s < mySpec.slices; ++s)
    {
      for (int n = 0; n < Averages(p); ++n)
      {
        blitz::Array<Complex, 3> const image = Image(p, s, n);
        std::string const name =
            "image_P" + std::to_string(p) + "_S" + std::to_string(s) + "_Nex" + std::to_string(n);
        WriteCflFixture(directory / name, {image.extent(0), image.extent(1), image.extent(2)},
                        image.data());
      }
    }
  }
}

boost::shared_ptr<VoRecon::Control::ProcessingControl> SyntheticEpiScan::Control() const
{
  using VoRecon::Point3D;
  using VoRecon::Control::Param;
  VoRecon::SliceInfoTable table;
  for (int s = 0; s < mySpec.slices; ++s)
  {
    float const z = 5.0f * static_cast<float>(s);
    auto const corners = boost::make_shared<VoRecon::SliceCorners>(
        Point3D(-120.0f, 120.0f, z, Point3D::Units::Millimeters),
        Point3D(120.0f, 120.0f, z, Point3D::Units::Millimeters),
        Point3D(-120.0f, -120.0f, z, Point3D::Units::Millimeters));
    auto const orientation = boost::make_shared<VoRecon::SliceOrientation>(
        VoRecon::Rotation::Rotate90, VoRecon::Transpose::Code1, 1, 1);
    table.AddSlice(0, static_cast<unsigned int>(s), static_cast<unsigned int>(s), corners,
                   orientation, boost::make_shared<Point3D>(), 1.0f, 1.0f, 1.0f);
  }
  blitz::Array<float, 1> weights(mySpec.channels);
  weights = 1.0f;

  auto const control = VoRecon::Control::ProcessingControl::Create();
  auto const add = [&control](char const* name, auto const& value)
  {
    control->Add(boost::make_shared<Param>(name, value));
  };
  add("AcquiredXRes", AcquiredXRes());
  add("AcquiredYRes", mySpec.yRes);
  add("VrgfInterpolatedXRes", mySpec.xRes);
  add("RampSamplingEnabled", RampSampled());
  add("TransformXRes", mySpec.xRes);
  add("TransformYRes", mySpec.yRes);
  add("NumChannels", mySpec.channels);
  add("ExtraFramesTop", mySpec.extraViewsTop);
  add("RationalScalingFactor", 1.0f);
  add("NumberOfShots", 1);
  add("PhaseAlignmentEnabled", mySpec.phaseAlignment);
  add("NormalizedChannelWeights", weights);
  add("ViewToUseForMaxChannelSnrComputation", mySpec.yRes / 2);
  add("ParaxPhaseCorrectionOptimizationEnabled", !mySpec.channelErrors);
  // A reference scan has no diffusion layout: its one phase counts as a T2 image.
  bool const diffusion = !mySpec.referenceScan;
  add("NumDiffusionDirections", diffusion ? mySpec.directions : 0);
  add("NumT2ImagesPerLocation", diffusion ? mySpec.t2Phases : 1);
  add("DiffusionT2NumberOfNexes", diffusion ? mySpec.t2Nexes : 0);
  add("DiffusionNexTable", diffusion ? mySpec.nexTable : std::vector<int>());
  add("IntegratedReferenceScan", !mySpec.referenceScan && mySpec.integratedReference);
  add("SliceTable", table);
  add("ApplyLinearPhaseCorrection", true);
  add("ApplyConstantPhaseCorrection", true);
  add("ApplyPhaseCorrectionWeight", true);
  add("UseProjectionViewForPhaseCorrection", false);
  return control;
}

void WriteCflFixture(boost::filesystem::path const& base, std::vector<long> const& extents,
                     std::complex<float> const* values)
{
  std::ofstream header(base.string() + ".hdr", std::ios::trunc);
  header << "# Dimensions\n";
  long count = 1;
  for (long const extent : extents)
  {
    header << extent << ' ';
    count *= extent;
  }
  header << '\n';
  std::ofstream data(base.string() + ".cfl", std::ios::binary | std::ios::trunc);
  data.write(reinterpret_cast<char const*>(values),
             static_cast<std::streamsize>(count * sizeof(std::complex<float>)));
  header.close();
  data.close();
  if (!header || !data)
  {
    throw std::runtime_error("Synthetic EPI scan: cannot write " + base.string());
  }
}

}  // namespace VoTest
