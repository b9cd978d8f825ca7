// The image, date-time, user and windowing groups, and the translations of the header's
// plane, rotate and transpose codes.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <boost/date_time/gregorian/gregorian_types.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/lexical_cast.hpp>
#include <boost/numeric/conversion/cast.hpp>
#include <boost/tokenizer.hpp>

#include "Common/Gradwarp2DInterpType.h"
#include "Common/GradwarpMode.h"
#include "Common/GradwarpSphericalHarmonicFunType.h"
#include "Common/InterpolationType.h"
#include "Legacy/ControlSourceRows.h"
#include "Legacy/OrientationCodes.h"

namespace VoRecon
{
namespace Legacy
{

namespace
{
using ControlRows::Bit;
using ControlRows::Do;
using ControlRows::Scan;
using ControlRows::Table;
using ControlRows::TraceOf;
using ControlRows::Walk;

// The pieces of a header text between separators, empty pieces skipped.
std::vector<std::string> Pieces(std::string const& text, char const* separator)
{
  // char_separator drops the separators and, by default, empty tokens. So "3//5" split on "/"
  // gives two pieces, and later indices shift down.
  typedef boost::tokenizer<boost::char_separator<char>> Tokenizer;
  Tokenizer const tokens(text, boost::char_separator<char>(separator));
  return std::vector<std::string>(tokens.begin(), tokens.end());
}

// Piece `index`, read as a T; a missing or unreadable piece is the lexical cast's error.
template <class T>
T PieceAs(std::vector<std::string> const& pieces, std::size_t index)
{
  // Throwing bad_lexical_cast for a missing piece lets callers treat a short text and an
  // unreadable piece alike.
  if (index >= pieces.size())
  {
    throw boost::bad_lexical_cast();
  }
  return boost::lexical_cast<T>(pieces[index]);
}

// Flag 0 of data_format turns gradwarp off whatever flag 22 of data_collect_type1 says. The
// ThreeDGradwarpEnabled row reads flag 22 alone, so it can be true while the mode is Off.
VoRecon::GradwarpMode GradwarpModeOf(_RDB_HEADER_REC const& h)
{
  if (Bit(h.rdb_hdr_data_format, 0))
  {
    return VoRecon::GradwarpMode::Off;
  }
  return Bit(h.rdb_hdr_data_collect_type1, 22) ? VoRecon::GradwarpMode::ThreeD
                                               : VoRecon::GradwarpMode::TwoD;
}

struct PixelScaling
{
  float frequency;
  float phase;
};

// The frequency and phase pixel scales: non-positive scales are 1; a phase scale above 1
// moves into the frequency scale; another phase scale is kept only when the phase transform
// has the image size (twice it for no-phase-wrap data).
PixelScaling PixelScalingOf(Scan const& scan)
{
  _RDB_HEADER_REC const& h = scan.header;
  PixelScaling scales{h.rdb_hdr_freq_scale, h.rdb_hdr_phase_scale};
  if (scales.frequency <= 0.0f)
  {
    scales.frequency = 1.0f;
  }
  if (scales.phase <= 0.0f)
  {
    scales.phase = 1.0f;
  }
  else if (scales.phase > 1.0f)
  {
    // Example: frequency 1 and phase 2 give frequency 0.5 and phase 1. The frequency scale was
    // already made positive above, so the quotient stays positive.
    scales.frequency = scales.frequency / scales.phase;
    scales.phase = 1.0f;
  }
  else if (scales.phase != 1.0f)
  {
    // Reads TransformYRes from the control, so that value must be added before the image rows run.
    // Example: image size 256 expects 256 without flag 8 and 512 with it. A phase scale of 0.75
    // survives only when TransformYRes equals the expected value.
    int const transform = scan.control.Value<int>("TransformYRes");
    int const expected = h.rdb_hdr_im_size * (Bit(h.rdb_hdr_data_collect_type, 8) ? 2 : 1);
    if (transform != expected)
    {
      scales.phase = 1.0f;
    }
  }
  return scales;
}

}  // namespace

// Adds the image, identity, gradwarp and pixel-scaling rows. ImageXRes and ImageYRes both take
// im_size. The spherical-harmonic type, the 2D interpolation type and the Jacobian flag are fixed
// values that no header field changes.
void RvControlSource::AddImageParams(ProcessingControl& control, RvDownloadData const& data) const
{
  // Built once as a static. SeriesNumber and FieldStrength go through HeaderValue with the field's
  // name rather than a plain copy. The two pixel-scaling rows each call PixelScalingOf, which
  // derives both scales from the same header and TransformYRes.
  static Table const rows = {
      VO_CONTROL_PARAM(int, "ImageXRes", h.rdb_hdr_im_size),
      VO_CONTROL_PARAM(int, "ImageYRes", h.rdb_hdr_im_size),
      VO_CONTROL_PARAM(int, "RunNumber", h.rdb_hdr_run_int),
      VO_CONTROL_PARAM(int, "SequenceNumber", h.rdb_hdr_scan_seq),
      VO_CONTROL_PARAM(unsigned int, "PatientChecksum", h.rdb_hdr_patient_checksum),
      VO_CONTROL_PARAM(std::string, "PatientName",
                       ControlRows::Text(scan.data.ExamData().patnameff)),
      VO_CONTROL_PARAM(std::string, "PatientID", ControlRows::Text(scan.data.ExamData().patidff)),
      VO_CONTROL_PARAM(std::string, "Protocol", ControlRows::Text(scan.data.SeriesData().prtcl)),
      VO_CONTROL_PARAM(std::string, "SystemID", ControlRows::Text(scan.data.ExamData().ex_sysid)),
      VO_CONTROL_PARAM(unsigned int, "ExamNumber", scan.data.ExamData().ex_no),
      VO_CONTROL_PARAM(unsigned int, "SeriesNumber",
                       HeaderValue<unsigned int>(scan.data, scan.data.SeriesData().se_no, "se_no")),
      VO_CONTROL_PARAM(int, "SeriesBaseImageNumber", scan.data.ReadyPacket().req.dbkey.im_no),
      VO_CONTROL_PARAM(short, "DatabaseKeyMagicNumber", scan.data.ReadyPacket().req.dbkey.mg_no),
      VO_CONTROL_PARAM(std::string, "DatabaseKeyString",
                       ControlRows::Text(scan.data.ReadyPacket().req.dbkey.su_id)),
      VO_CONTROL_PARAM(bool, "CreateMagnitudeImages", Bit(h.rdb_hdr_recon_ctrl, 0)),
      VO_CONTROL_PARAM(bool, "CreatePhaseImages", Bit(h.rdb_hdr_recon_ctrl, 1)),
      VO_CONTROL_PARAM(bool, "CreateRealImages", Bit(h.rdb_hdr_recon_ctrl, 2)),
      VO_CONTROL_PARAM(bool, "CreateImaginaryImages", Bit(h.rdb_hdr_recon_ctrl, 3)),
      VO_CONTROL_PARAM(bool, "ChopPhaseImages", h.rdb_hdr_channel_combine_filter_type == 0),
      VO_CONTROL_PARAM(
          unsigned int, "FieldStrength",
          HeaderValue<unsigned int>(scan.data, scan.data.ExamData().magstrength, "magstrength")),
      VO_CONTROL_PARAM(float, "FieldOfView", h.rdb_hdr_fov),
      VO_CONTROL_PARAM(bool, "PositionDetectionEnabled", h.rdb_hdr_position_detection == 1),
      VO_CONTROL_PARAM(VoRecon::GradwarpMode, "GradwarpMode", GradwarpModeOf(h)),
      VO_CONTROL_PARAM(bool, "GradwarpEnabled", !Bit(h.rdb_hdr_data_format, 0)),
      VO_CONTROL_PARAM(bool, "ThreeDGradwarpEnabled", Bit(h.rdb_hdr_data_collect_type1, 22)),
      VO_CONTROL_PARAM(VoRecon::GradwarpSphericalHarmonicFunType,
                       "GradwarpSphericalHarmonicFunType",
                       VoRecon::GradwarpSphericalHarmonicFunType::Expanded),
      VO_CONTROL_PARAM(VoRecon::Gradwarp2DInterpType, "Gradwarp2DInterpType",
                       VoRecon::Gradwarp2DInterpType::Separable),
      VO_CONTROL_PARAM(VoRecon::InterpolationType, "InterpolationType",
                       Bit(h.rdb_hdr_gradwarp_interp_type, 0)
                           ? VoRecon::InterpolationType::BiCubicBSpline
                           : VoRecon::InterpolationType::BiCubic),
      VO_CONTROL_PARAM(int, "GradientCoilSelection", h.rdb_hdr_grad_mode),
      VO_CONTROL_PARAM(bool, "TwoDJacobianInRecurSphFuncEnabled", false),
      VO_CONTROL_PARAM(float, "FrequencyPixelScaling", PixelScalingOf(scan).frequency),
      VO_CONTROL_PARAM(float, "PhasePixelScaling", PixelScalingOf(scan).phase),
      VO_CONTROL_PARAM(float, "ImageOffset", h.rdb_hdr_default_offset),
      VO_CONTROL_PARAM(bool, "NegativePhaseScaleEnabled", Bit(h.rdb_hdr_recon_ctrl, 15)),
      Do(
          [](Scan const& scan)
          {
            // Traces the negative phase scaling state from the same recon_ctrl flag 15 that the
            // row above stores.
            TraceOf(scan).Trace(VoSystem::TraceLevel::Info, VO_CODE_LOCATION,
                                "Negative Phase scaling = %s",
                                Bit(scan.header.rdb_hdr_recon_ctrl, 15) ? "Enabled" : "Disabled");
          }),
  };
  Walk(rows, Scan(*this, control, data));
}

// Builds ScanTime from the header's date text, read as month/day/years after 1900, and its time
// text, read as hours:minutes. Any time piece past the second is ignored. A missing or unreadable
// piece throws bad_lexical_cast and an impossible date throws from boost::gregorian, so no
// ScanTime is added then.
void RvControlSource::AddDateTime(ProcessingControl& control, RvDownloadData const& data) const
{
  _RDB_HEADER_REC const& h = data.RawHeader();
  std::vector<std::string> const date = Pieces(ControlRows::Text(h.rdb_hdr_scan_date), "/");
  std::uint16_t const month = PieceAs<std::uint16_t>(date, 0);
  std::uint16_t const day = PieceAs<std::uint16_t>(date, 1);
  std::uint16_t const yearOffset = PieceAs<std::uint16_t>(date, 2);
  // The offset is added to 1900, and greg_year then throws when the sum falls outside its range.
  std::uint16_t const year = static_cast<std::uint16_t>(yearOffset + 1900);
  // Checked in the order day, month, year, then the day against the month.
  boost::gregorian::greg_day const checkedDay(day);
  boost::gregorian::greg_month const checkedMonth(month);
  boost::gregorian::greg_year const checkedYear(year);
  // The date constructor rejects a day past the month's end, e.g. day 31 of month 4.
  boost::gregorian::date const calendar(checkedYear, checkedMonth, checkedDay);

  std::vector<std::string> const time = Pieces(ControlRows::Text(h.rdb_hdr_scan_time), ":");
  long long const hours = PieceAs<int>(time, 0);
  long long const minutes = PieceAs<int>(time, 1);
  long long seconds = hours * 3600 + minutes * 60;
  // If either part is negative, both magnitudes are summed and negated. Hours -1 and minutes 30
  // give -5400 seconds, not -1800, placing the time that far before midnight of the date.
  if (hours < 0 || minutes < 0)
  {
    seconds = -(std::llabs(hours) * 3600 + std::llabs(minutes) * 60);
  }
  boost::posix_time::ptime const scanTime(calendar, boost::posix_time::seconds(seconds));
  CreateAndAddParam(control, "ScanTime", scanTime);
}

// Copies user0 to user19 into UserValue0 to UserValue19 in order, as floats, without conversion.
void RvControlSource::AddUserParams(ProcessingControl& control, RvDownloadData const& data) const
{
  _RDB_HEADER_REC const& h = data.RawHeader();
  float const values[20] = {h.rdb_hdr_user0,  h.rdb_hdr_user1,  h.rdb_hdr_user2,  h.rdb_hdr_user3,
                            h.rdb_hdr_user4,  h.rdb_hdr_user5,  h.rdb_hdr_user6,  h.rdb_hdr_user7,
                            h.rdb_hdr_user8,  h.rdb_hdr_user9,  h.rdb_hdr_user10, h.rdb_hdr_user11,
                            h.rdb_hdr_user12, h.rdb_hdr_user13, h.rdb_hdr_user14, h.rdb_hdr_user15,
                            h.rdb_hdr_user16, h.rdb_hdr_user17, h.rdb_hdr_user18, h.rdb_hdr_user19};
  for (int i = 0; i < 20; ++i)
  {
    CreateAndAddParam(control, "UserValue" + std::to_string(i), values[i]);
  }
}

void RvControlSource::AddWindowWidthAndLevelParams(ProcessingControl& control,
                                                   RvDownloadData const& data) const
{
  _RDB_HEADER_REC const& h = data.RawHeader();
  // Both percentages first: an out-of-range one adds no windowing parameter.
  int const bottom =
      HeaderValue<int>(data, 100.0f * h.rdb_hdr_wnd_lower_hist, "100 x rdb_hdr_wnd_lower_hist");
  // The fractions are scaled by 100 before HeaderValue turns them into ints under the named
  // expression, so 0.5 becomes 50.
  int const top =
      HeaderValue<int>(data, 100.0f * h.rdb_hdr_wnd_high_hist, "100 x rdb_hdr_wnd_high_hist");
  // Pixel-subset windowing needs the new-window flag at exactly 1, with exec_ctrl flags 11 and 12
  // both clear. Min-to-zero windowing needs v_type flags 24, 0 and 1 all set.
  CreateAndAddParam(control, "PixelSubsetWindowingEnabled",
                    h.rdb_hdr_new_wnd_level_flag == 1 && !Bit(h.rdb_hdr_exec_ctrl, 11) &&
                        !Bit(h.rdb_hdr_exec_ctrl, 12));
  CreateAndAddParam(
      control, "MinValueToZeroWindowingEnabled",
      Bit(h.rdb_hdr_v_type, 24) && Bit(h.rdb_hdr_v_type, 0) && Bit(h.rdb_hdr_v_type, 1));
  // The explicit int makes ImageAreaPercent an int parameter whatever the header field's type.
  CreateAndAddParam<int>(control, "ImageAreaPercent", h.rdb_hdr_wnd_image_hist_area);
  CreateAndAddParam(control, "HistPercentToExcludeBottom", bottom);
  CreateAndAddParam(control, "HistPercentToExcludeTop", top);
}

// PopulateSliceTableWorker uses this for both per-entry and header rotation codes. It delegates to
// RotationOfCode with false as the second argument.
VoRecon::Rotation RvControlSource::TranslateRotationValue(int rotate) const
{
  return RotationOfCode(rotate, false);
}

// Delegates to TransposeOfCode with false, as the rotation translation does.
// PopulateSliceTableWorker passes either an entry's transpose or its derived header code.
VoRecon::Transpose RvControlSource::TranslateTransposeType(int transpose) const
{
  return TransposeOfCode(transpose, false);
}

// Names the plane from the image header's plane code. Code 16 is refined by obplane, falling back
// to "Oblique" for unlisted obplane codes. Any plane code not listed gives "Unknown".
std::string RvControlSource::ScanPlaneAsString(RvDownloadData const& data)
{
  _MRIMAGEDATATYPE const& image = data.ImageHeaderData();
  switch (image.plane)
  {
    case 2:
      return "Axial";
    case 4:
      return "Sagittal";
    case 8:
      return "Coronal";
    case 16:
      switch (image.obplane)
      {
        case 18:
          return "Oblique Axial";
        case 20:
          return "Oblique Sagittal";
        case 24:
          return "Oblique Coronal";
      }
      return "Oblique";
    case 32:
      return "3 Plane";
  }
  return "Unknown";
}

}  // namespace Legacy
}  // namespace VoRecon
