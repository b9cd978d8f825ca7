// The EPI diffusion group: directions, b-values, T2 images per location, NEX counts, synthetic
// b-values, the derived image kinds, and whether the phase-encoding direction is negated. It
// runs for every EPI scan: the header's tables are bounded by their sizes, refused for a
// diffusion scan (which reads them) and cut to size with a trace for any other scan.

#include <algorithm>
#include <vector>

#include "Epi/RvControlSource.h"
#include "Legacy/ControlSourceRows.h"

namespace VoRecon
{
namespace Epi
{

namespace
{
using VoRecon::Legacy::ControlRows::Bit;
using VoRecon::Legacy::ControlRows::Do;
using VoRecon::Legacy::ControlRows::Table;
using VoRecon::Legacy::ControlRows::TraceOf;
using VoRecon::Legacy::ControlRows::Walk;
}  // namespace
// Not the scan class of the framework.
using VoRecon::Legacy::ControlRows::Scan;

namespace
{

bool Diffusion(_RDB_HEADER_REC const& h)
{
  return Bit(h.rdb_hdr_data_collect_type1, 21);
}

int IntegratedReference(Scan const& scan)
{
  return scan.control.ValueStrict<bool>("IntegratedReferenceScan") ? 1 : 0;
}

// How many entries of a header table of `size` entries a count of `field` may address.
int TableCount(Scan const& scan, char const* field, int count, int size)
{
  if (count >= 0 && count <= size)
  {
    return count;
  }
  if (Diffusion(scan.header))
  {
    throw ReconException(VO_CODE_LOCATION,
                         "%s is %d: the header's table of a diffusion scan holds 0 to %d values.",
                         std::string(field), count, size, false);
  }
  int const used = std::min(std::max(count, 0), size);
  TraceOf(scan).Trace(VoSystem::TraceLevel::Info, VO_CODE_LOCATION,
                      "%s is %d, outside the header's table of %d values: %d values used.",
                      std::string(field), count, size, used);
  return used;
}

template <class T, class Field, std::size_t Size>
std::vector<T> Leading(Field const (&table)[Size], int count)
{
  return std::vector<T>(table, table + count);
}

std::vector<int> NexTable(Scan const& scan)
{
  _RDB_HEADER_REC const& h = scan.header;
  return Leading<int>(h.rdb_hdr_difnextab,
                      TableCount(scan, "rdb_hdr_numbvals", h.rdb_hdr_numbvals, 100));
}

std::vector<float> BValues(Scan const& scan)
{
  _RDB_HEADER_REC const& h = scan.header;
  return Leading<float>(h.rdb_hdr_bvalstab,
                        TableCount(scan, "rdb_hdr_numbvals", h.rdb_hdr_numbvals, 100));
}

std::vector<float> SyntheticBValues(Scan const& scan)
{
  _RDB_HEADER_REC const& h = scan.header;
  return Leading<float>(h.rdb_hdr_synbvalstab,
                        TableCount(scan, "rdb_hdr_numsynbvals", h.rdb_hdr_numsynbvals, 10));
}

int AcquisitionsPerRepetition(_RDB_HEADER_REC const& h)
{
  if (h.rdb_hdr_reps == 0)
  {
    throw ReconException(VO_CODE_LOCATION,
                         "rdb_hdr_reps is 0: the acquisitions per repetition (rdb_hdr_npasses "
                         "%d / rdb_hdr_reps) cannot be counted.",
                         static_cast<int>(h.rdb_hdr_npasses), false);
  }
  return h.rdb_hdr_npasses / h.rdb_hdr_reps;
}

// The negated phase-encoding direction of echo phase flips, which only single-echo and
// diffusion scans support.
void AddPhaseFlip(Scan const& scan)
{
  bool flip = scan.control.Value<bool>("OddEchoPhaseFlip");
  if (!flip)
  {
    flip = scan.control.Value<bool>("EvenEchoPhaseFlip");
  }
  if (flip)
  {
    if (!Diffusion(scan.header) && scan.control.Value<int>("NumEchoes") > 1)
    {
      throw ReconException(VO_CODE_LOCATION,
                           "Phase flip not supported for multi-echo non diffusion acquisitions.",
                           false);
    }
    TraceOf(scan).Trace(VoSystem::TraceLevel::Info, VO_CODE_LOCATION,
                        "Negated phase encode direction enabled for EPI");
  }
  scan.source.CreateAndAddParam(scan.control, "PhaseFlip", flip);
}

}  // namespace

void RvControlSource::AddDiffusionParams(ProcessingControl& control,
                                         RvDownloadData const& data) const
{
  typedef RvControlSource::NexType NexType;
  static Table const rows = {
      VO_CONTROL_PARAM(bool, "IsDiffusionEpi", Diffusion(h)),
      VO_CONTROL_PARAM(int, "NumDiffusionDirections", h.rdb_hdr_numdifdirs),
      VO_CONTROL_PARAM(int, "NumBValues", h.rdb_hdr_numbvals),
      // The repetitions without diffusion weighting: all but one per direction and b-value
      // and the integrated reference.
      VO_CONTROL_PARAM(
          int, "NumT2ImagesPerLocation",
          h.rdb_hdr_reps - h.rdb_hdr_numdifdirs * h.rdb_hdr_numbvals - IntegratedReference(scan)),
      VO_CONTROL_PARAM(int, "DiffusionT2NumberOfNexes", h.rdb_hdr_difnext2),
      VO_CONTROL_PARAM(std::vector<int>, "DiffusionNexTable", NexTable(scan)),
      VO_CONTROL_PARAM(
          NexType, "DiffusionNexType",
          Bit(h.rdb_hdr_data_collect_type1, 25) ? NexType::Complex : NexType::Standard),
      VO_CONTROL_PARAM(float, "ComplexNexFilterParam",
                       h.rdb_hdr_low_pass_nex_filter_width > 0.0f
                           ? 1.0f / h.rdb_hdr_low_pass_nex_filter_width
                           : 0.0f),
      VO_CONTROL_PARAM(int, "NumAcquisitionsPerRepetition", AcquisitionsPerRepetition(h)),
      VO_CONTROL_PARAM(unsigned short, "NumSyntheticBValues", h.rdb_hdr_numsynbvals),
      VO_CONTROL_PARAM(bool, "GenerateSyntheticDiffusionImages", h.rdb_hdr_numsynbvals != 0),
      VO_CONTROL_PARAM(std::vector<float>, "DiffusionBvaluesTable", BValues(scan)),
      VO_CONTROL_PARAM(std::vector<float>, "DiffusionSyntheticBvaluesTable",
                       SyntheticBValues(scan)),
      VO_CONTROL_PARAM(bool, "GenerateDiffusionTraceImages",
                       static_cast<unsigned short>(h.rdb_hdr_dp_type) == 1 ||
                           static_cast<unsigned short>(h.rdb_hdr_dp_type) == 3),
      VO_CONTROL_PARAM(bool, "GenerateDiffusionDirectionImages",
                       static_cast<unsigned short>(h.rdb_hdr_dp_type) == 0 ||
                           static_cast<unsigned short>(h.rdb_hdr_dp_type) == 3),
      Do(AddPhaseFlip),
  };
  Walk(rows, Scan(*this, control, data));
}

}  // namespace Epi
}  // namespace VoRecon
