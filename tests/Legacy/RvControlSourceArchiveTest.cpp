// A built processing control through its XML file: the slice map and the retrospective
// phase-correction settings under their XML keys, the enumerations with keys back as they
// were, and with safe serialization on every kind without a key dropped and reported once.

#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <typeinfo>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Cartesian2D/RetrospectivePhaseCorrection.h"
#include "Common/EchoHandling.h"
#include "Common/EnhancerType.h"
#include "Common/Gradwarp2DInterpType.h"
#include "Common/GradwarpMode.h"
#include "Common/GradwarpSphericalHarmonicFunType.h"
#include "Common/InterpolationType.h"
#include "Common/PhaseContrast.h"
#include "Common/PhaseCorrectAndCombine.h"
#include "Common/ProjectionTypes.h"
#include "Core/ChannelCompression.h"
#include "Legacy/ControlSourceTestSupport.h"
#include "System/Utilities/ProgramOptions.h"
#include "support/TempDirectory.h"
#include "support/TestFiles.h"
#include "support/TraceCapture.h"

namespace
{

using VoRecon::Legacy::RvControlSource;
using VoTest::BaseScan;
using VoTest::Build;
using VoTest::Control;
using VoTest::ControlPointer;
using VoTest::ControlWith;
using VoTest::Has;
using VoTest::P;
using VoTest::ReadFile;
using VoTest::SyntheticPfile;
using VoTest::TempDirectory;
using VoTest::TraceCapture;
// Short name for the retrospective phase-correction class, whose two mode enumerations are among
// the kinds that have an export key.
typedef VoRecon::Cartesian2D::RetrospectivePhaseCorrection Retro;

// A scan whose control holds every enumeration kind the groups store: FSE phase correction,
// phase contrast and the define filter on.
SyntheticPfile EveryKindScan()
{
  // Starts from the shared base scan, then sets header fields so that the built control holds
  // every enumeration kind checked below.
  SyntheticPfile scan = BaseScan();
  // Several values are sums of bit flags. The numbers expected in KeyedValues are what the build
  // gives from exactly these settings, so changing a value here means changing the matching entry
  // there.
  scan.Set("rdb_hdr_rec.rdb_hdr_data_collect_type1", 1 << 17)
      .Set("rdb_hdr_rec.rdb_hdr_retro_control", 1 + 2 + 128)
      .Set("rdb_hdr_rec.rdb_hdr_v_type", 3 + (1 << 21))
      .Set("rdb_hdr_rec.rdb_hdr_nechoes", 2)
      .Set("rdb_hdr_rec.rdb_hdr_dromeline_filter_x_sh_val", 2)
      .Set("rdb_hdr_rec.rdb_hdr_dromeline_type", 4)
      .Set("rdb_hdr_rec.rdb_hdr_user2", 2);
  return scan;
}

// The enumeration-valued parameters whose kinds have no export key, with their kinds.
std::map<std::string, std::string> const WithoutKey = {
    {"EchoCombineType", typeid(VoRecon::EchoHandling::CombineMethod).name()},
    {"GradwarpSphericalHarmonicFunType", typeid(VoRecon::GradwarpSphericalHarmonicFunType).name()},
    {"Gradwarp2DInterpType", typeid(VoRecon::Gradwarp2DInterpType).name()},
    {"InterpolationType", typeid(VoRecon::InterpolationType).name()},
    {"ChannelCompressionPolicy", typeid(VoRecon::ChannelCompressionPolicy).name()},
    {"CompressionUniformityProfile", typeid(VoRecon::ChannelCompressionUniformityProfile).name()},
    {"ChannelNoiseProcessingMethod", typeid(VoRecon::ChannelNoiseProcessingMethod).name()},
    {"PhaseDifferenceMethod", typeid(VoRecon::PhaseContrast::DifferenceMethod).name()},
    {"FilterType", typeid(VoRecon::PhaseCorrectAndCombine::FilterType).name()},
};

// The value of an enumeration parameter as its number, whatever its kind; -1 for another kind.
template <class... Kinds>
struct Numbers;

// Reached only after every listed kind has failed, so a value of any other kind gives -1, which
// matches no entry in KeyedValues.
template <>
struct Numbers<>
{
  static long Of(VoSystem::Any const&) { return -1; }
};

template <class Kind, class... Rest>
struct Numbers<Kind, Rest...>
{
  // Tries each kind in list order and stops at the first one the value holds. For example, a
  // GradwarpMode value fails as DataSampleType and EnhancerType, then succeeds as GradwarpMode.
  static long Of(VoSystem::Any const& value)
  {
    try
    {
      return static_cast<long>(value.As<Kind>());
    }
    catch (VoSystem::AnyException const&)
    {
      // A failed As means the value holds a different kind, so the next kind in the list is tried.
      return Numbers<Rest...>::Of(value);
    }
  }
};

// The enumeration kinds that have an export key. A keyed parameter whose kind is missing from this
// list reads as -1 and is reported as changed.
typedef Numbers<VoRecon::DataSampleType, VoRecon::EnhancerType, VoRecon::GradwarpMode,
                VoRecon::ScanPlane, VoRecon::SliceOrder, VoRecon::PatientPosition,
                Retro::ComputationMode, Retro::ChannelRejectionMode>
    KeyedEnumerations;

// The numbers the build gives from EveryKindScan. They are checked on both the built and the
// loaded control, so a wrong build can be told apart from a wrong round trip.
std::map<std::string, long> const KeyedValues = {{"DataSampleType", 1},
                                                 {"DromelineType", 192},
                                                 {"DefineFilterType", 200},
                                                 {"GradwarpMode", 8943},
                                                 {"ProjectionScanPlane", 4001},
                                                 {"ProjectionSliceOrder", 3001},
                                                 {"ProjectionPatientPosition", 5004},
                                                 {"RetroPcComputationMode", 146},
                                                 {"RetroPcRejectionMode", 473}};

// In a process of its own whose command line turns safe serialization on. Writes what is
// wrong to standard error and ends with 1, or ends with 0.
void SaveAndLoadSafely()
{
  // Changes the process-wide program options. This runs only inside the death-test child, so the
  // option never reaches other tests in the parent.
  char const* const argv[] = {"test", "--VoRecon.SafeParamCollectionSerialization"};
  VoSystem::ProgramOptions().SetupCommandLine(2, argv);
  ControlPointer const built = Build(EveryKindScan());
  TempDirectory const directory;
  boost::filesystem::path const file = directory.Path() / "control.xml";
  // The capture must begin before SaveAsXml so that the save's failure reports are recorded.
  TraceCapture const trace(VoSystem::Trace::Instance()->Buffer());
  built->SaveAsXml(file);
  ControlPointer const loaded = Control::Create(file);

  std::string errors;
  std::map<std::string, int> reports;
  // Counts each distinct trace body, so that a report given twice is caught as well as a missing
  // one.
  for (std::string const& body : trace.Bodies())
  {
    ++reports[body];
  }
  for (auto const& entry : built->Collection().Entries())
  {
    std::string const& name = entry.second->Name();
    // A keyless kind must be missing after loading and must be reported exactly once. The report
    // names the kind by typeid, so the text depends on the compiler's type names.
    auto const missing = WithoutKey.find(name);
    if (missing != WithoutKey.end())
    {
      std::string const report = "Failed to save Parameter: " + name + ", Type " + missing->second;
      if (Has(*loaded, name) || reports[report] != 1)
      {
        errors += name + " was not dropped with one report\n";
      }
      continue;
    }
    // Every parameter that has a key must come back under its own name.
    if (!Has(*loaded, name))
    {
      errors += name + " did not come back\n";
      continue;
    }
    auto const keyed = KeyedValues.find(name);
    if (keyed != KeyedValues.end() &&
        KeyedEnumerations::Of(loaded->Get(name)->RawValue()) != keyed->second)
    {
      errors += name + " came back as another value\n";
    }
  }
  // Checks the built values on their own, so a failure here means the build changed, not the XML
  // round trip.
  for (auto const& keyed : KeyedValues)
  {
    if (KeyedEnumerations::Of(built->Get(keyed.first)->RawValue()) != keyed.second)
    {
      errors += keyed.first + " was not built as expected\n";
    }
  }
  if (loaded->ValueStrict<RvControlSource::RvSliceTable>("RvSliceTable") !=
      built->ValueStrict<RvControlSource::RvSliceTable>("RvSliceTable"))
  {
    errors += "RvSliceTable came back changed\n";
  }
  // The loaded count plus the dropped parameters must equal the built count, which also catches
  // extra parameters appearing on load.
  if (loaded->Collection().Entries().size() + WithoutKey.size() !=
      built->Collection().Entries().size())
  {
    errors += "the loaded control holds another number of parameters\n";
  }
  // Standard error carries only diagnostics. The exit code alone decides the result, because the
  // empty pattern in EXPECT_EXIT matches any output.
  std::fputs(errors.c_str(), stderr);
  std::exit(errors.empty() ? 0 : 1);
}

TEST(ControlSourceArchiveDeathTest, EveryEnumerationKindThroughXmlWithSafeSerialization)
{
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  // The "threadsafe" style runs the child as a fresh run of the test binary, so the command-line
  // option is set only in that child.
  EXPECT_EXIT(SaveAndLoadSafely(), ::testing::ExitedWithCode(0), "");
}

TEST(ControlSourceArchive, XmlOnlyKindsRoundTrip)
{
  // The slice table is taken from a real build. The two modes are set by hand, one of them to 99,
  // which is outside its enumerators.
  ControlPointer const built = Build(EveryKindScan());
  ControlPointer const control = ControlWith(
      {P("RvSliceTable", built->ValueStrict<RvControlSource::RvSliceTable>("RvSliceTable")),
       P("RetroPcComputationMode", Retro::ComputationMode::LeastSquares),
       P("RetroPcRejectionMode", static_cast<Retro::ChannelRejectionMode>(99))});
  TempDirectory const directory;
  boost::filesystem::path const file = directory.Path() / "control.xml";
  // Saved with the default, unsafe serialization, so all three kinds must be written under their
  // keys.
  control->SaveAsXml(file);
  std::string const text = ReadFile(file);
  // The keys are matched in the saved text exactly as written, including the escaping of their
  // angle brackets.
  for (char const* key :
       {"VoSystem::Any::Holder&amp;lt;VoRecon::Legacy::RvControlSource::RvSliceTable&amp;gt;",
        "VoSystem::Any::Holder&amp;lt;VoRecon::Cartesian2D::RetrospectivePhaseCorrection::"
        "ComputationMode&amp;gt;",
        "VoSystem::Any::Holder&amp;lt;VoRecon::Cartesian2D::RetrospectivePhaseCorrection::"
        "ChannelRejectionMode&amp;gt;"})
  {
    EXPECT_THAT(text, ::testing::HasSubstr(key));
  }
  ControlPointer const loaded = Control::Create(file);
  EXPECT_EQ(built->ValueStrict<RvControlSource::RvSliceTable>("RvSliceTable"),
            loaded->ValueStrict<RvControlSource::RvSliceTable>("RvSliceTable"));
  EXPECT_EQ(Retro::ComputationMode::LeastSquares,
            loaded->ValueStrict<Retro::ComputationMode>("RetroPcComputationMode"));
  // Numbers outside the enumerators are stored as they stand.
  EXPECT_EQ(99, static_cast<int>(
                    loaded->ValueStrict<Retro::ChannelRejectionMode>("RetroPcRejectionMode")));
}

}  // namespace
