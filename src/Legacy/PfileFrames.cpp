// Reading k-space: one stored frame by pass, slice in pass, echo and channel (one request per
// frame, converted in one sweep), the frame access by slice and phase or by open acquisition
// with the volume-receive compression, and single stored views.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <system_error>
#include <type_traits>
#include <vector>

#include "Common/ReconException.h"
#include "Core/CompressionMatrix.h"
#include "Legacy/HeaderValue.h"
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
inline T FrameComponent(Stored value)
{
  if (std::is_same<T, short>::value && std::is_same<Stored, std::int32_t>::value)
  {
    return static_cast<T>(static_cast<std::int16_t>(static_cast<std::uint16_t>(value)));
  }
  return static_cast<T>(value);
}

// Stored components to float, the conversion every Pfile pipeline reads its frames through:
// built for AVX2 as well and chosen by the processor at load time. Both versions give the same
// bits (16-bit values convert exactly, 32-bit ones round to nearest in both).
__attribute__((target_clones("avx2", "default"))) void WidenToFloat(
    std::int16_t const* __restrict in, std::size_t count, float* __restrict out)
{
  for (std::size_t i = 0; i < count; ++i)
  {
    out[i] = static_cast<float>(in[i]);
  }
}

__attribute__((target_clones("avx2", "default"))) void WidenToFloat(
    std::int32_t const* __restrict in, std::size_t count, float* __restrict out)
{
  for (std::size_t i = 0; i < count; ++i)
  {
    out[i] = static_cast<float>(in[i]);
  }
}

// `count` stored components of a view as the element type, in order.
template <class T, class Stored>
void ConvertComponents(Stored const* __restrict in, std::size_t count, T* __restrict out)
{
  if constexpr (std::is_same<T, float>::value)
  {
    WidenToFloat(in, count, out);
  }
  else
  {
    for (std::size_t i = 0; i < count; ++i)
    {
      out[i] = FrameComponent<T>(in[i]);
    }
  }
}

// Views 1 to yRes - 1 of an interleaved (in-phase, quadrature) frame into rows of xRes complex
// elements that begin `outRow` components apart, each view reversed when asked.
template <class T, class Stored>
void CopyViews(Stored const* __restrict frame, std::uint32_t xRes, int yRes, bool reverse,
               T* __restrict out, std::ptrdiff_t outRow)
{
  std::size_t const row = 2 * static_cast<std::size_t>(xRes);
  if (!reverse && outRow == static_cast<std::ptrdiff_t>(row))
  {
    // The views follow each other in the result as they are stored: one sweep.
    if (yRes > 1)
    {
      ConvertComponents(frame + row, row * static_cast<std::size_t>(yRes - 1), out);
    }
    return;
  }
  for (int v = 1; v < yRes; ++v)
  {
    Stored const* __restrict in = frame + row * static_cast<std::size_t>(v);
    if (!reverse)
    {
      ConvertComponents(in, row, out);
    }
    else
    {
      for (std::size_t x = 0; x < xRes; ++x)
      {
        std::size_t const from = 2 * (xRes - 1 - x);
        out[2 * x] = FrameComponent<T>(in[from]);
        out[2 * x + 1] = FrameComponent<T>(in[from + 1]);
      }
    }
    out += outRow;
  }
}

// True when the frame's elements can be written row by row through its data pointer: the
// readout point varies fastest, and the views follow each other without overlapping.
template <class T>
bool WritableInPlace(blitz::Array<std::complex<T>, 2> const& frame)
{
  return frame.stride(0) == 1 &&
         (frame.extent(1) <= 1 || frame.stride(1) >= static_cast<std::ptrdiff_t>(frame.extent(0)));
}

// Makes `frame` an array of the frame's extents: kept as it is when it has them, otherwise a
// new column-major array.
template <class T>
void ShapeFrame(blitz::Array<std::complex<T>, 2>& frame, std::uint32_t xRes, int yRes)
{
  int const points = static_cast<int>(xRes);
  if (frame.extent(0) != points || frame.extent(1) != yRes - 1)
  {
    frame.reference(
        blitz::Array<std::complex<T>, 2>(points, yRes - 1, blitz::ColumnMajorArray<2>()));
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

// The file offset of the end of `bytes` bytes at `offset` of the frame data, held at the largest
// count instead of wrapping.
std::uint64_t EndInFile(std::uint64_t headerSize, std::uint64_t offset, std::uint64_t bytes)
{
  std::uint64_t const most = std::numeric_limits<std::uint64_t>::max();
  if (offset > most - headerSize || bytes > most - headerSize - offset)
  {
    return most;
  }
  return headerSize + offset + bytes;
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

void Pfile::CheckFrameFitsTheData() const
{
  std::uint64_t const frameBytes = FrameBytes();
  std::uint64_t const available = reader->DataSize();
  if (yRes > 0 && frameBytes > available)
  {
    throw ReconException(VO_CODE_LOCATION,
                         "Pfile [%s] has bad format: one frame of rdb_hdr_da_yres %d views by "
                         "rdb_hdr_da_xres %u samples of %u bytes takes %s bytes, more than the "
                         "file's %s bytes of frame data.",
                         file.string(), yRes, xRes, sampleSize, std::to_string(frameBytes),
                         std::to_string(available), false);
  }
}

PfileReader& Pfile::AcquisitionReader(std::uint32_t acquisition) const
{
  auto const found = readers.find(acquisition);
  if (found == readers.end())
  {
    throw ReconException(VO_CODE_LOCATION,
                         "Can not read data from acquisition %u, file was not loaded.", acquisition,
                         true);
  }
  return *found->second;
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
  PfileReader const& source = AcquisitionReader(pass);
  std::uint64_t const available = source.DataSize();
  // Checked before anything is allocated for the frame: a frame beyond the file's data is the
  // read that would fall short.
  if (frame < 0 || frameBytes > available || offset > available - frameBytes)
  {
    throw ReconException(VO_CODE_LOCATION,
                         "Error reading data from acquisition %u. [%s]: the frame ends at byte %u, "
                         "the file holds %u bytes.",
                         pass, source.File().string(),
                         EndInFile(source.HeaderSize(), offset, frameBytes), source.FileSize(),
                         true);
  }
  return offset;
}

void Pfile::ReadPiece(std::uint64_t offset, std::uint64_t bytes, void* buffer,
                      std::uint32_t acquisition, char const* piece) const
{
  PfileReader& source = AcquisitionReader(acquisition);
  PfileReader::ReadFailure failure;
  if (source.ReadData(offset, buffer, bytes, failure))
  {
    return;
  }
  if (failure.error != 0)
  {
    throw ReconException(VO_CODE_LOCATION, "Error reading data from acquisition %u. [%s]: %s",
                         acquisition, source.File().string(),
                         std::generic_category().message(failure.error), true);
  }
  throw ReconException(VO_CODE_LOCATION,
                       "Error reading data from acquisition %u. [%s]: the %s ends at byte %u, the "
                       "file holds %u bytes.",
                       acquisition, source.File().string(), std::string(piece),
                       EndInFile(source.HeaderSize(), offset, bytes), failure.fileSize, true);
}

template <class T>
void Pfile::ReadKSpace(std::uint32_t pass, int slice, int echo, int channel,
                       blitz::Array<std::complex<T>, 2>& frame) const
{
  CheckFrameExtents();
  std::uint64_t const frameBytes = FrameBytes();
  std::uint64_t const offset = CheckedFrameOffset(pass, slice, echo, channel);
  bool const reverse = (echo % 2 == 0) ? flipEvenEchoes : flipOddEchoes;

  ShapeFrame(frame, xRes, yRes);
  std::vector<unsigned char>& buffer = FrameBuffer(static_cast<std::size_t>(frameBytes));
  ReadPiece(offset, frameBytes, buffer.data(), pass, "frame");
  blitz::Array<std::complex<T>, 2> converted;
  if (WritableInPlace(frame))
  {
    converted.reference(frame);
  }
  else
  {
    // Converted beside it, with its bases, and assigned element by element.
    converted.reference(blitz::Array<std::complex<T>, 2>(frame.lbound(), frame.extent(),
                                                         blitz::ColumnMajorArray<2>()));
  }
  T* const out = reinterpret_cast<T*>(converted.data());
  std::ptrdiff_t const outRow = 2 * static_cast<std::ptrdiff_t>(converted.stride(1));
  if (sampleType == VoRecon::DataSampleType::Sample32)
  {
    CopyViews(reinterpret_cast<std::int32_t const*>(buffer.data()), xRes, yRes, reverse, out,
              outRow);
  }
  else
  {
    CopyViews(reinterpret_cast<std::int16_t const*>(buffer.data()), xRes, yRes, reverse, out,
              outRow);
  }
  if (converted.data() != frame.data())
  {
    frame = converted;
  }
}

template <class T>
blitz::Array<std::complex<T>, 2> Pfile::ReadKSpace(std::uint32_t pass, int slice, int echo,
                                                   int channel) const
{
  blitz::Array<std::complex<T>, 2> result;
  ReadKSpace<T>(pass, slice, echo, channel, result);
  return result;
}

template <class T>
void Pfile::ReadFrame(std::uint32_t pass, int slice, int echo, int channel,
                      blitz::Array<std::complex<T>, 2>& frame) const
{
  if (!volumeCompression)
  {
    ReadKSpace<T>(pass, slice, echo, channel, frame);
    return;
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
    blitz::Array<std::complex<float>, 2> plane =
        channels(blitz::Range::all(), blitz::Range::all(), c);
    ReadKSpace<float>(pass, slice, echo, c, plane);
  }
  blitz::Array<std::complex<float>, 3> const compressed =
      VoRecon::CompressionMatrix::Compress(channels, volumeCompressionMatrix);
  ShapeFrame(frame, xRes, yRes);
  int const firstPoint = frame.lbound(0);
  int const firstView = frame.lbound(1);
  for (int v = 0; v < yRes - 1; ++v)
  {
    for (int x = 0; x < static_cast<int>(xRes); ++x)
    {
      std::complex<float> const value = compressed(x, v, 0);
      frame(firstPoint + x, firstView + v) =
          std::complex<T>(FromCompressed<T>(value.real()), FromCompressed<T>(value.imag()));
    }
  }
}

template <class T>
void Pfile::KSpaceData(int slice, int echo, int channel, int phase,
                       blitz::Array<std::complex<T>, 2>& frame) const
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
    passArgument = HeaderValue<std::uint32_t>(
        *downloadData, static_cast<long long>(phase) * passesPerPhase + entry.pass,
        "the pass of a phase (phase x passes per phase + pass)");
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
  ReadFrame<T>(passArgument, sliceArgument, echo, channel, frame);
}

template <class T>
blitz::Array<std::complex<T>, 2> Pfile::KSpaceData(int slice, int echo, int channel,
                                                   int phase) const
{
  blitz::Array<std::complex<T>, 2> result;
  KSpaceData<T>(slice, echo, channel, phase, result);
  return result;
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
  blitz::Array<std::complex<T>, 2> result;
  ReadFrame<T>(PassNumber(pass), slice, echo, channel, result);
  return result;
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
    blitz::Array<std::complex<float>, 2> plane =
        frames(blitz::Range::all(), blitz::Range::all(), c);
    KSpaceData<float>(slice, echo, c, 0, plane);
  }
  return frames;
}

template <class T>
blitz::Array<std::complex<T>, 1> Pfile::ViewData(int view, int channel, int acquisition) const
{
  if (channel < 0 || channel >= uncompressedChannelCount || view < 0 ||
      view >= HeaderValue<int>(*downloadData, viewsPerChannel,
                               "the views per channel (rdb_hdr_raw_pass_size / channels / "
                               "rdb_hdr_da_xres / sample size)") ||
      acquisition < 0 || acquisition >= passCount)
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
  ReadPiece(offset, viewSize, buffer.data(), static_cast<std::uint32_t>(acquisition), "view");
  T* out = reinterpret_cast<T*>(result.data());
  std::size_t const components = 2 * static_cast<std::size_t>(xRes);
  if (sampleType == VoRecon::DataSampleType::Sample32)
  {
    std::int32_t const* in = reinterpret_cast<std::int32_t const*>(buffer.data());
    for (std::size_t i = 0; i < components; ++i)
      out[i] = FrameComponent<T>(in[i]);
  }
  else
  {
    std::int16_t const* in = reinterpret_cast<std::int16_t const*>(buffer.data());
    for (std::size_t i = 0; i < components; ++i)
      out[i] = FrameComponent<T>(in[i]);
  }
  return result;
}

#define VO_PFILE_FRAME_INSTANCES(T)                                                                \
  template blitz::Array<std::complex<T>, 2> Pfile::ReadKSpace<T>(std::uint32_t, int, int, int)     \
      const;                                                                                       \
  template blitz::Array<std::complex<T>, 2> Pfile::KSpaceData<T>(int, int, int, int) const;        \
  template void Pfile::KSpaceData<T>(int, int, int, int, blitz::Array<std::complex<T>, 2>&) const; \
  template blitz::Array<std::complex<T>, 2> Pfile::KSpaceData<T>(std::pair<int, int> const&, int,  \
                                                                 int) const;                       \
  template blitz::Array<std::complex<T>, 1> Pfile::ViewData<T>(int, int, int) const;

VO_PFILE_FRAME_INSTANCES(short)
VO_PFILE_FRAME_INSTANCES(int)
VO_PFILE_FRAME_INSTANCES(float)
VO_PFILE_FRAME_INSTANCES(double)
#undef VO_PFILE_FRAME_INSTANCES

}  // namespace Legacy
}  // namespace VoRecon
