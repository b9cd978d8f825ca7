#include "Gradwarp/GradwarpLegacyInterp.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "Arrays/Contiguous.h"
#include "Common/ReconException.h"
#include "System/Utilities/CodeLocation.h"

namespace VoRecon
{
namespace GradwarpLegacyInterp
{

namespace
{

// The first `bits` binary digits of the fraction of p (p at least 1), read from the float's
// representation: exactly floor((p - floor(p)) * 2^bits), with no conversion of the fraction.
inline unsigned int Phase(float p, unsigned int bits)
{
  std::uint32_t word;
  std::memcpy(&word, &p, sizeof word);
  int const exponent = static_cast<int>((word >> 23) & 0xffu);
  int const shift = 150 - static_cast<int>(bits) - exponent;
  std::uint32_t const mask = (1u << bits) - 1u;
  if (shift >= 0)
  {
    return shift < 32 ? (word >> shift) & mask : 0u;
  }
  // Fewer fraction digits than bits: they move up; none at all from 2^23 on.
  return -shift < static_cast<int>(bits) ? (word << -shift) & mask : 0u;
}

// The loop of OneDGradwarpPreComputedErrorLocation over a line whose taps are
// padded[i - 1 .. i + 2] for a position of integer part i (padded[0] is the sample before the
// first).
inline void ResampleLine(float const* padded, float* out, int outStride, float const (*table)[4],
                         unsigned int bits, unsigned int count, float const* positions)
{
  if (count == 0)
  {
    return;
  }
  if (count < 2)
  {
    // No spacing without a second position.
    out[0] = 0.0f;
    return;
  }
  float const upper = static_cast<float>(count) + 1.0f;
  for (unsigned int k = 0; k < count; ++k)
  {
    float const p = positions[k];
    float const spacing = k == 0 ? positions[1] - positions[0] : p - positions[k - 1];
    float value = 0.0f;
    if (p >= 1.0f && p < upper && std::isfinite(spacing))
    {
      float const* const taps = padded + (static_cast<int>(p) - 1);
      float const* const w = table[Phase(p, bits)];
      value = ((((0.0f + taps[0] * w[0]) + taps[1] * w[1]) + taps[2] * w[2]) + taps[3] * w[3]) *
              spacing;
    }
    out[static_cast<long>(k) * outStride] = value;
  }
}

}  // namespace

void OneDGradwarpPreComputedErrorLocation(float const* in, float* out, int outStride,
                                          float const (*table)[4], unsigned int bits,
                                          unsigned int count, float const* positions)
{
  // in[i] is padded[i - 1]; the pointer one before the padded line is not formed here.
  ResampleLine(in + 1, out, outStride, table, bits, count, positions);
}

void ApplyAlongFirstDimPreComputedErrors(blitz::Array<float, 2>& data,
                                         blitz::Array<float, 1>& workLine,
                                         blitz::Array<float, 2> const& table,
                                         blitz::Array<float, 2> const& positions)
{
  int const n = data.extent(0);
  int const lines = data.extent(1);
  if (n < 2 || !MDArray::IsContiguous(data))
  {
    throw ReconException(VO_CODE_LOCATION,
                         "Gradwarp line interpolation needs contiguous column-major lines of at "
                         "least 2 samples; the data has %d x %d samples.",
                         n, lines, false);
  }
  if (positions.extent(0) != n || positions.extent(1) != lines || !MDArray::IsContiguous(positions))
  {
    throw ReconException(VO_CODE_LOCATION,
                         "Gradwarp line interpolation: the positions (%d x %d) do not match the "
                         "contiguous data (%d x %d).",
                         positions.extent(0), positions.extent(1), n, lines, false);
  }
  if (workLine.extent(0) < n + 3 || workLine.stride(0) != 1)
  {
    throw ReconException(VO_CODE_LOCATION,
                         "Gradwarp line interpolation: the work line of %d elements cannot pad a "
                         "line of %d samples.",
                         workLine.extent(0), n, false);
  }
  if (table.extent(0) != 4 || table.extent(1) != 1024 || !MDArray::IsContiguous(table))
  {
    throw ReconException(VO_CODE_LOCATION,
                         "Gradwarp line interpolation: the kernel table has %d x %d weights, not "
                         "contiguous 4 x 1024.",
                         table.extent(0), table.extent(1), false);
  }
  float* const line = workLine.data();
  float const(*rows)[4] = reinterpret_cast<float const(*)[4]>(table.data());
  float* const values = data.data();
  float const* const where = positions.data();
  for (int j = 0; j < lines; ++j)
  {
    float* const column = values + static_cast<long>(j) * n;
    std::copy(column, column + n, line + 1);
    line[0] = line[1];
    line[n + 1] = line[n];
    line[n + 2] = line[n];
    ResampleLine(line, column, 1, rows, 10, static_cast<unsigned int>(n),
                 where + static_cast<long>(j) * n);
  }
}

}  // namespace GradwarpLegacyInterp
}  // namespace VoRecon
