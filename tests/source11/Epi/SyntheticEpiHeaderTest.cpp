// The raw header of the generated EPI scans: the EPI control source derives from it every
// parameter of the forward model (SyntheticEpiScan::Control), for reference and diffusion
// scans, with and without ramp sampling, an integrated reference, channel alignment or
// channel-specific errors, and for non-square images.
#include <string>
#include <typeinfo>
#include <vector>

#include <blitz/array.h>
#include <gtest/gtest.h>

#include "Common/SliceCorners.h"
#include "Common/SliceInfoTable.h"
#include "Common/SliceOrientation.h"
#include "Control/Param.h"
#include "Control/ProcessingControl.h"
#include "Legacy/Pfile.h"
#include "source11/Epi/EpiAppTestSupport.h"
#include "source11/Epi/EpiProcessingControl.h"

namespace
{

namespace fs = boost::filesystem;
using EpiAppTest::CapturedOutput;
using EpiAppTest::EpiAppFixture;
using VoRecon::Control::Param;
using VoRecon::Control::ProcessingControl;

template <class T>
bool Holds(Param const& param)
{
  return param.RawValue().HeldTypeName() == typeid(T).name();
}

void ExpectSameSliceTable(VoRecon::SliceInfoTable const& expected,
                          VoRecon::SliceInfoTable const& derived)
{
  ASSERT_EQ(expected.AcquisitionCount(), derived.AcquisitionCount());
  ASSERT_EQ(expected.GeometricSliceLocations(), derived.GeometricSliceLocations());
  for (unsigned int g = 0; g < expected.GeometricSliceLocations(); ++g)
  {
    SCOPED_TRACE("geometric slice " + std::to_string(g));
    EXPECT_TRUE(expected.SliceCorners(g) == derived.SliceCorners(g));
    EXPECT_TRUE(expected.SliceShifts(g) == derived.SliceShifts(g));
    EXPECT_EQ(expected.FrequencyAxisScale(g), derived.FrequencyAxisScale(g));
    EXPECT_EQ(expected.PhaseAxisScale(g), derived.PhaseAxisScale(g));
    EXPECT_EQ(expected.SliceAxisScale(g), derived.SliceAxisScale(g));
    VoRecon::SliceOrientation const& a = expected.SliceOrientation(g);
    VoRecon::SliceOrientation const& b = derived.SliceOrientation(g);
    EXPECT_EQ(a.RotationType(), b.RotationType());
    EXPECT_EQ(a.TransposeType(), b.TransposeType());
    EXPECT_EQ(a.RawRotate(), b.RawRotate());
    EXPECT_EQ(a.RawTranspose(), b.RawTranspose());
  }
}

// Every parameter of the model, read from the derived control as the pipelines read it.
void ExpectModelParameters(ProcessingControl const& model, ProcessingControl const& derived)
{
  for (auto const& entry : model.Collection().Entries())
  {
    Param const& param = *entry.second;
    std::string const& name = param.Name();
    SCOPED_TRACE(name);
    if (Holds<int>(param))
    {
      EXPECT_EQ(model.Value<int>(name), derived.Value<int>(name));
    }
    else if (Holds<bool>(param))
    {
      EXPECT_EQ(model.Value<bool>(name), derived.Value<bool>(name));
    }
    else if (Holds<float>(param))
    {
      EXPECT_EQ(model.Value<float>(name), derived.Value<float>(name));
    }
    else if (Holds<std::vector<int>>(param))
    {
      EXPECT_EQ(model.ValueStrict<std::vector<int>>(name),
                derived.ValueStrict<std::vector<int>>(name));
    }
    else if (Holds<blitz::Array<float, 1>>(param))
    {
      blitz::Array<float, 1> const a = model.ValueStrict<blitz::Array<float, 1>>(name);
      blitz::Array<float, 1> const b = derived.ValueStrict<blitz::Array<float, 1>>(name);
      ASSERT_EQ(a.extent(0), b.extent(0));
      for (int i = 0; i < a.extent(0); ++i)
      {
        EXPECT_EQ(a(a.lbound(0) + i), b(b.lbound(0) + i)) << i;
      }
    }
    else if (Holds<VoRecon::SliceInfoTable>(param))
    {
      ExpectSameSliceTable(model.ValueStrict<VoRecon::SliceInfoTable>(name),
                           derived.ValueStrict<VoRecon::SliceInfoTable>(name));
    }
    else
    {
      ADD_FAILURE() << "no comparison for a value of type " << param.RawValue().HeldTypeName();
    }
  }
}

struct HeaderCase
{
  char const* name;
  VoTest::EpiScanSpec spec;

  friend void PrintTo(HeaderCase const& c, std::ostream* out) { *out << c.name; }
};

VoTest::EpiScanSpec Spec(bool referenceScan, int xRes, int yRes, int acquiredXRes)
{
  VoTest::EpiScanSpec spec;
  spec.referenceScan = referenceScan;
  spec.xRes = xRes;
  spec.yRes = yRes;
  spec.acquiredXRes = acquiredXRes;
  spec.slices = 3;
  spec.channels = 2;
  return spec;
}

std::vector<HeaderCase> HeaderCases()
{
  std::vector<HeaderCase> cases;
  cases.push_back({"ReferenceScan", Spec(true, 32, 32, 0)});
  {
    VoTest::EpiScanSpec spec = Spec(true, 32, 32, 40);
    spec.extraViewsTop = 2;
    spec.phaseAlignment = false;
    spec.sampleBits = 32;
    cases.push_back({"RampSampledReferenceWithExtraViews", spec});
  }
  {
    VoTest::EpiScanSpec spec = Spec(false, 32, 32, 40);
    spec.channelErrors = false;
    cases.push_back({"IntegratedReferenceBestChannel", spec});
  }
  {
    VoTest::EpiScanSpec spec = Spec(false, 16, 16, 0);
    spec.integratedReference = false;
    spec.t2Phases = 2;
    spec.t2Nexes = 3;
    spec.directions = 3;
    spec.nexTable = {2, 1, 4};
    cases.push_back({"DiffusionWithoutReference", spec});
  }
  cases.push_back({"WideImage", Spec(false, 48, 32, 0)});
  cases.push_back({"TallImage", Spec(false, 16, 32, 24)});
  return cases;
}

class GeneratedHeader : public EpiAppFixture, public testing::WithParamInterface<HeaderCase>
{
};

TEST_P(GeneratedHeader, GivesTheParametersOfTheModel)
{
  VoTest::SyntheticEpiScan const scan(GetParam().spec);
  fs::path const path = scan.Write(Dir());
  VoRecon::AnonymizationPolicy const policy(VoRecon::AnonymizationPolicy::Mode::None, 1, "", "");
  boost::shared_ptr<VoRecon::Legacy::Pfile> const pfile =
      VoRecon::Legacy::Pfile::Create(path, VoRecon::Legacy::Pfile::AllNoException, policy);
  boost::shared_ptr<ProcessingControl> derived;
  {
    CapturedOutput output;
    derived = VoRecon::Epi::MakeEpiProcessingControl(*pfile);
  }
  ExpectModelParameters(*scan.Control(), *derived);
  EXPECT_EQ(pfile->IsEpiRefScan(), GetParam().spec.referenceScan);
  EXPECT_EQ(pfile->IsDiffusionEpi(), !GetParam().spec.referenceScan);
}

INSTANTIATE_TEST_SUITE_P(Scans, GeneratedHeader, testing::ValuesIn(HeaderCases()),
                         [](testing::TestParamInfo<HeaderCase> const& info)
                         { return std::string(info.param.name); });

TEST(GeneratedHeaderSizes, TransformSizesTheHeaderCannotSayAreRefused)
{
  EXPECT_THROW(VoTest::SyntheticEpiScan(Spec(false, 32, 24, 0)), std::runtime_error);
}

}  // namespace
