// The high-order eddy-current group: fit order, echo spacing, the enable flag and the in-plane
// acceleration, and for an enabled correction the gradient amplitudes per repetition and the
// coefficients and exponents of the basis terms, copied out of the gradient-data record.

#include <blitz/array.h>

#include "Epi/RvControlSource.h"
#include "Legacy/ControlSourceRows.h"

namespace VoRecon
{
namespace Epi
{

namespace
{
using VoRecon::Legacy::ControlRows::Do;
using VoRecon::Legacy::ControlRows::Table;
using VoRecon::Legacy::ControlRows::TraceOf;
using VoRecon::Legacy::ControlRows::Walk;
using VoRecon::Legacy::ControlRows::When;
}  // namespace
// Not the scan class of the framework.
using VoRecon::Legacy::ControlRows::Scan;

namespace
{

typedef blitz::Array<float, 2> FloatMatrix;
typedef blitz::Array<int, 2> IntMatrix;

// The header's tables: amplitude rows and basis terms.
constexpr int AmplitudeRows = 1024;
constexpr int BasisTerms = 56;

bool Enabled(Scan const& scan)
{
  return scan.header.rdb_hdr_hoecc != 0;
}

// The rows of a table that the correction reads, which the header's table must hold.
int CheckedRows(long long rows, int size, char const* what)
{
  if (rows < 0 || rows > size)
  {
    throw ReconException(VO_CODE_LOCATION,
                         "The high-order eddy-current correction needs %s rows of %s; the "
                         "header's table holds 0 to %d.",
                         std::to_string(rows), std::string(what), size, false);
  }
  return static_cast<int>(rows);
}

// One row per repetition.
int AmplitudeCount(_RDB_HEADER_REC const& h)
{
  return CheckedRows(h.rdb_hdr_reps, AmplitudeRows, "diffusion gradient amplitudes (rdb_hdr_reps)");
}

// The monomials x^a y^b z^c with a + b + c at most the fit order.
int TermCount(_RDB_HEADER_REC const& h)
{
  long long const order = h.rdb_hdr_hoec_fit_order;
  return CheckedRows((order + 1) * (order + 2) * (order + 3) / 6, BasisTerms,
                     "basis terms (rdb_hdr_hoec_fit_order)");
}

FloatMatrix Amplitudes(Scan const& scan)
{
  int const rows = AmplitudeCount(scan.header);
  auto const& amplitudes = scan.data.GradHeaderData().rdb_hdr_diffusion_grad_amp;
  FloatMatrix table(rows, 3, blitz::ColumnMajorArray<2>());
  for (int i = 0; i < rows; ++i)
  {
    for (int j = 0; j < 3; ++j)
    {
      table(i, j) = amplitudes[i][j];
    }
  }
  return table;
}

FloatMatrix Coefficients(Scan const& scan)
{
  int const rows = TermCount(scan.header);
  auto const& coefficients = scan.data.GradHeaderData().rdb_hdr_hoec_bases.hoec_coef;
  FloatMatrix table(rows, 3, blitz::ColumnMajorArray<2>());
  for (int i = 0; i < rows; ++i)
  {
    for (int j = 0; j < 3; ++j)
    {
      table(i, j) = coefficients[i][j];
    }
  }
  return table;
}

IntMatrix Exponents(Scan const& scan)
{
  int const rows = TermCount(scan.header);
  RDB_HOEC_BASES_TYPE const& bases = scan.data.GradHeaderData().rdb_hdr_hoec_bases;
  IntMatrix table(rows, 3, blitz::ColumnMajorArray<2>());
  for (int i = 0; i < rows; ++i)
  {
    table(i, 0) = bases.hoec_xorder[i];
    table(i, 1) = bases.hoec_yorder[i];
    table(i, 2) = bases.hoec_zorder[i];
  }
  return table;
}

}  // namespace

void RvControlSource::AddHoecParams(ProcessingControl& control, RvDownloadData const& data) const
{
  static Table const rows = {
      VO_CONTROL_PARAM(int, "HoecFitOrder", h.rdb_hdr_hoec_fit_order),
      VO_CONTROL_PARAM(int, "EchoSpacing", h.rdb_hdr_esp),
      VO_CONTROL_PARAM(bool, "HoecEnabled", Enabled(scan)),
      VO_CONTROL_PARAM(float, "HoecInPlaneAcceleration",
                       h.rdb_hdr_parax_R != 0.0f ? 1.0f / h.rdb_hdr_parax_R : 1.0f),
      Do(
          [](Scan const& scan)
          {
            TraceOf(scan).Trace(VoSystem::TraceLevel::Info, VO_CODE_LOCATION,
                                "HoecInPlaneAcceleration: %d, rdb_hdr_parax_R: %d",
                                scan.control.ValueStrict<float>("HoecInPlaneAcceleration"),
                                scan.header.rdb_hdr_parax_R);
          }),
      When(Enabled, VO_CONTROL_PARAM(FloatMatrix, "DiffusionGradientAmplitudes", Amplitudes(scan))),
      When(Enabled, VO_CONTROL_PARAM(FloatMatrix, "HoecReconCoefficients", Coefficients(scan))),
      When(Enabled, VO_CONTROL_PARAM(IntMatrix, "HoecBasisExponents", Exponents(scan))),
  };
  Walk(rows, Scan(*this, control, data));
}

}  // namespace Epi
}  // namespace VoRecon
