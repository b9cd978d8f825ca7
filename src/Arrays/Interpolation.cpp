/*
 * Resamples float data at arbitrary positions with cubic kernels read from shared weight tables.
 * Kernel<K> builds its table once, one column of weights per phase, and Instance publishes it
 * under a double-checked lock on a static mutex. The 1-D, 2-D and 3-D Interpolate turn each
 * position into a first tap and a phase, take that phase's weights per axis and sum weighted taps
 * axis by axis. They differ in edge handling (clamp, zero, clamp near edge), and take a pointer
 * path for contiguous arrays and zero-based views otherwise.
 */
#include "Arrays/Interpolation.h"

#include "Arrays/Contiguous.h"
#include "System/Exceptions/CommonExceptionBaseT.h"
#include "System/Threading/StaticMutex.h"
#include "System/Utilities/CodeLocation.h"

#include <boost/shared_ptr.hpp>
#include <boost/thread/locks.hpp>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

namespace MDArray
{
namespace
{

// The weights of one phase, t = phase / 1024 the fraction of a sample past floor(p).
template <InterpolationKernel K>
struct KernelWeights;

// Keys' cubic convolution with a = -1, at the distances 1 + t, t, 1 - t and 2 - t.
template <>
struct KernelWeights<InterpolationKernel::CubicConvolution>
{
  // Worked: t = 0 gives 0, 1, 0, 0, reproducing samples; t = 0.5 gives -0.125, 0.625, 0.625,
  // -0.125, summing to 1.
  static void Fill(float t, float* w)
  {
    float const t2 = t * t;
    float const t3 = t * t2;
    w[0] = (2.0f * t2 - t) - t3;
    w[1] = (1.0f - 2.0f * t2) + t3;
    w[2] = (t + t2) - t3;
    w[3] = t3 - t2;
  }
};

// The uniform cubic B-spline at the distances 1 + t, t, 1 - t and 2 - t. It smooths: at t = 0
// the weights are 1/6, 2/3, 1/6, 0, so samples are not reproduced.
template <>
struct KernelWeights<InterpolationKernel::CubicBSpline>
{
  static float Outer(float u) { return u * u + (u * u * u) / -6.0f - 2.0f * u + 1.3333334f; }
  static float Inner(float t) { return t * t * t * 0.5f - t * t + 0.6666667f; }
  // Worked: t = 0.5 gives about 0.0208, 0.4792, 0.4792, 0.0208, again summing to 1.
  static void Fill(float t, float* w)
  {
    w[0] = Outer(1.0f + t);
    w[1] = Inner(t);
    w[2] = Inner(1.0f - t);
    w[3] = Outer(2.0f - t);
  }
};

// Beyond this magnitude a position is integral in single precision and lies far outside any
// line, so it is handled without converting its floor to an int.
float const LargePosition = 1073741824.0f;  // 2^30

// The first tap (floor(p) - 1) and the phase (the fraction past floor(p) in 1/phases of a
// sample, truncated) of a position. False for a non-number or a position too large for an
// int, which no resampler of images can use.
bool Locate(float p, int phases, long& first, int& phase)
{
  // Written as a negated test so that NaN, for which every comparison is false, is rejected too.
  if (!(p > -LargePosition && p < LargePosition))
  {
    return false;
  }
  long const f = static_cast<long>(std::floor(p));
  // Worked with 1024 phases: p = -1.25 gives f = -2, fraction 0.75, phase 768 and first tap -3.
  // The fraction is taken in double, where p - f is exact before scaling.
  phase = static_cast<int>((static_cast<double>(p) - static_cast<double>(f)) * phases);
  first = f - 1;
  return true;
}

// A map read past its end would be a wild read: the maps must cover the output.
void CheckMap(blitz::Array<float, 2> const& map, char const* name,
              blitz::Array<float, 2> const& output)
{
  // Maps may be larger than the output; only their leading output-sized block is read.
  if (map.extent(0) < output.extent(0) || map.extent(1) < output.extent(1))
  {
    throw VoSystem::CommonExceptionBaseT<VoSystem::InvalidArgumentExceptionInfo>(
        VO_CODE_LOCATION,
        "Interpolate: the %s position map has extents %d x %d, smaller than the output's %d x %d.",
        name, map.extent(0), map.extent(1), output.extent(0), output.extent(1), false);
  }
}

// Clamps a tap index into a dimension of n samples (n >= 1).
inline long ClampTap(long v, long n)
{
  // E.g. with n = 10, -2 becomes 0 and 11 becomes 9.
  return std::min(std::max(v, 0L), n - 1);
}

}  // namespace

template <InterpolationKernel K>
Kernel<K>::Kernel() : blitz::Array<float, 2>(Taps, Phases, blitz::ColumnMajorArray<2>())
{
  // Phase p fills column p; the table being column-major, its Taps weights start at data() + p *
  // Taps, the offset the resamplers use.
  for (int phase = 0; phase < Phases; ++phase)
  {
    float const t = static_cast<float>(phase) * (1.0f / 1024.0f);
    KernelWeights<K>::Fill(t, &(*this)(0, phase));
  }
}

template <InterpolationKernel K>
Kernel<K> const& Kernel<K>::Instance()
{
  // Holds the single table once built.
  static boost::shared_ptr<Kernel> inst_handle;
  // Atomic so that the test without the lock is a proper acquire of the published table.
  static std::atomic<bool> inst_hint(VoSystem::StaticMutex::AtomicInitValue());
  // Once the release store below is seen, inst_handle is assigned and the table complete, so no
  // lock is taken.
  if (inst_hint.load(std::memory_order_acquire))
  {
    return *inst_handle;
  }
  boost::unique_lock<boost::recursive_mutex> lock(VoSystem::StaticMutex::Instance());
  // Rechecked under the lock so that threads racing here build the table once.
  if (!inst_hint.load(std::memory_order_relaxed))
  {
    boost::shared_ptr<Kernel> table(new Kernel());
    inst_handle = table;
    // Stored last, after inst_handle, so a reader that sees the flag also sees the handle.
    inst_hint.store(VoSystem::StaticMutex::AtomicSetValue(), std::memory_order_release);
  }
  return *inst_handle;
}

template <InterpolationEdgeHandling E, InterpolationKernel K, typename T>
void Interpolate(blitz::Array<float, 1>& output, blitz::Array<T, 1> const& input,
                 blitz::Array<float, 1> const& positions)
{
  static_assert(E == InterpolationEdgeHandling::Clamp, "the one-dimensional resampler clamps");
  Kernel<K> const& table = Kernel<K>::Instance();
  int const taps = table.extent(0);
  int const phases = table.extent(1);
  int const count = positions.extent(0);
  // No positions: returns before the output size is checked.
  if (count < 1)
  {
    return;
  }
  // A shorter output would be written past its end.
  if (output.extent(0) < count)
  {
    throw VoSystem::CommonExceptionBaseT<VoSystem::InvalidArgumentExceptionInfo>(
        VO_CODE_LOCATION, "Interpolate: the output has %d elements, fewer than the %d positions.",
        output.extent(0), count, false);
  }
  long const n = input.extent(0);
  blitz::Array<float, 1> out = Detail::ZeroBased(output);
  blitz::Array<float, 1> const pos = Detail::ZeroBased(positions);
  blitz::Array<T, 1> const in = Detail::ZeroBased(input);
  // An empty input has no sample to clamp to, so every output becomes 0.
  if (n < 1)
  {
    // Nothing to sample from.
    for (int i = 0; i < count; ++i)
    {
      out(i) = 0.0f;
    }
    return;
  }
  // Offset from floor(p) to the first tap: 1 for four taps (4/2 - 1) and also 1 for three taps (1
  // - 0).
  long const firstTap = taps / 2 - ((taps + 1) % 2);
  // The unrolled path needs exactly four taps, and contiguous arrays so that raw index i matches
  // position i.
  bool const direct =
      taps == 4 && IsContiguous(output) && IsContiguous(input) && IsContiguous(positions);
  float const* weights = table.data();
  float* outData = output.data();
  T const* inData = input.data();
  float const* posData = positions.data();

  for (int i = 0; i < count; ++i)
  {
    float const p = direct ? posData[i] : pos(i);
    // NaN positions give NaN outputs instead of a sum.
    if (std::isnan(p))
    {
      if (direct)
      {
        outData[i] = std::numeric_limits<float>::quiet_NaN();
      }
      else
      {
        out(i) = std::numeric_limits<float>::quiet_NaN();
      }
      continue;
    }
    long j;
    int phase;
    if (std::fabs(p) < LargePosition)
    {
      j = static_cast<long>(std::floor(p));
      // The fraction lies in [0, 1), so phase lies in [0, phases - 1]; e.g. p = 2.5 with 1024
      // phases gives j = 2, phase 512.
      phase = static_cast<int>((static_cast<double>(p) - static_cast<double>(j)) * phases);
    }
    else
    {
      // Infinite or huge: every tap lands on the edge sample (phase 0, weights 0, 1, 0, 0).
      j = p > 0 ? n + taps : -taps - 1;
      phase = 0;
    }
    // s is the first tap's index: for p = 2.5, taps 1 to 4.
    long const s = j - firstTap;
    float const* w = weights + static_cast<long>(phase) * taps;
    float sum = 0.0f;
    // Taken only when all four taps lie in [0, n - 1]; e.g. n = 10 accepts s from 0 to 6.
    if (direct && s >= 0 && s + 3 <= n - 1)
    {
      sum += static_cast<float>(inData[s]) * w[0];
      sum += static_cast<float>(inData[s + 1]) * w[1];
      sum += static_cast<float>(inData[s + 2]) * w[2];
      sum += static_cast<float>(inData[s + 3]) * w[3];
      outData[i] = sum;
      continue;
    }
    for (int t = 0; t < taps; ++t)
    {
      // Taps outside are clamped to the edge sample; e.g. p = 0.2 gives s = -1 and reads samples
      // 0, 0, 1, 2.
      long const k = std::min(std::max(s + t, 0L), n - 1);
      // in is the zero-based view, so k counts from the input's lower bound.
      sum += static_cast<float>(in(static_cast<int>(k))) * w[t];
    }
    out(i) = sum;
  }
}

template <InterpolationEdgeHandling E, InterpolationKernel K, typename T>
void Interpolate(blitz::Array<float, 2>& output, blitz::Array<T, 2> const& data,
                 blitz::Array<float, 2> const& x, blitz::Array<float, 2> const& y)
{
  static_assert(E == InterpolationEdgeHandling::Zero,
                "the two-dimensional resampler gives 0 near the edges");
  static_assert(Kernel<K>::Taps == 4, "the resamplers read four taps");
  int const ni = output.extent(0);
  int const nj = output.extent(1);
  // An empty output returns before the maps are checked.
  if (ni < 1 || nj < 1)
  {
    return;
  }
  CheckMap(x, "x", output);
  CheckMap(y, "y", output);
  Kernel<K> const& table = Kernel<K>::Instance();
  int const phases = table.extent(1);
  float const* weights = table.data();
  long const nx = data.extent(0);
  long const ny = data.extent(1);

  // The callers' usual arrays are contiguous column-major: they are addressed by linear index.
  bool const fast =
      IsContiguous(output) && IsContiguous(data) && IsContiguous(x) && IsContiguous(y);
  blitz::Array<float, 2> out = Detail::ZeroBased(output);
  blitz::Array<T, 2> const dv = Detail::ZeroBased(data);
  blitz::Array<float, 2> const xv = Detail::ZeroBased(x);
  blitz::Array<float, 2> const yv = Detail::ZeroBased(y);
  float* outData = output.data();
  T const* d = data.data();
  float const* xData = x.data();
  float const* yData = y.data();
  // Maps are indexed with their own first extent, as they may be larger than the output.
  long const xRow = x.extent(0);
  long const yRow = y.extent(0);

  for (int j = 0; j < nj; ++j)
  {
    for (int i = 0; i < ni; ++i)
    {
      float const px = fast ? xData[i + xRow * j] : xv(i, j);
      float const py = fast ? yData[i + yRow * j] : yv(i, j);
      long ax = 0;
      long ay = 0;
      int kx = 0;
      int ky = 0;
      float value = 0.0f;
      // Every tap in both axes must lie inside the data, otherwise the value stays 0; Locate also
      // rejects NaN and huge positions. E.g. nx = 10 accepts px from 1 up to but not including 8.
      if (Locate(px, phases, ax, kx) && Locate(py, phases, ay, ky) && ax >= 0 && ax + 3 <= nx - 1 &&
          ay >= 0 && ay + 3 <= ny - 1)
      {
        // Each phase's four weights sit together, so phase k starts at 4 * k.
        float const* wx = weights + 4L * kx;
        float const* wy = weights + 4L * ky;
        if (fast)
        {
          // Column-major: element (ax, ay) sits at ax + nx * ay, and stepping by nx moves one
          // sample along y.
          T const* row = d + ax + nx * ay;
          for (int s = 0; s < 4; ++s, row += nx)
          {
            float const rowSum =
                static_cast<float>(row[0]) * wx[0] + static_cast<float>(row[1]) * wx[1] +
                static_cast<float>(row[2]) * wx[2] + static_cast<float>(row[3]) * wx[3];
            // Separable sum: each row is weighted along x, then the row sums along y.
            value += wy[s] * rowSum;
          }
        }
        else
        {
          for (int s = 0; s < 4; ++s)
          {
            for (int r = 0; r < 4; ++r)
            {
              // The view path reads the same 16 taps without pointer arithmetic.
              value += static_cast<float>(dv(static_cast<int>(ax + r), static_cast<int>(ay + s))) *
                       wx[r] * wy[s];
            }
          }
        }
      }
      if (fast)
      {
        // The contiguous output's own first extent is ni, hence the stride.
        outData[i + static_cast<long>(ni) * j] = value;
      }
      else
      {
        out(i, j) = value;
      }
    }
  }
}

template <InterpolationEdgeHandling E, InterpolationKernel K, typename T>
void Interpolate(blitz::Array<float, 2>& output, blitz::Array<T, 3> const& data,
                 blitz::Array<float, 2> const& x, blitz::Array<float, 2> const& y,
                 blitz::Array<float, 2> const& z)
{
  // The same kernel serves all three axes.
  Interpolate<E, K, K, T>(output, data, x, y, z);
}

template <InterpolationEdgeHandling E, InterpolationKernel K, InterpolationKernel KZ, typename T>
void Interpolate(blitz::Array<float, 2>& output, blitz::Array<T, 3> const& data,
                 blitz::Array<float, 2> const& x, blitz::Array<float, 2> const& y,
                 blitz::Array<float, 2> const& z)
{
  static_assert(E == InterpolationEdgeHandling::ClampNearEdge,
                "the three-dimensional resampler clamps near the edges");
  static_assert(Kernel<K>::Taps == 4 && Kernel<KZ>::Taps == 4, "the resamplers read four taps");
  int const ni = output.extent(0);
  int const nj = output.extent(1);
  if (ni < 1 || nj < 1)
  {
    return;
  }
  CheckMap(x, "x", output);
  CheckMap(y, "y", output);
  CheckMap(z, "z", output);
  Kernel<K> const& plane = Kernel<K>::Instance();
  // The third axis may use its own kernel, e.g. the B-spline instance below.
  Kernel<KZ> const& across = Kernel<KZ>::Instance();
  int const phases = plane.extent(1);
  int const phasesZ = across.extent(1);
  float const* weights = plane.data();
  float const* weightsZ = across.data();
  long const nx = data.extent(0);
  long const ny = data.extent(1);
  long const nz = data.extent(2);
  // Clamping into an empty dimension has no sample to fall back on: such data gives 0 throughout.
  bool const anyData = nx > 0 && ny > 0 && nz > 0;

  bool const fast = IsContiguous(output) && IsContiguous(data) && IsContiguous(x) &&
                    IsContiguous(y) && IsContiguous(z);
  blitz::Array<float, 2> out = Detail::ZeroBased(output);
  blitz::Array<T, 3> const dv = Detail::ZeroBased(data);
  blitz::Array<float, 2> const xv = Detail::ZeroBased(x);
  blitz::Array<float, 2> const yv = Detail::ZeroBased(y);
  blitz::Array<float, 2> const zv = Detail::ZeroBased(z);
  float* outData = output.data();
  T const* d = data.data();
  float const* xData = x.data();
  float const* yData = y.data();
  float const* zData = z.data();
  long const xRow = x.extent(0);
  long const yRow = y.extent(0);
  long const zRow = z.extent(0);
  // Elements between one z plane and the next in contiguous data.
  long const sliceSize = nx * ny;

  for (int j = 0; j < nj; ++j)
  {
    for (int i = 0; i < ni; ++i)
    {
      float const px = fast ? xData[i + xRow * j] : xv(i, j);
      float const py = fast ? yData[i + yRow * j] : yv(i, j);
      float const pz = fast ? zData[i + zRow * j] : zv(i, j);
      long ax = 0;
      long ay = 0;
      long az = 0;
      int kx = 0;
      int ky = 0;
      int kz = 0;
      float value = 0.0f;
      // Accepts first taps from -2 to n - 2 on each axis, so at least two taps fall inside; e.g.
      // nx = 10 accepts px from -1 up to but not including 10. Outside, the value stays 0.
      if (anyData && Locate(px, phases, ax, kx) && Locate(py, phases, ay, ky) &&
          Locate(pz, phasesZ, az, kz) && ax >= -2 && ax <= nx - 2 && ay >= -2 && ay <= ny - 2 &&
          az >= -2 && az <= nz - 2)
      {
        float const* wx = weights + 4L * kx;
        float const* wy = weights + 4L * ky;
        float const* wz = weightsZ + 4L * kz;
        bool const inside = ax >= 0 && ax + 3 <= nx - 1 && ay >= 0 && ay + 3 <= ny - 1 && az >= 0 &&
                            az + 3 <= nz - 1;
        // With all 64 taps inside and contiguous arrays the pointer loop runs; the rest goes
        // through clamped view indexing.
        if (fast && inside)
        {
          // Column-major offset of (ax, ay, az); stepping by nx moves along y and by sliceSize
          // along z.
          T const* slice = d + ax + nx * (ay + ny * az);
          for (int q = 0; q < 4; ++q, slice += sliceSize)
          {
            T const* row = slice;
            float planeSum = 0.0f;
            for (int s = 0; s < 4; ++s, row += nx)
            {
              float const rowSum =
                  static_cast<float>(row[0]) * wx[0] + static_cast<float>(row[1]) * wx[1] +
                  static_cast<float>(row[2]) * wx[2] + static_cast<float>(row[3]) * wx[3];
              planeSum += wy[s] * rowSum;
            }
            // Plane sums are weighted along z to finish the separable product.
            value += wz[q] * planeSum;
          }
        }
        else
        {
          // Taps up to two samples outside stand on the edge sample; inside they are unchanged.
          for (int q = 0; q < 4; ++q)
          {
            // Each axis clamps on its own; e.g. az = -2 with nz = 5 reads planes 0, 0, 0, 1.
            int const cz = static_cast<int>(ClampTap(az + q, nz));
            for (int s = 0; s < 4; ++s)
            {
              int const cy = static_cast<int>(ClampTap(ay + s, ny));
              for (int r = 0; r < 4; ++r)
              {
                int const cx = static_cast<int>(ClampTap(ax + r, nx));
                value += static_cast<float>(dv(cx, cy, cz)) * wx[r] * wy[s] * wz[q];
              }
            }
          }
        }
      }
      if (fast)
      {
        outData[i + static_cast<long>(ni) * j] = value;
      }
      else
      {
        // Non-contiguous outputs take the zero-based view, so lower bounds are honoured.
        out(i, j) = value;
      }
    }
  }
}

template class Kernel<InterpolationKernel::CubicConvolution>;
template class Kernel<InterpolationKernel::CubicBSpline>;
// Instances: one 2-D, three 3-D and one 1-D resampler, all for float data.
template void Interpolate<InterpolationEdgeHandling::Zero, InterpolationKernel::CubicConvolution,
                          float>(blitz::Array<float, 2>&, blitz::Array<float, 2> const&,
                                 blitz::Array<float, 2> const&, blitz::Array<float, 2> const&);
template void
Interpolate<InterpolationEdgeHandling::ClampNearEdge, InterpolationKernel::CubicConvolution, float>(
    blitz::Array<float, 2>&, blitz::Array<float, 3> const&, blitz::Array<float, 2> const&,
    blitz::Array<float, 2> const&, blitz::Array<float, 2> const&);
template void
Interpolate<InterpolationEdgeHandling::ClampNearEdge, InterpolationKernel::CubicConvolution,
            InterpolationKernel::CubicConvolution, float>(blitz::Array<float, 2>&,
                                                          blitz::Array<float, 3> const&,
                                                          blitz::Array<float, 2> const&,
                                                          blitz::Array<float, 2> const&,
                                                          blitz::Array<float, 2> const&);
// B-spline weights along z smooth across planes, with cubic convolution within each plane.
template void Interpolate<InterpolationEdgeHandling::ClampNearEdge,
                          InterpolationKernel::CubicConvolution, InterpolationKernel::CubicBSpline,
                          float>(blitz::Array<float, 2>&, blitz::Array<float, 3> const&,
                                 blitz::Array<float, 2> const&, blitz::Array<float, 2> const&,
                                 blitz::Array<float, 2> const&);
template void Interpolate<InterpolationEdgeHandling::Clamp, InterpolationKernel::CubicConvolution,
                          float>(blitz::Array<float, 1>&, blitz::Array<float, 1> const&,
                                 blitz::Array<float, 1> const&);

}  // namespace MDArray
