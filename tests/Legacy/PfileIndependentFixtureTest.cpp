// Frames of a Pfile written by a Python script from the raw header's byte offsets and the frame
// order, without the system's header model or synthetic writer: the reader and the writer
// cannot share a layout fault here.

#include <complex>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "Common/AnonymizationPolicy.h"
#include "Legacy/Pfile.h"
#include "support/ChildProcess.h"
#include "support/SourceTree.h"
#include "support/TempDirectory.h"
#include "support/TestFiles.h"

namespace
{

using VoRecon::AnonymizationPolicy;
using VoRecon::Legacy::Pfile;

struct Layout
{
  int bits, xRes, yRes, echoes, slices, channels, passes;
};

// The script's sample formula.
std::complex<std::int64_t> Sample(Layout const& l, int p, int c, int s, int e, int v, int x)
{
  // Flat sample index with pass outermost, then channel, slice, echo, view and point; for the
  // 16-bit layout, p=0, c=1, s=0, e=0, v=1, x=2 gives ((((0*2+1)*3+0)*2+0)*5+1)*6+2 = 188.
  std::int64_t const i =
      ((((std::int64_t(p) * l.channels + c) * l.slices + s) * l.echoes + e) * l.yRes + v) * l.xRes +
      x;
  if (l.bits == 16)
  {
    // The modulus keeps the real part in 0..32748 and the imaginary part in -1..-32749, both
    // inside the 16-bit range.
    return {i % 32749, -(i % 32749) - 1};
  }
  // Both parts start beyond the 16-bit range (at least 40000 and at most -70000), so a reader that
  // drops the high bits cannot pass.
  return {i * 65599 + 40000, -(i * 31) - 70000};
}

TEST(PfileIndependentFixture, FramesAndViewsMatchTheScript)
{
  VoTest::TempDirectory directory;
  std::string const script =
      VoTest::ReadFile(VoTest::SourcePath("tests/Legacy/fixtures/write_pfile.py"));
  ASSERT_FALSE(script.empty());
  for (Layout const l : {Layout{16, 6, 5, 2, 3, 2, 1}, Layout{32, 4, 3, 1, 2, 3, 2}})
  {
    SCOPED_TRACE(testing::Message() << l.bits << "-bit, " << l.passes << " passes");
    std::string const path = directory.File("P00321.7");
    VoTest::ProcessResult const result = VoTest::RunPython(
        script, {path, std::to_string(l.bits), std::to_string(l.xRes), std::to_string(l.yRes),
                 std::to_string(l.echoes), std::to_string(l.slices), std::to_string(l.channels),
                 std::to_string(l.passes)});
    ASSERT_EQ(0, result.exitCode) << result.output;

    boost::shared_ptr<Pfile> const scan =
        Pfile::Create(path, Pfile::All, AnonymizationPolicy(AnonymizationPolicy::None, 0, "", ""));
    // Slices are counted across passes, so the reader reports passes times slices.
    ASSERT_EQ(l.passes * l.slices, scan->SliceCount());
    for (int slice = 0; slice < scan->SliceCount(); ++slice)
    {
      // In the 32-bit layout (2 slices), reader slice 3 is pass 1, slice 1.
      int const p = slice / l.slices;
      int const s = slice % l.slices;
      for (int e = 0; e < l.echoes; ++e)
      {
        for (int c = 0; c < l.channels; ++c)
        {
          blitz::Array<std::complex<double>, 2> const frame =
              scan->KSpaceData<double>(slice, e, c, 0);
          ASSERT_EQ(l.xRes, frame.extent(0));
          // View 0 is left out of the frame, so frame column v-1 holds view v.
          ASSERT_EQ(l.yRes - 1, frame.extent(1));
          for (int v = 1; v < l.yRes; ++v)
          {
            for (int x = 0; x < l.xRes; ++x)
            {
              std::complex<std::int64_t> const expected = Sample(l, p, c, s, e, v, x);
              ASSERT_EQ(std::complex<double>(expected.real(), expected.imag()), frame(x, v - 1))
                  << "slice " << slice << " echo " << e << " channel " << c << " view " << v
                  << " point " << x;
            }
          }
        }
      }
    }
    // The baseline view of the last frame of the last pass, through the view form.
    int const lastView = l.slices * l.echoes * l.yRes - l.yRes;
    std::complex<std::int64_t> const baseline =
        Sample(l, l.passes - 1, l.channels - 1, l.slices - 1, l.echoes - 1, 0, 1);
    // lastView = slices*echoes*yRes - yRes is the view number of the baseline in the last frame of
    // a pass (3 in the 32-bit layout), and index 1 is point x=1.
    EXPECT_EQ(std::complex<double>(baseline.real(), baseline.imag()),
              scan->ViewData<double>(lastView, l.channels - 1, l.passes - 1)(1));
  }
}

}  // namespace
