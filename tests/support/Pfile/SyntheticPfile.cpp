// The synthetic Pfile writer: the header through the field map, older revisions by byte moves
// from the current layout, and frames in the order the frame reader reads them.

#include "support/Pfile/SyntheticPfile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "Legacy/CttEntryOldLayouts.h"
#include "System/Utilities/FieldMap.h"

namespace VoTest
{

namespace
{

// Byte moves from the current (27.0) header into an older one: target and source offsets
// from the start of each header.
struct Move
{
  // Offset in the target added to the target base passed to Apply; with base 0, as for the header
  // record, it counts from the start of the older header.
  unsigned long target;
  unsigned long source;
  // Length of the range; Apply copies it byte for byte, so a move changes where fields lie but
  // never their width or byte order.
  unsigned long bytes;
};

// Section offsets of the current layout.
constexpr unsigned long CurrentPerPass = 4096;
// HeaderBytes reads these as source offsets. CurrentTable below lists the same values at indices
// 3, 4, 6, 10, 7, 8, 9, 11 and 12, so a change here must be made there too.
constexpr unsigned long CurrentDataAcqTable = 36864;
constexpr unsigned long CurrentNexTables = 184320;
constexpr unsigned long CurrentTools = 188424;
constexpr unsigned long CurrentPrescan = 190472;
constexpr unsigned long CurrentExam = 193660;
constexpr unsigned long CurrentSeries = 195620;
constexpr unsigned long CurrentImage = 198180;
constexpr unsigned long CurrentGradient = 200628;
constexpr unsigned long CurrentCtt = 214260;

// The layout of one older revision: its size, its section-offset table and where that table
// lies, and where each section of the current layout goes.
struct OlderLayout
{
  // Matched by exact float equality in HeaderBytes and copied as the first four bytes of the older
  // header.
  float revision;
  // Total byte count of the older header; in every entry it equals table[0].
  unsigned long size;
  // Byte offset where WriteTable puts the table: 4 in every entry but 24.0, which keeps it at
  // 1468.
  unsigned long tablePosition;
  // Written raw as int32 values: 13 entries for 26.002 to 25.002 and 11 for 24.0.
  std::vector<std::int32_t> table;
  // Applied with both bases 0; the 24.0 entry scatters the current record into seven ranges, while
  // the later revisions keep one range that starts at byte 80.
  std::vector<Move> record;  // header-record ranges
  unsigned long dataAcqTable;
  // HeaderBytes copies only the leading sliceEntryBytes of each 72-byte current entry, so the
  // 48-byte form keeps the first 48 bytes.
  unsigned long sliceEntryBytes;  // 72, or 48 without the scale and shift fields
  unsigned long nexTables;
  unsigned long tools;
  unsigned long prescan;
  // 1500 selects the OlderPrescan moves; any other value copies that many leading bytes in one
  // block.
  unsigned long prescanBytes;  // 3188, 2524 (current bytes 0 to 2475), or 1500
  unsigned long exam;
  unsigned long series;  // older arrangement unless the revision is 26.002
  unsigned long image;
  unsigned long gradient;  // 512 diffusion rows, then the hoec bases
  // Zero for 24.0, whose coil entries WriteOlderCoilEntries places at byte 1696 of the header
  // record instead.
  unsigned long ctt;       // current entries in 26.002; left zero before
};

// The series and image records before 26.002, as moves within the record.
std::vector<Move> const OlderSeries = {
    {0, 0, 736}, {808, 808, 34}, {844, 842, 60}, {960, 960, 135}, {1095, 1145, 1244}};
// Matches OlderSeries except that the first range is 700 bytes instead of 736; used only for
// 25.004.
std::vector<Move> const OlderSeries25004 = {
    {0, 0, 700}, {808, 808, 34}, {844, 842, 60}, {960, 960, 135}, {1095, 1145, 1244}};
// Current image bytes 1288 to 1311 move down by four to 1284, and the range from 1368 stays in
// place; bytes no move covers stay zero.
std::vector<Move> const OlderImage = {{0, 0, 1284}, {1284, 1288, 24}, {1368, 1368, 1080}};
// The 25.004 form moves 4 bytes instead of 24 from current byte 1288.
std::vector<Move> const OlderImage25004 = {{0, 0, 1284}, {1284, 1288, 4}, {1368, 1368, 1080}};
// The 1500-byte prescan header of 25.002 and older.
std::vector<Move> const OlderPrescan = {{0, 0, 844}, {844, 1356, 512}, {1356, 2380, 96}};
// The series moves copy 808 to 841 and shift 842 onward to 844, leaving bytes 842 and 843 empty;
// HeaderBytes writes the series number there as a 16-bit value.
constexpr unsigned long SeriesNumberInOlderSeries = 842;

// Built once, on first call, as a function-local static; HeaderBytes searches it linearly for an
// exact revision match, newest first.
std::vector<OlderLayout> const& OlderLayouts()
{
  static std::vector<OlderLayout> const layouts = {
      {26.002f,
       213684,
       4,
       {213684, 4096, 20480, 36864, 184320, 186372, 188424, 193660, 195620, 198180, 190472, 200628,
        208116},
       {{80, 80, 4016}},
       36864,
       72,
       184320,
       188424,
       190472,
       3188,
       193660,
       195620,
       198180,
       200628,
       208116},
      {25.004f,
       216348,
       4,
       {216348, 4096, 20480, 36864, 184320, 186372, 188424, 192996, 194956, 197516, 190472, 199964,
        207452},
       {{80, 80, 2324}},
       36864,
       72,
       184320,
       188424,
       190472,
       2476,
       192996,
       194956,
       197516,
       199964,
       207452},
      {25.003f,
       167196,
       4,
       {167196, 4096, 20480, 36864, 135168, 137220, 139272, 143844, 145804, 148364, 141320, 150812,
        158300},
       {{80, 80, 2320}},
       36864,
       48,
       135168,
       139272,
       141320,
       2476,
       143844,
       145804,
       148364,
       150812,
       158300},
      {25.002f,
       166172,
       4,
       {166172, 4096, 20480, 36864, 135168, 137220, 139272, 142820, 144780, 147340, 141320, 149788,
        157276},
       {{80, 80, 2308}},
       36864,
       48,
       135168,
       139272,
       141320,
       1500,
       142820,
       144780,
       147340,
       149788,
       157276},
      {24.0f,
       157276,
       1468,
       {157276, 4096, 20480, 36864, 135168, 137220, 139272, 142820, 144780, 147340, 141320},
       {{4, 80, 112},
        {128, 192, 600},
        {856, 792, 612},
        {1516, 1404, 132},
        {1656, 1536, 40},
        {2640, 1576, 796},
        {3440, 2372, 16}},
       36864,
       48,
       135168,
       139272,
       141320,
       1500,
       142820,
       144780,
       147340,
       149788,
       0},
  };
  return layouts;
}

// The current layout's section-offset table, written at record byte 4.
std::vector<std::int32_t> const CurrentTable = {219828, 4096,   20480,  36864,  184320,
                                                186372, 188424, 193660, 195620, 198180,
                                                190472, 200628, 214260};

// Copies the entries as native int32 values with no bounds check; the caller keeps position + 4 ×
// size within the header.
void WriteTable(unsigned char* header, unsigned long position,
                std::vector<std::int32_t> const& table)
{
  std::memcpy(header + position, table.data(), table.size() * sizeof(std::int32_t));
}

// Moves run in list order, each from sourceBase + source to targetBase + target; if two target
// ranges overlap, the later move wins.
void Apply(unsigned char* target, unsigned char const* source, std::vector<Move> const& moves,
           unsigned long targetBase, unsigned long sourceBase)
{
  for (Move const& move : moves)
  {
    std::memcpy(target + targetBase + move.target, source + sourceBase + move.source, move.bytes);
  }
}

// Keeps the low 16 or 32 bits and reads them as signed two's complement, so with 16 bits 40000
// becomes -25536 and 65537 becomes 1.
std::int32_t Narrow(std::int64_t value, int bits)
{
  if (bits == 16)
  {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(value & 0xffff));
  }
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(value & 0xffffffff));
}

}  // namespace

// myHeader is sized to the whole _POOL_HEADER and zero-filled, so every field not set here reads
// 0; myLayout is already set when the body calls PassBytes.
SyntheticPfile::SyntheticPfile(PfileLayout const& layout)
    : myLayout(layout), myHeader(sizeof(_POOL_HEADER), 0), mySamples(), myFrames(), myFileNumbers()
{
  if (layout.sampleBits != 16 && layout.sampleBits != 32)
  {
    throw std::runtime_error("Synthetic Pfile: samples are 16 or 32 bits wide.");
  }
  _POOL_HEADER& header = Header();
  _RDB_HEADER_REC& record = header.rdb_hdr_rec;
  record.rdb_hdr_rdbm_rev = 27.0f;
  // The section-offset table goes in as raw bytes at header byte 4, not through a named field.
  WriteTable(myHeader.data(), 4, CurrentTable);
  record.rdb_hdr_run_int = layout.runNumber;
  std::memcpy(record.rdb_hdr_scan_date, "01/02/2024", sizeof(record.rdb_hdr_scan_date));
  record.rdb_hdr_npasses = static_cast<short>(layout.acquisitions);
  // One data-acquisition entry per slice of every pass, e.g. 1 acquisition × 2 slices = 2 with the
  // defaults; the loop below fills exactly these.
  record.rdb_hdr_nslices = static_cast<unsigned short>(layout.acquisitions * layout.slicesPerPass);
  record.rdb_hdr_nechoes = static_cast<short>(layout.echoes);
  record.rdb_hdr_reps = 1;
  record.rdb_hdr_nphases = 1;
  // Bytes per component: 2 for 16-bit and 4 for 32-bit samples.
  record.rdb_hdr_point_size = static_cast<short>(layout.sampleBits / 8);
  record.rdb_hdr_da_xres = static_cast<unsigned short>(layout.xRes);
  record.rdb_hdr_da_yres = static_cast<short>(layout.yRes);
  // yRes counts the baseline view, so the defaults yRes 3 give nframes 2.
  record.rdb_hdr_nframes = static_cast<short>(layout.yRes - 1);
  record.rdb_hdr_raw_pass_size = PassBytes();
  record.rdb_hdr_dab[0].start_rcv = 0;
  // Receivers 0 to channels - 1 on the first DAB entry.
  record.rdb_hdr_dab[0].stop_rcv = static_cast<short>(layout.channels - 1);
  if (layout.oneFile)
  {
    // The oneFile case only sets this bit; Write decides how the acquisitions go into files.
    record.rdb_hdr_data_collect_type1 |= 0x1000;
  }
  for (int a = 0; a < layout.acquisitions; ++a)
  {
    for (int s = 0; s < layout.slicesPerPass; ++s)
    {
      // Pass-major entry index: with 2 slices per pass, acquisition 1 slot 0 is entry 2.
      int const i = a * layout.slicesPerPass + s;
      _RDB_SLICE_INFO_ENTRY& entry = header.rdb_hdr_data_acq_tab[i];
      entry.pass_number = static_cast<short>(a);
      entry.slice_in_pass = static_cast<short>(s + 1);
      // Each entry lies 5 units above the previous one, and all share a square of side 240 centred
      // on the z axis.
      float const z = 5.0f * static_cast<float>(i);
      float const corners[3][3] = {
          {-120.0f, 120.0f, z}, {120.0f, 120.0f, z}, {-120.0f, -120.0f, z}};
      std::memcpy(entry.gw_point1, corners[0], sizeof(entry.gw_point1));
      std::memcpy(entry.gw_point2, corners[1], sizeof(entry.gw_point2));
      std::memcpy(entry.gw_point3, corners[2], sizeof(entry.gw_point3));
      entry.fov_freq_scale = 1.0f;
      entry.fov_phase_scale = 1.0f;
      entry.slthick_scale = 1.0f;
    }
  }
  header.rdb_hdr_exam.ex_no = 4711;
  header.rdb_hdr_series.se_no = 3;
  // strncpy pads the rest of each field with NULs when the text is shorter than the field.
  std::strncpy(header.rdb_hdr_series.se_desc, "SYNTHETIC", sizeof(header.rdb_hdr_series.se_desc));
  std::strncpy(header.rdb_hdr_exam.patnameff, "PATIENT^NAME",
               sizeof(header.rdb_hdr_exam.patnameff));
  std::strncpy(header.rdb_hdr_exam.patidff, "PID-0815", sizeof(header.rdb_hdr_exam.patidff));
}

_POOL_HEADER& SyntheticPfile::Header()
{
  // The references stay valid as long as myHeader is not resized; HeaderBytes and Write copy these
  // same bytes.
  return *reinterpret_cast<_POOL_HEADER*>(myHeader.data());
}

_POOL_HEADER const& SyntheticPfile::Header() const
{
  return *reinterpret_cast<_POOL_HEADER const*>(myHeader.data());
}

// Builds a field map over the live header on each call, updates the named field from text, and
// reads it back to check that it holds the value.
SyntheticPfile& SyntheticPfile::Set(std::string const& field, double value)
{
  VoSystem::StructMap map("header");
  VoSystem::AddCustomStructEntry<_POOL_HEADER>(map, Header());
  VoSystem::StructEntry& entry = map.Find(field);
  char text[64];
  // Integral values are printed with %lld, so 1.5e9 goes in as "1500000000" rather than in
  // exponent form; the 1e18 bound keeps the cast within long long.
  if (value == std::floor(value) && std::fabs(value) < 1e18)
  {
    std::snprintf(text, sizeof(text), "%lld", static_cast<long long>(value));
  }
  else
  {
    std::snprintf(text, sizeof(text), "%.9g", value);
  }
  entry.Update(text);
  double const stored = entry.AsNumeric();
  // The read-back must match to a relative 1e-6 (absolute below magnitude 1); a field that rounds,
  // truncates or overflows the value fails this and throws.
  if (std::fabs(stored - value) > 1e-6 * std::max(1.0, std::fabs(value)))
  {
    throw std::runtime_error("Synthetic Pfile: " + field + " does not take " + text + ".");
  }
  return *this;
}

SyntheticPfile& SyntheticPfile::Samples(SampleFunction const& samples)
{
  mySamples = samples;
  return *this;
}

// When set, WritePass takes every frame from this function and ignores the sample function.
SyntheticPfile& SyntheticPfile::Frames(FrameFunction const& frames)
{
  myFrames = frames;
  return *this;
}

// Files beyond the end of this list fall back to the default number computed in Write.
SyntheticPfile& SyntheticPfile::FileNumbers(std::vector<std::uint32_t> const& numbers)
{
  myFileNumbers = numbers;
  return *this;
}

std::complex<std::int64_t> SyntheticPfile::DefaultSample(PfileLayout const& layout,
                                                         SamplePosition const& p)
{
  // Row-major index with the point fastest. Defaults (xRes 4, yRes 3, 1 echo, 2 slices, 1
  // channel): slot 1, view 2, point 3 gives ((1 × 1 + 0) × 3 + 2) × 4 + 3 = 23.
  std::int64_t const index =
      ((((std::int64_t(p.acquisition) * layout.channels + p.channel) * layout.slicesPerPass +
         p.slot) *
            layout.echoes +
        p.echo) *
           layout.yRes +
       p.view) *
          layout.xRes +
      p.point;
  if (layout.sampleBits == 16)
  {
    // Real parts run from 1 to 30000 and imaginary parts from -2 to -30002, within int16; index 23
    // gives {24, -25}.
    return {index % 30000 + 1, -(index % 30001) - 2};
  }
  // Index 0 already gives 65537 and -98304, which do not fit in 16 bits; index 23 gives {1675560,
  // -2168327}. Large indices wrap when narrowed.
  return {index * 70001 + 65537, -index * 90001 - 98304};
}

// Answers from the sample function or DefaultSample only; it never consults the frame function.
std::complex<std::int32_t> SyntheticPfile::Stored(SamplePosition const& position) const
{
  std::complex<std::int64_t> const value =
      mySamples ? mySamples(position) : DefaultSample(myLayout, position);
  return {Narrow(value.real(), myLayout.sampleBits), Narrow(value.imag(), myLayout.sampleBits)};
}

std::uint64_t SyntheticPfile::FrameBytes() const
{
  // sampleBits / 4 is the byte count of one complex sample (two components); defaults: 3 × 4 × 4 =
  // 48 bytes.
  return std::uint64_t(myLayout.yRes) * myLayout.xRes * (myLayout.sampleBits / 4);
}

std::uint64_t SyntheticPfile::PassBytes() const
{
  // One pass block holds a frame for every channel, slice and echo; defaults: 48 × 1 × 2 × 1 = 96
  // bytes.
  return FrameBytes() * myLayout.channels * myLayout.slicesPerPass * myLayout.echoes;
}

// The coil entries of an older layout: one configuration holding the scan's channels,
// channel c on receiver 0 (the layouts before 26.0 keep them in their own form).
static void WriteOlderCoilEntries(unsigned char* target, OlderLayout const& layout, int channels)
{
  using VoRecon::Legacy::Details::CTTEntry_Rev_24_0;
  using VoRecon::Legacy::Details::CTTEntry_Rev_25_001;
  if (layout.revision == 24.0f)
  {
    // Physical channel numbers 1 to 32 in the header record; the list ends at -1.
    CTTEntry_Rev_24_0 entries[4];
    std::memset(static_cast<void*>(entries), 0, sizeof(entries));
    for (int e = 0; e < 4; ++e)
    {
      // Every entry starts with -1 in its first slot, so the three unused entries read as empty
      // lists.
      entries[e].physicalChannels[0] = -1;
    }
    int const listed = channels < 32 ? channels : 32;
    for (int c = 0; c < listed; ++c)
    {
      entries[0].physicalChannels[c] = static_cast<short>(c + 1);
    }
    // With 32 or more channels the 32 numbers fill the list and no -1 is written after them.
    if (listed < 32)
    {
      entries[0].physicalChannels[listed] = -1;
    }
    // Fixed offset 1696 in the older header, because layout.ctt is zero for 24.0.
    std::memcpy(target + 1696, entries, sizeof(entries));
    return;
  }
  CTTEntry_Rev_25_001 entries[4];
  std::memset(static_cast<void*>(entries), 0, sizeof(entries));
  for (CTTEntry_Rev_25_001& entry : entries)
  {
    for (auto& slot : entry.channelTranslationMap)
    {
      // Every slot of every entry starts as unused (all ones); only the first entry's first
      // channels slots are then filled.
      slot.receiverID = 0xFFFFFFFFu;
      slot.receiverChannel = 0xFFFFFFFFu;
    }
  }
  int const listed = channels < 256 ? channels : 256;
  for (int c = 0; c < listed; ++c)
  {
    entries[0].channelTranslationMap[c].receiverID = 0;
    entries[0].channelTranslationMap[c].receiverChannel = static_cast<unsigned>(c);
  }
  entries[0].numChannels = static_cast<unsigned>(listed);
  // These four entries are written over whatever the header had at layout.ctt.
  std::memcpy(target + layout.ctt, entries, sizeof(entries));
}

std::vector<unsigned char> SyntheticPfile::HeaderBytes(float revision) const
{
  if (revision == 27.0f)
  {
    // The current layout needs no moves; the caller gets a copy of the header bytes.
    return myHeader;
  }
  for (OlderLayout const& layout : OlderLayouts())
  {
    if (layout.revision != revision)
    {
      continue;
    }
    // Starts from zeros, so every older byte that no step below covers stays zero.
    std::vector<unsigned char> bytes(layout.size, 0);
    unsigned char* target = bytes.data();
    unsigned char const* source = myHeader.data();
    std::memcpy(target, &layout.revision, sizeof(float));
    Apply(target, source, layout.record, 0, 0);
    // Written after the record moves, over any bytes they placed at the table position.
    WriteTable(target, layout.tablePosition, layout.table);
    // The 32768-byte per-pass block lies at 4096 in every revision, ending at 36864 where the
    // data-acquisition table begins.
    std::memcpy(target + 4096, source + CurrentPerPass, 32768);
    for (unsigned long k = 0; k < 2048; ++k)
    {
      // With 48-byte entries, entry 1 lands at 36864 + 48 but comes from 36864 + 72, dropping the
      // last 24 bytes of each entry.
      std::memcpy(target + layout.dataAcqTable + layout.sliceEntryBytes * k,
                  source + CurrentDataAcqTable + 72 * k, layout.sliceEntryBytes);
    }
    // Two nex tables of 2052 bytes each.
    std::memcpy(target + layout.nexTables, source + CurrentNexTables, 2 * 2052);
    std::memcpy(target + layout.tools, source + CurrentTools, 2048);
    if (layout.prescanBytes == 1500)
    {
      Apply(target, source, OlderPrescan, layout.prescan, CurrentPrescan);
    }
    else
    {
      std::memcpy(target + layout.prescan, source + CurrentPrescan, layout.prescanBytes);
    }
    std::memcpy(target + layout.exam, source + CurrentExam, 1960);
    // Only 26.002 keeps the current series, image and coil-entry records whole.
    if (revision == 26.002f)
    {
      std::memcpy(target + layout.series, source + CurrentSeries, 2560);
      std::memcpy(target + layout.image, source + CurrentImage, 2448);
      std::memcpy(target + layout.ctt, source + CurrentCtt, 5568);
    }
    else
    {
      bool const side = revision == 25.004f;
      Apply(target, source, side ? OlderSeries25004 : OlderSeries, layout.series, CurrentSeries);
      std::int16_t const series = static_cast<std::int16_t>(Header().rdb_hdr_series.se_no);
      // Fills the two-byte gap the series moves leave at 842 with the current series number.
      std::memcpy(target + layout.series + SeriesNumberInOlderSeries, &series, sizeof(series));
      Apply(target, source, side ? OlderImage25004 : OlderImage, layout.image, CurrentImage);
    }
    // The older gradient section takes the first 6144 current bytes, then 1344 bytes read from
    // current offset 12288, skipping the 6144 bytes between.
    std::memcpy(target + layout.gradient, source + CurrentGradient, 6144);
    std::memcpy(target + layout.gradient + 6144, source + CurrentGradient + 12288, 1344);
    if (revision != 26.002f)
    {
      // 26.002 already has the current coil entries copied above.
      WriteOlderCoilEntries(target, layout, myLayout.channels);
    }
    return bytes;
  }
  // An unknown revision throws; std::to_string prints the float with six decimals, e.g.
  // "23.000000".
  throw std::runtime_error("Synthetic Pfile: no layout for revision " + std::to_string(revision));
}

void SyntheticPfile::WritePass(std::ostream& out, int acquisition) const
{
  PfileLayout const& l = myLayout;
  int const width = l.sampleBits / 8;
  std::vector<char> frame(FrameBytes());
  // Sized only when a frame function is set; otherwise empty, and samples come from Stored.
  std::vector<std::complex<std::int64_t>> samples(myFrames ? std::size_t(l.yRes) * l.xRes : 0);
  // Channel, then slice, then echo: the frames in the order of their numbers
  // echo + echoes x (slice + slicesPerPass x channel).
  for (int c = 0; c < l.channels; ++c)
  {
    for (int s = 0; s < l.slicesPerPass; ++s)
    {
      for (int e = 0; e < l.echoes; ++e)
      {
        // The frame buffer is reused and rewritten from its start for every frame.
        char* at = frame.data();
        if (myFrames)
        {
          // Called once per frame, in the channel, slice, echo order of the loops.
          myFrames(acquisition, c, s, e, samples);
        }
        for (int v = 0; v < l.yRes; ++v)
        {
          for (std::uint32_t x = 0; x < l.xRes; ++x)
          {
            std::complex<std::int32_t> const value =
                myFrames ? std::complex<std::int32_t>(
                               Narrow(samples[std::size_t(v) * l.xRes + x].real(), l.sampleBits),
                               Narrow(samples[std::size_t(v) * l.xRes + x].imag(), l.sampleBits))
                         : Stored({acquisition, c, s, e, v, static_cast<int>(x)});
            // The values are already narrowed, so the casts to int16 lose nothing.
            if (width == 2)
            {
              std::int16_t const pair[2] = {static_cast<std::int16_t>(value.real()),
                                            static_cast<std::int16_t>(value.imag())};
              std::memcpy(at, pair, sizeof(pair));
            }
            else
            {
              std::int32_t const pair[2] = {value.real(), value.imag()};
              std::memcpy(at, pair, sizeof(pair));
            }
            // Advances 4 bytes for 16-bit and 8 bytes for 32-bit samples, one (in-phase,
            // quadrature) pair.
            at += 2 * width;
          }
        }
        // Stream errors are not checked here; Write checks the stream after closing it.
        out.write(frame.data(), static_cast<std::streamsize>(frame.size()));
      }
    }
  }
}

std::vector<boost::filesystem::path> SyntheticPfile::Write(boost::filesystem::path const& directory,
                                                           float revision) const
{
  // Built before any file is opened, so an unknown revision throws without creating files.
  std::vector<unsigned char> const header = HeaderBytes(revision);
  int const files = myLayout.oneFile ? 1 : myLayout.acquisitions;
  std::vector<boost::filesystem::path> paths;
  for (int f = 0; f < files; ++f)
  {
    // Defaults with runNumber 100 and 2 slices per pass give P00100.7, P00102.7 and P00104.7 for
    // three acquisitions.
    std::uint32_t const number =
        f < static_cast<int>(myFileNumbers.size())
            ? myFileNumbers[static_cast<std::size_t>(f)]
            : static_cast<std::uint32_t>(myLayout.runNumber + f * myLayout.slicesPerPass);
    char name[32];
    // %05u pads to at least five digits; longer numbers widen the name.
    std::snprintf(name, sizeof(name), "P%05u.7", number);
    boost::filesystem::path const path = directory / name;
    std::ofstream out(path.string(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<char const*>(header.data()),
              static_cast<std::streamsize>(header.size()));
    int const first = myLayout.oneFile ? 0 : f;
    // In one file, all acquisitions follow the header in order; otherwise file f holds only
    // acquisition f.
    int const last = myLayout.oneFile ? myLayout.acquisitions : f + 1;
    for (int a = first; a < last; ++a)
    {
      WritePass(out, a);
    }
    out.close();
    // Checked after close, so an open failure, a failed write or a failed flush all throw.
    if (!out)
    {
      throw std::runtime_error("Synthetic Pfile: cannot write " + path.string());
    }
    paths.push_back(path);
  }
  return paths;
}

}  // namespace VoTest
