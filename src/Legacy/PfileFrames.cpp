// Reading k-space: one stored frame by pass, slice in pass, echo and channel (one request per
// frame, converted in one sweep), the frame access by slice and phase or by open acquisition
// with the volume-receive compression, and single stored views.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

#include <boost/numeric/conversion/cast.hpp>

#include "Common/ReconException.h"
#include "Core/CompressionMatrix.h"
#include "Legacy/Pfile.h"
#include "System/Exceptions/CommonExceptionBaseT.h"
#include "System/Utilities/CodeLocation.h"

// Stored samples are little-endian and are converted straight from the bytes read.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the frame reader reads little-endian");

namespace VoRecon
{
namespace Legacy
{

namespace
{

typedef VoSystem::CommonExceptionBaseT<ReconExceptionInfo> ReconException;

// A stored component as the element type: plain conversion, except that a 32-bit component
// read as short keeps its low 16 bits.
template <class T, class Stored>
inline T Component(Stored value)
{
  if (std::is_same<T, short>::value && std::is_same<Stored, std::int32_t>::value)
  {
    return static_cast<T>(static_cast<std::int16_t>(static_cast<std::uint16_t>(value)));
  }
  return static_cast<T>(value);
}

// Views 1 to yRes - 1 of an interleaved (in-phase, quadrature) frame into consecutive rows of
// xRes complex elements, each view reversed when asked.
template <class T, class Stored>
void CopyViews(Stored const* frame, std::uint32_t xRes, int yRes, bool reverse, T* out)
{
  std::size_t const row = 2 * static_cast<std::size_t>(xRes);
  for (int v = 1; v < yRes; ++v)
  {
    Stored const* in = frame + row * static_cast<std::size_t>(v);
    if (!reverse)
    {
      for (std::size_t i = 0; i < row; ++i)
      {
        out[i] = Component<T>(in[i]);
      }
    }
    else
    {
      for (std::size_t x = 0; x < xRes; ++x)
      {
        std::size_t const from = 2 * (xRes - 1 - x);
        out[2 * x] = Component<T>(in[from]);
        out[2 * x + 1] = Component<T>(in[from + 1]);
      }
    }
    out += row;
  }
}

// A compressed value as the element type: truncated toward zero for the integer types, and
// held to their range.
template <class T>
T FromCompressed(float value)
{
  if (std::is_integral<T>::value)
  {
    float const low = static_cast<float>(std::numeric_limits<T>::min());
    float const high = static_cast<float>(std::numeric_limits<T>::max());
    if (!(value > low))
      return std::numeric_limits<T>::min();
    if (!(value < high))
      return std::numeric_limits<T>::max();
  }
  return static_cast<T>(value);
}

// The frame buffer of the calling thread, kept between reads.
std::vector<unsigned char>& FrameBuffer(std::size_t bytes)
{
  thread_local std::vector<unsigned char> buffer;
  if (buffer.size() < bytes)
  {
    buffer.resize(bytes);
  }
  return buffer;
}

}  // namespace

void Pfile::CheckFrameExtents() const
{
  if (yRes < 1)
  {
    throw ReconException(VO_CODE_LOCATION, "Pfile [%s] has bad format (rdb_hdr_da_yres %d).",
                         file.string(), yRes, false);
  }
}

std::uint64_t Pfile::FrameBytes() const
{
  return std::uint64_t(yRes) * xRes * sampleSize;
}

std::uint64_t Pfile::CheckedFrameOffset(std::uint32_t pass, int slice, int echo, int channel) const
{
  std::uint64_t const frameBytes = FrameBytes();
  long long const frame = echo + static_cast<long long>(echoCount) *
                                     (slice + static_cast<long long>(slicesPerPass) * channel);
  std::uint64_t offset = static_cast<std::uint64_t>(frame) * frameBytes;
  if (passesInOneFile)
  {
    offset += std::uint64_t(pass) * passSize;
  }
  else if (downloadData->IsRadial3D())
  {
    offset =
        static_cast<std::uint64_t>(channel) * channelPassSize +
        static_cast<std::uint64_t>(static_cast<long long>(slice) * echoCount + echo) * frameBytes;
  }
  auto const found = readers.find(pass);
  if (found == readers.end())
  {
    throw ReconException(VO_CODE_LOCATION,
                         "Can not read data from acquisition %u, file was not loaded.", pass, true);
  }
  std::uint64_t const available = found->second->DataSize();
  // Checked before anything is allocated for the frame: a frame beyond the file's data is the
  // read that would fall short.
  if (frame < 0 || frameBytes > available || offset > available - frameBytes)
  {
    throw ReconException(VO_CODE_LOCATION, "Error reading data from acquisition %u.", pass, true);
  }
  return offset;
}

template <class T>
blitz::Array<std::complex<T>, 2> Pfile::ReadKSpace(std::uint32_t pass, int slice, int echo,
                                                   int channel) const
{
  CheckFrameExtents();
  std::uint64_t const frameBytes = FrameBytes();
  std::uint64_t const offset = CheckedFrameOffset(pass, slice, echo, channel);
  bool const reverse = (echo % 2 == 0) ? flipEvenEchoes : flipOddEchoes;

  blitz::Array<std::complex<T>, 2> result(static_cast<int>(xRes), yRes - 1,
                                          blitz::ColumnMajorArray<2>());
  std::vector<unsigned char>& buffer = FrameBuffer(static_cast<std::size_t>(frameBytes));
  ReadData(offset, frameBytes, buffer.data(), pass);
  T* out = reinterpret_cast<T*>(result.data());
  if (sampleType == VoRecon::DataSampleType::Sample32)
  {
    CopyViews(reinterpret_cast<std::int32_t const*>(buffer.data()), xRes, yRes, reverse, out);
  }
  else
  {
    CopyViews(reinterpret_cast<std::int16_t const*>(buffer.data()), xRes, yRes, reverse, out);
  }
  return result;
}

template <class T>
blitz::Array<std::complex<T>, 2> Pfile::ReadFrame(std::uint32_t pass, int slice, int echo,
                                                  int channel) const
{
  if (!volumeCompression)
  {
    return ReadKSpace<T>(pass, slice, echo, channel);
  }
  CheckFrameExtents();
  if (volumeCompressionMatrix.extent(0) != uncompressedChannelCount)
  {
    throw ReconException(VO_CODE_LOCATION,
                         "Pfile [%s]: the volume-receive compression has %d weights for %d "
                         "channels.",
                         file.string(), volumeCompressionMatrix.extent(0), uncompressedChannelCount,
                         false);
  }
  for (int c = 0; c < uncompressedChannelCount; ++c)
  {
    CheckedFrameOffset(pass, slice, echo, c);
  }
  // Every acquired channel of the position, joined into the first virtual channel.
  blitz::Array<std::complex<float>, 3> channels(
      static_cast<int>(xRes), yRes - 1, uncompressedChannelCount, blitz::ColumnMajorArray<3>());
  for (int c = 0; c < uncompressedChannelCount; ++c)
  {
    channels(blitz::Range::all(), blitz::Range::all(), c) = ReadKSpace<float>(pass, slice, echo, c);
  }
  blitz::Array<std::complex<float>, 3> const compressed =
      VoRecon::CompressionMatrix::Compress(channels, volumeCompressionMatrix);
  blitz::Array<std::complex<T>, 2> result(static_cast<int>(xRes), yRes - 1,
                                          blitz::ColumnMajorArray<2>());
  for (int v = 0; v < yRes - 1; ++v)
  {
    for (int x = 0; x < static_cast<int>(xRes); ++x)
    {
      std::complex<float> const value = compressed(x, v, 0);
      result(x, v) =
          std::complex<T>(FromCompressed<T>(value.real()), FromCompressed<T>(value.imag()));
    }
  }
  return result;
}

template <class T>
blitz::Array<std::complex<T>, 2> Pfile::KSpaceData(int slice, int echo, int channel,
                                                   int phase) const
{
  if (channel < 0 || channel >= uncompressedChannelCount || echo < 0 || echo >= echoCount ||
      slice < 0 || slice >= SliceCount() || phase < 0 || phase >= PhaseCount())
  {
    throw ReconException(VO_CODE_LOCATION,
                         "Can not access data for Slice[%d], Echo[%d], Channel[%d], Phase[%d].",
                         slice, echo, channel, phase, true);
  }
  unsigned int const acquired = SliceNumber(slice);
  SliceEntry const& entry = *sliceTable.Entry(acquired);
  std::uint32_t passArgument = entry.pass;
  int sliceArgument =
      downloadData->IsRadial3D() ? static_cast<int>(acquired) : static_cast<int>(entry.sliceInPass);
  if (phase > 0 && multiPhaseType == 0)
  {
    passArgument = boost::numeric_cast<std::uint32_t>(
        static_cast<long long>(phase) * passesPerPhase + entry.pass);
  }
  else if (multiPhaseType == 1 && (downloadData->IsMultiPhaseEpi() || downloadData->IsEpiRefScan()))
  {
    // The phases occupy the slots of the pass; with several channels as well, the frames of
    // phase p, channel c + 1 and of phase p + 1, channel c would be the same frame.
    if (phaseCount > 1 && uncompressedChannelCount > 1)
    {
      throw ReconException(VO_CODE_LOCATION,
                           "Pfile [%s]: interleaved multi-phase data (rdb_hdr_multiphase_type 1) "
                           "of %d phases and %d channels cannot be read: their frames overlap.",
                           file.string(), phaseCount, uncompressedChannelCount, false);
    }
    sliceArgument = phase;
  }
  return ReadFrame<T>(passArgument, sliceArgument, echo, channel);
}

template <class T>
blitz::Array<std::complex<T>, 2> Pfile::KSpaceData(std::pair<int, int> const& passSlice, int echo,
                                                   int channel) const
{
  int const pass = passSlice.first;
  int const slice = passSlice.second;
  if (channel < 0 || channel >= uncompressedChannelCount || echo < 0 || echo >= echoCount ||
      slice < 0 || slice >= slicesPerPass || pass < 0 || pass >= static_cast<int>(readers.size()))
  {
    throw ReconException(VO_CODE_LOCATION,
                         "Can not access data for Pass[%d] Slice[%d], Echo[%d], Channel[%d].", pass,
                         slice, echo, channel, true);
  }
  return ReadFrame<T>(PassNumber(pass), slice, echo, channel);
}

blitz::Array<std::complex<float>, 3> Pfile::KSpaceData(int slice, int echo) const
{
  CheckFrameExtents();
  if (channelCount < 1)
  {
    return blitz::Array<std::complex<float>, 3>(static_cast<int>(xRes), yRes - 1, 0,
                                                blitz::ColumnMajorArray<3>());
  }
  // The first frame is read before the whole set is allocated: it checks the frame size
  // against the data.
  blitz::Array<std::complex<float>, 2> const first = KSpaceData<float>(slice, echo, 0, 0);
  blitz::Array<std::complex<float>, 3> frames(static_cast<int>(xRes), yRes - 1, channelCount,
                                              blitz::ColumnMajorArray<3>());
  frames(blitz::Range::all(), blitz::Range::all(), 0) = first;
  for (int c = 1; c < channelCount; ++c)
  {
    frames(blitz::Range::all(), blitz::Range::all(), c) = KSpaceData<float>(slice, echo, c, 0);
  }
  return frames;
}

template <class T>
blitz::Array<std::complex<T>, 1> Pfile::ViewData(int view, int channel, int acquisition) const
{
  if (channel < 0 || channel >= uncompressedChannelCount || view < 0 ||
      view >= boost::numeric_cast<int>(viewsPerChannel) || acquisition < 0 ||
      acquisition >= passCount)
  {
    throw ReconException(VO_CODE_LOCATION,
                         "Can not access data for View[%d], Channel[%d], Acquisition[%d]", view,
                         channel, acquisition, true);
  }
  blitz::Array<std::complex<T>, 1> result(static_cast<int>(xRes));
  std::uint64_t offset =
      std::uint64_t(viewSize) * (std::uint64_t(view) + std::uint64_t(viewsPerChannel) * channel);
  if (passesInOneFile)
  {
    offset += std::uint64_t(acquisition) * std::uint64_t(uncompressedChannelCount) *
              viewsPerChannel * viewSize;
  }
  std::vector<unsigned char>& buffer = FrameBuffer(viewSize);
  ReadData(offset, viewSize, buffer.data(), static_cast<std::uint32_t>(acquisition));
  T* out = reinterpret_cast<T*>(result.data());
  std::size_t const components = 2 * static_cast<std::size_t>(xRes);
  if (sampleType == VoRecon::DataSampleType::Sample32)
  {
    std::int32_t const* in = reinterpret_cast<std::int32_t const*>(buffer.data());
    for (std::size_t i = 0; i < components; ++i)
      out[i] = Component<T>(in[i]);
  }
  else
  {
    std::int16_t const* in = reinterpret_cast<std::int16_t const*>(buffer.data());
    for (std::size_t i = 0; i < components; ++i)
      out[i] = Component<T>(in[i]);
  }
  return result;
}

#define VO_PFILE_FRAME_INSTANCES(T)                                                               \
  template blitz::Array<std::complex<T>, 2> Pfile::ReadKSpace<T>(std::uint32_t, int, int, int)    \
      const;                                                                                      \
  template blitz::Array<std::complex<T>, 2> Pfile::KSpaceData<T>(int, int, int, int) const;       \
  template blitz::Array<std::complex<T>, 2> Pfile::KSpaceData<T>(std::pair<int, int> const&, int, \
                                                                 int) const;                      \
  template blitz::Array<std::complex<T>, 1> Pfile::ViewData<T>(int, int, int) const;

VO_PFILE_FRAME_INSTANCES(short)
VO_PFILE_FRAME_INSTANCES(int)
VO_PFILE_FRAME_INSTANCES(float)
VO_PFILE_FRAME_INSTANCES(double)
#undef VO_PFILE_FRAME_INSTANCES

}  // namespace Legacy
}  // namespace VoRecon
