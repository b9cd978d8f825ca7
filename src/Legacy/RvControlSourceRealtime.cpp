// Realtime updates: a scanner packet received while scanning changes the auto-NEX count, the
// image scale and the slice plane of a control built earlier. The control itself carries the
// previous packet, so that an update that changes nothing is recognised.

#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

#include <boost/make_shared.hpp>
#include <boost/numeric/conversion/cast.hpp>

#include "Control/RealtimeUpdate.h"
#include "Legacy/ControlSourceRows.h"
#include "Legacy/RvRealtimeUpdate.h"

namespace VoRecon
{
namespace Legacy
{

namespace
{
using ControlRows::HasParam;

// Size in bytes of one realtime packet. OriginalRSPStruct must hold exactly this many bytes, and
// the delta check compares the whole structure over this length.
constexpr std::size_t PacketBytes = sizeof(_RSP_RECN_STRUCTURE);

// Returns the packet that an update carries. When it carries none, it throws a ReconException
// naming the snapshot, so callers can bind a reference without testing for null themselves.
_RSP_RECN_STRUCTURE const& PacketOf(RvRealtimeUpdate const& update)
{
  if (update.Packet() == nullptr)
  {
    throw ReconException(VO_CODE_LOCATION,
                         "The realtime update of snapshot %u carries no realtime packet.",
                         update.SnapshotID(), false);
  }
  return *update.Packet();
}

// The rotate code of the header's coding for an in-plane rotation in degrees.
int RotateCode(int degrees)
{
  // Maps 90, 180 and 270 degrees to 1, 2 and 3. Every other value, including 0, 360 and negative
  // angles, gives 0.
  switch (degrees)
  {
    case 90:
      return 1;
    case 180:
      return 2;
    case 270:
      return 3;
    default:
      return 0;
  }
}

bool Zero(float value)
{
  // Counts exact zero and any magnitude at or below FLT_MIN, the smallest normalised float, as
  // zero, so denormal coordinates also count as absent.
  return value == 0.0f || std::fabs(value) <= FLT_MIN;
}

// True only when all nine coordinates of the three corners are zero, meaning the packet carries no
// slice plane. The first non-zero coordinate returns false at once.
bool NoCorners(_RSP_RECN_STRUCTURE const& packet)
{
  for (float const* corner : {packet.upper_left, packet.upper_right, packet.lower_left})
  {
    for (int k = 0; k < 3; ++k)
    {
      if (!Zero(corner[k]))
      {
        return false;
      }
    }
  }
  return true;
}

}  // namespace

void RvControlSource::UpdateProcessingControl(ProcessingControl& control,
                                              VoRecon::Control::RealtimeUpdate& update) const
{
  ControlTrace()->Buffer().Trace(VoSystem::TraceLevel::Info, VO_CODE_LOCATION,
                                 "Updating ProcessingControl for snapshot %u.",
                                 update.SnapshotID());
  // As<RvRealtimeUpdate> is assumed to succeed for this source. PacketOf then throws before
  // anything in the control is touched if the packet is missing.
  RvRealtimeUpdate& realtime = update.As<RvRealtimeUpdate>();
  _RSP_RECN_STRUCTURE const& packet = PacketOf(realtime);
  realtime.Counter(packet.closing_word);

  // Without a stored packet, the comparison runs against an all-zero structure, so the first
  // update counts as a delta unless every compared byte of its packet is zero too.
  _RSP_RECN_STRUCTURE previous;
  std::memset(static_cast<void*>(&previous), 0, PacketBytes);
  if (HasParam(control, "OriginalRSPStruct"))
  {
    std::vector<char> const& stored = control.ValueStrict<std::vector<char>>("OriginalRSPStruct");
    // Only an update writes the parameter, but a control read from a file may hold anything.
    if (stored.size() != PacketBytes)
    {
      throw ReconException(VO_CODE_LOCATION,
                           "OriginalRSPStruct holds %u bytes, a realtime packet has %u: the "
                           "previous packet of snapshot %u cannot be compared.",
                           static_cast<unsigned int>(stored.size()),
                           static_cast<unsigned int>(PacketBytes), update.SnapshotID(), false);
    }
    std::memcpy(static_cast<void*>(&previous), stored.data(), PacketBytes);
  }
  char const* const bytes = reinterpret_cast<char const*>(&packet);
  // The current packet is stored before the comparison, so the next update compares against this
  // packet even when this one turns out to change nothing.
  AddOrReplaceParam(control, "OriginalRSPStruct", std::vector<char>(bytes, bytes + PacketBytes));
  // Set to true first. ApplyBaseRTIAUpdates turns it back to false when the packet matches the
  // previous one.
  AddOrReplaceParam(control, "HasDeltas", true);
  ApplyBaseRTIAUpdates(control, realtime, previous);
  RefineUpdatedProcessingControl(control, realtime);
}

void RvControlSource::ApplyBaseRTIAUpdates(ProcessingControl& control,
                                           RvRealtimeUpdate const& update,
                                           _RSP_RECN_STRUCTURE const& previous) const
{
  _RSP_RECN_STRUCTURE const& packet = PacketOf(update);
  // numeric_cast throws when auto_nex_count lies outside the range of unsigned short instead of
  // wrapping. A count of 0 is stored as 1, and the count is written before the delta check, so it
  // applies even to an update that changes nothing else.
  unsigned short const nexCount = boost::numeric_cast<unsigned short>(packet.auto_nex_count);
  AddOrReplaceParam(control, "ReconAutoNexingCount",
                    nexCount == 0 ? static_cast<unsigned short>(1) : nexCount);

  if (!RspValuesHaveDelta(control, packet, previous))
  {
    ControlTrace()->Buffer().Trace(
        VoSystem::TraceLevel::Info, VO_CODE_LOCATION,
        "Skipping RTIA update for snapshot %u. There aren't any deltas versus previous.",
        update.SnapshotID());
    control.Update("HasDeltas", false);
    return;
  }

  // The new factor is always derived from InitialRationalScalingFactor, so updates do not
  // compound. For example, an initial 0.5 and a divisor of 2 give 0.25 on every update that
  // carries 2. A divisor of 0 keeps the previous factor.
  float const divisor = packet.rational_scaling_divisor;
  if (divisor != 0.0f)
  {
    AddOrReplaceParam(control, "RationalScalingFactor",
                      control.Value<float>("InitialRationalScalingFactor") / divisor);
  }
  // With no corners, only the NEX count and the scale change, and the slice table stays as it was.
  if (NoCorners(packet))
  {
    return;
  }

  unsigned int const acquisitions = control.Value<unsigned int>("NumAcquisitions");
  unsigned int const slices = control.Value<unsigned int>("NumSlices");
  // Without acquisitions there is no slice count per acquisition: the plane stays.
  if (acquisitions == 0)
  {
    ControlTrace()->Buffer().Trace(
        VoSystem::TraceLevel::Info, VO_CODE_LOCATION,
        "Keeping the slice table of snapshot %u: the scan has no acquisitions.",
        update.SnapshotID());
    return;
  }
  // Integer division drops any remainder. For example, 10 slices over 3 acquisitions give 3 slices
  // per acquisition.
  unsigned int const perAcquisition = slices / acquisitions;
  int const rotate = RotateCode(packet.rotation_degrees);
  int const transpose = packet.transpose_code;
  auto const orientation = boost::make_shared<VoRecon::SliceOrientation>(
      TranslateRotationValue(rotate), TranslateTransposeType(transpose), rotate, transpose);
  auto const corners = boost::make_shared<VoRecon::SliceCorners>(
      packet.upper_left, packet.upper_right, packet.lower_left,
      VoRecon::Point3D::Units::Millimeters);
  auto const shift =
      boost::make_shared<VoRecon::Point3D>(0.0f, 0.0f, 0.0f, VoRecon::Point3D::Units::Millimeters);
  // Every slice lies in the one new plane.
  VoRecon::SliceInfoTable table;
  // Every slice gets the same corners, orientation, zero shift and unit factors. Only the second
  // index runs from 0 to perAcquisition - 1, and the new table replaces the old one whole.
  for (unsigned int i = 0; i < perAcquisition; ++i)
  {
    table.AddSlice(0, i, 0, corners, orientation, shift, 1.0f, 1.0f, 1.0f);
  }
  AddOrReplaceParam(control, "SliceTable", table);
}

// Copies both packets into local buffers so that the ignored ranges can be zeroed without touching
// the inputs. Returns true when any other byte differs, including padding bytes.
bool RvControlSource::RspValuesHaveDelta(ProcessingControl&, _RSP_RECN_STRUCTURE const& current,
                                         _RSP_RECN_STRUCTURE const& previous) const
{
  // The prologue, the word at byte 216 and the closing word change with every packet.
  struct Range
  {
    std::size_t first;
    std::size_t bytes;
  };
  Range const ignored[] = {{0, 16}, {216, 4}, {572, 4}};
  unsigned char a[PacketBytes];
  unsigned char b[PacketBytes];
  std::memcpy(a, &current, PacketBytes);
  std::memcpy(b, &previous, PacketBytes);
  for (Range const& range : ignored)
  {
    std::memset(a + range.first, 0, range.bytes);
    std::memset(b + range.first, 0, range.bytes);
  }
  return std::memcmp(a, b, PacketBytes) != 0;
}

}  // namespace Legacy
}  // namespace VoRecon
