// Helpers of the EPI control-source tests: a small single-shot EPI scan that builds, and the
// build, failure and case-table helpers of the legacy control-source tests run through the
// EPI control source.
#pragma once

#include <string>
#include <vector>

#include "Epi/RvControlSource.h"
#include "Legacy/ControlSourceTestSupport.h"

namespace VoTest
{

typedef VoRecon::Epi::RvControlSource EpiSource;

// The diffusion bit of rdb_hdr_data_collect_type1.
inline constexpr int Diffusion = 1 << 21;

// Two slices of one pass, one shot, 8 points by 64 image views: 66 views in each frame with
// the baseline view and one extra frame at the top of a top-down traversal; no phase
// correction, no diffusion.
inline PfileLayout EpiLayout()
{
  PfileLayout layout;
  layout.xRes = 8;
  layout.yRes = 66;
  return layout;
}

inline SyntheticPfile EpiScan(PfileLayout const& layout = EpiLayout())
{
  SyntheticPfile scan = BaseScan(layout);
  scan.Set("rdb_hdr_rec.rdb_hdr_ileaves", 1).Set("rdb_hdr_rec.rdb_hdr_extra_frames_top", 1);
  return scan;
}

inline ControlPointer BuildEpi(SyntheticPfile const& scan)
{
  return Build<EpiSource>(scan);
}

inline std::string EpiBuildError(SyntheticPfile const& scan)
{
  return BuildError<EpiSource>(scan);
}

inline void RunEpiCases(std::vector<GroupCase> const& cases)
{
  RunCases<EpiSource>(cases, EpiLayout(),
                      [](PfileLayout const& layout) { return EpiScan(layout); });
}

inline void ExpectEpiRefused(SyntheticPfile const& scan, std::string const& message)
{
  ExpectRefused<EpiSource>(scan, message);
}

// One refused case: header settings and the message the build's failure holds.
struct RefusedCase
{
  char const* what;
  std::vector<Setting> settings;
  std::string message;
};

inline void RunRefusedEpiCases(std::vector<RefusedCase> const& cases)
{
  for (RefusedCase const& row : cases)
  {
    SCOPED_TRACE(row.what);
    SyntheticPfile scan = EpiScan();
    Apply(scan, row.settings);
    ExpectEpiRefused(scan, row.message);
  }
}

}  // namespace VoTest
