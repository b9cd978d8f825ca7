// The Parax calibration file: files that h5py writes read into the record and arrays of the
// object's calibration type; the file the system writes as h5py reads it; matching against
// the scan's set-up; the checks that refuse a calibration that does not fit; the writer's
// files and its refusals.
#include "Parax/CalibrationFile.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <boost/filesystem.hpp>
#include <boost/make_shared.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Parax/ParaxTestSupport.h"
#include "support/ArrayCompare.h"
#include "support/ChildScenario.h"
#include "support/ErrorOf.h"
#include "support/ResourceLimits.h"
#include "support/TestFiles.h"

namespace
{

using ParaxTest::Add;
using ParaxTest::Complex;
using ParaxTest::NumpyPrelude;
using ParaxTest::Plane;
using ParaxTest::ReconMessage;
using VoRecon::Parax::Calibration;
using VoRecon::Parax::CalibrationFile;
using VoRecon::Parax::CalibrationInfo;
using Type = VoRecon::Parax::Calibration::Type;
using Vector = blitz::TinyVector<float, 3>;
namespace fs = boost::filesystem;

// Writes a Parax calibration file from a description in Python literal syntax:
// {'header': (entry, position, landmark), 'groups': {name: {...}}}. Each group gives its
// record and the extents of its arrays, whose elements tell their own index:
// ratio(x, y, c, s) = x + 10 y + 100 c + 1000 s + seed + (s - c) i,
// coil(x, y, s) = x + 10 y + 1000 s + seed + 0.5.
char const* const FileWriter = R"(
import ast
description = ast.literal_eval(sys.argv[2])
with h5py.File(sys.argv[1], 'w') as f:
    entry, position, landmark = description['header']
    put(f, 'Header/PatientEntry', np.int32(entry))
    put(f, 'Header/PatientPosition', np.int32(position))
    put(f, 'Header/Landmark', np.float32(landmark))
    for name, g in description['groups'].items():
        info = name + '/Info/'
        for key in ['Exam', 'CoilID']:
            put(f, info + key, np.uint32(g[key]), '<u4')
        for key in ['Channels', 'Slices', 'XRes', 'YRes', 'CalibrationType', 'PatientEntry',
                    'PatientPosition']:
            put(f, info + key, np.int32(g[key]))
        for key in ['ScanCenter', 'Landmark', 'CalibrationMax', 'CalibrationMean', 'RatioMean']:
            put(f, info + key, np.float32(g[key]))
        put(f, info + 'FirstSliceCornerPoints', np.array(g['first'], np.float32))
        put(f, info + 'LastSliceCornerPoints', np.array(g['last'], np.float32))
        X, Y, C, S = g['ratios']
        x, y, c, s = np.meshgrid(*[np.arange(n) for n in (X, Y, C, S)], indexing='ij')
        r = (x + 10 * y + 100 * c + 1000 * s + g['seed']) + 1j * (s - c)
        exec(g.get('ratioFix', ''))
        put(f, name + '/Data/SensitivityRatios', r)
        X, Y, S = g['coils']
        x, y, s = np.meshgrid(*[np.arange(n) for n in (X, Y, S)], indexing='ij')
        v = x + 10 * y + 1000 * s + g['seed'] + 0.5
        exec(g.get('coilFix', ''))
        put(f, name + '/Data/VirtualCoils', v)
)";

// One group's description; the arrays have the record's extents unless changed.
struct Group
{
  // Root group that the writer creates for this group. A CalibrationFile reads the group named
  // after its type, as the read test shows for Regular and AlternateApodization.
  std::string name = "Regular";
  // Exam 12 and coil 7 are the values that Scan() gives, so a default group belongs to the scan.
  // The refusal cases change these to 13 and 8.
  unsigned int exam = 12;
  unsigned int coil = 7;
  // Channels, Slices, XRes and YRes go into the record. By default they agree with ratioExtents
  // (5, 6, 3, 4) and coilExtents (5, 6, 4), so the record-against-extents check passes until a
  // case changes one side.
  int channels = 3;
  int slices = 4;
  int xRes = 5;
  int yRes = 6;
  // Written as int32 CalibrationType. The read test uses 0 for the Regular group and 1 for the
  // AlternateApodization group.
  int type = 0;
  float scanCenter = 2.5f;
  // Added to every ratio and coil value, so two groups in one file hold different arrays. With
  // seed 1, ratio(1, 2, 0, 3) is 1 + 20 + 0 + 3000 + 1 = 3022 with imaginary part 3.
  int seed = 1;
  // In x, y, channel, slice order, as the Python meshgrid uses them. Changing one entry lets the
  // record disagree with the array.
  int ratioExtents[4] = {5, 6, 3, 4};
  // In x, y, slice order, as the Python meshgrid uses them. The slice count must equal the ratios'
  // fourth extent for the file to be accepted.
  int coilExtents[3] = {5, 6, 4};
  std::string scanCenterText;  // when set, replaces scanCenter (for 'nan')
  std::string ratioFix;        // Python run after the ratios are made, on the array r
  std::string coilFix;         // the same for the virtual coils, on v
  // The first slice's corners are fixed in Text() at z = -15, so by default the two slices differ
  // only along z. The read test expects them as Plane(80, 60, -15) and Plane(80, 60, 15).
  std::string last = "[-40, 30, 15, 40, 30, 15, -40, -30, 15]";  // last slice's corners

  // Builds one "'name': {...}" entry that ast.literal_eval reads. The record's entry, position and
  // landmark are fixed at 91, 92 and 93.5, unlike the header's (2, 1, 12.5), so a read that takes
  // them from the record would show. ratioFix and coilFix are placed inside single quotes, so a
  // fix must quote its own strings with double quotes.
  std::string Text() const
  {
    // std::to_string prints six decimals, so 2.5 becomes "2.500000" and -4 becomes "-4.000000".
    // Python reads both back exactly as the same floats.
    auto number = [](double v)
    {
      return std::to_string(v);
    };
    // scanCenterText is inserted raw: "'nan'" becomes a Python string, which np.float32 in the
    // writer turns into a NaN.
    return "'" + name + "': {'Exam': " + std::to_string(exam) +
           ", 'CoilID': " + std::to_string(coil) + ", 'Channels': " + std::to_string(channels) +
           ", 'Slices': " + std::to_string(slices) + ", 'XRes': " + std::to_string(xRes) +
           ", 'YRes': " + std::to_string(yRes) + ", 'CalibrationType': " + std::to_string(type) +
           ", 'PatientEntry': 91, 'PatientPosition': 92, 'ScanCenter': " +
           (scanCenterText.empty() ? number(scanCenter) : scanCenterText) +
           ", 'Landmark': 93.5, 'CalibrationMax': 8.25, 'CalibrationMean': 1.5, "
           "'RatioMean': 0.75, 'first': [-40, 30, -15, 40, 30, -15, -40, -30, -15], "
           "'last': " +
           last + ", 'seed': " + std::to_string(seed) + ", 'ratios': (" +
           std::to_string(ratioExtents[0]) + ", " + std::to_string(ratioExtents[1]) + ", " +
           std::to_string(ratioExtents[2]) + ", " + std::to_string(ratioExtents[3]) +
           "), 'coils': (" + std::to_string(coilExtents[0]) + ", " +
           std::to_string(coilExtents[1]) + ", " + std::to_string(coilExtents[2]) +
           "), 'ratioFix': '" + ratioFix + "', 'coilFix': '" + coilFix + "'}";
  }
};

// The scan's set-up that the header below matches: entry 2, position 1, landmark 12.5.
std::string const Header = "(2, 1, 12.5)";

// Joins the groups into one description and runs the numpy prelude plus FileWriter with the path
// as argv[1] and the description as argv[2].
void WriteWithH5py(fs::path const& path, std::vector<Group> const& groups,
                   std::string const& header = Header)
{
  std::string description = "{'header': " + header + ", 'groups': {";
  for (Group const& g : groups)
  {
    // A trailing ", " after the last group is valid in a Python dict literal.
    description += g.Text() + ", ";
  }
  description += "}}";
  VoTest::ProcessResult const result =
      VoTest::RunPython(std::string(NumpyPrelude) + FileWriter, {path.string(), description});
  // A fatal assertion here returns only from this helper. The calling test goes on, with the
  // failure and the script's output recorded.
  ASSERT_EQ(0, result.exitCode) << result.output;
}

// The scan: exam 12, coil 7, landmark 12.5, position 1, entry 2.
boost::shared_ptr<VoRecon::Control::ProcessingControl> Scan(bool alternate)
{
  // Only the six parameters that the CalibrationFile constructor looks up, added in the order it
  // reads them.
  auto control = VoRecon::Control::ProcessingControl::Create();
  // Must be a bool: true selects AlternateApodization, and an int makes construction throw a bad
  // cast.
  Add(*control, "AlternateCalibrationType", alternate);
  Add(*control, "CoilConfigUID", 7);
  Add(*control, "ExamNumber", 12);
  // 12.5 is exactly representable. With entry 2 and position 1 it matches the default Header (2,
  // 1, 12.5) exactly.
  Add(*control, "Landmark", 12.5f);
  Add(*control, "PatientPosition", 1);
  Add(*control, "PatientEntry", 2);
  return control;
}

// Reads the way the application does: the exam-data top directory holds the file.
void Load(CalibrationFile& file, fs::path const& path)
{
  // Set before Load, so the file is loaded under its own directory as top directory.
  file.TopDirectory(path.parent_path());
  // ThrowOnMismatch makes a header that does not match the scan throw "Invalid ExamData: <path>"
  // instead of loading.
  file.Load(path, VoRecon::ExamData::LoadMode::ThrowOnMismatch);
}

// C++ twin of the writer's ratio formula, so a read can be compared with zero tolerance. All
// values are integers below 2^24, which are exact in float.
blitz::Array<Complex, 4> IndexRatios(int nx, int ny, int nc, int ns, int seed)
{
  // Column-major storage makes x the fastest index in memory. The loops below run x innermost, in
  // that same order.
  blitz::Array<Complex, 4> a(nx, ny, nc, ns, blitz::ColumnMajorArray<4>());
  for (int s = 0; s < ns; ++s)
    for (int c = 0; c < nc; ++c)
      for (int y = 0; y < ny; ++y)
        for (int x = 0; x < nx; ++x)
          a(x, y, c, s) = Complex(x + 10 * y + 100 * c + 1000 * s + seed, s - c);
  return a;
}

// Twin of the writer's coil formula. With seed 3, coil(3, 4, 2) = 3 + 40 + 2000 + 3 + 0.5 =
// 2046.5, which is the x + 10 y + 1000 s + 3.5 that LayoutChecker expects.
blitz::Array<float, 3> IndexCoils(int nx, int ny, int ns, int seed)
{
  blitz::Array<float, 3> a(nx, ny, ns, blitz::ColumnMajorArray<3>());
  for (int s = 0; s < ns; ++s)
    for (int y = 0; y < ny; ++y)
      for (int x = 0; x < nx; ++x)
        a(x, y, s) = x + 10 * y + 1000 * s + seed + 0.5f;
  return a;
}

// Construction needs no file: the storage identifier, exam, format and calibration type all come
// from the scan or the explicit arguments.
TEST(ParaxCalibrationFileTest, StorageDescriptionAndTypeFromTheScan)
{
  CalibrationFile const regular(*Scan(false));
  EXPECT_EQ(12u, regular.StorageInfo().Exam());
  EXPECT_EQ("Parax-Coil7", regular.StorageInfo().Identifier());
  EXPECT_EQ("h5", regular.StorageInfo().Format());
  EXPECT_EQ(Type::Regular, regular.CalibrationType());
  EXPECT_EQ(Type::AlternateApodization, CalibrationFile(*Scan(true)).CalibrationType());
  EXPECT_EQ(Type::AlternateApodization, CalibrationFile::Type(*Scan(true)));
  // Exam, coil and type are given explicitly. The identifier takes the coil as a signed number, so
  // coil -2 gives "Parax-Coil-2".
  CalibrationFile const given(3, -2, Type::AlternateApodization, *Scan(false));
  EXPECT_EQ("Parax-Coil-2", given.StorageInfo().Identifier());
  EXPECT_EQ(Type::AlternateApodization, given.CalibrationType());
  // The two-argument constructor takes only exam and coil, and its type is Regular.
  EXPECT_EQ(Type::Regular, CalibrationFile(3, 4).CalibrationType());
  // Nothing read yet: a record of defaults and empty arrays.
  EXPECT_EQ(-1, regular.Info().slices);
  EXPECT_EQ(0, regular.SensitivityRatios().numElements());
  // Validate with no arguments fails while nothing has been read.
  EXPECT_FALSE(regular.Validate());
}

TEST(ParaxCalibrationFileTest, ScanParametersAreLookedUpInOrder)
{
  // Adding the parameters one by one, each construction fails on the next one.
  std::vector<std::pair<std::string, std::function<void(VoRecon::Control::ProcessingControl&)>>>
      const parameters = {
          {"AlternateCalibrationType",
           [](VoRecon::Control::ProcessingControl& c) { Add(c, "AlternateCalibrationType", false); }},
          {"CoilConfigUID", [](VoRecon::Control::ProcessingControl& c) { Add(c, "CoilConfigUID", 7); }},
          {"ExamNumber", [](VoRecon::Control::ProcessingControl& c) { Add(c, "ExamNumber", 12); }},
          {"Landmark", [](VoRecon::Control::ProcessingControl& c) { Add(c, "Landmark", 1.0f); }},
          {"PatientPosition",
           [](VoRecon::Control::ProcessingControl& c) { Add(c, "PatientPosition", 1); }},
          {"PatientEntry", [](VoRecon::Control::ProcessingControl& c) { Add(c, "PatientEntry", 2); }},
      };
  // Starts empty; each pass first expects the named parameter to be reported missing, then adds
  // it.
  auto control = VoRecon::Control::ProcessingControl::Create();
  for (auto const& parameter : parameters)
  {
    EXPECT_EQ("Param with key " + parameter.first + " not found.",
              ReconMessage([&] { CalibrationFile file(*control); }));
    parameter.second(*control);
  }
  // ReconMessage gives "" when nothing is thrown, so all six are present and construction
  // succeeds.
  EXPECT_EQ("", ReconMessage([&] { CalibrationFile file(*control); }));
  // The type must be a bool.
  auto wrongType = Scan(false);
  // Replaces the bool with an int of the same key to reach the cast.
  wrongType->Erase("AlternateCalibrationType");
  Add(*wrongType, "AlternateCalibrationType", 1);
  EXPECT_THROW(CalibrationFile file(*wrongType), VoTest::BadCastException);
}

TEST(ParaxCalibrationFileTest, ReadsTheGroupOfItsTypeFromAFileH5pyWrote)
{
  VoTest::TempDirectory const directory("vo-parax-file-");
  fs::path const path = directory / "Parax-Coil7.h5";
  // The default group is Regular with seed 1 and 4 slices.
  Group regular;
  Group alternate;
  alternate.name = "AlternateApodization";
  alternate.type = 1;
  // Seed, slice count and scan centre all differ from the Regular group, so reading the wrong
  // group would fail at least one check.
  alternate.seed = 5;
  alternate.slices = 2;
  alternate.ratioExtents[3] = 2;
  alternate.coilExtents[2] = 2;
  alternate.scanCenter = -4;
  WriteWithH5py(path, {regular, alternate});

  struct Case
  {
    bool alternate;
    // A reference to the locals above, which outlive the loop.
    Group const& group;
  } const cases[] = {{false, regular}, {true, alternate}};
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.group.name);
    CalibrationFile file(*Scan(c.alternate));
    Load(file, path);
    EXPECT_EQ(path, file.ReadPath());
    CalibrationInfo const& info = file.Info();
    EXPECT_EQ(12u, info.exam);
    EXPECT_EQ(7u, info.coilId);
    EXPECT_EQ(3, info.channels);
    EXPECT_EQ(c.group.slices, info.slices);
    EXPECT_EQ(5, info.xRes);
    EXPECT_EQ(6, info.yRes);
    EXPECT_EQ(c.group.type, info.calibrationType);
    // Exact float comparison holds because 2.5 and -4 are exact in float32.
    EXPECT_EQ(c.group.scanCenter, info.scanCenter);
    EXPECT_EQ(8.25f, info.calibrationMax);
    EXPECT_EQ(1.5f, info.calibrationMean);
    EXPECT_EQ(0.75f, info.ratioMean);
    // The set-up comes from the header group, not from the type's record.
    EXPECT_EQ(2, info.patientEntry);
    EXPECT_EQ(1, info.patientPosition);
    EXPECT_EQ(12.5f, info.landmark);
    // The record's corners come back as the Plane values built from the Text() literals.
    EXPECT_EQ(Plane(80, 60, -15), info.FirstSliceCornerPoints());
    EXPECT_EQ(Plane(80, 60, 15), info.LastSliceCornerPoints());
    EXPECT_TRUE(VoTest::ArrayNear(file.SensitivityRatios(),
                                  IndexRatios(5, 6, 3, c.group.slices, c.group.seed),
                                  VoTest::Elementwise(0)));
    EXPECT_TRUE(VoTest::ArrayNear(file.VirtualCoils(),
                                  IndexCoils(5, 6, c.group.slices, c.group.seed),
                                  VoTest::Elementwise(0)));
    // The two-argument Validate takes exam 12 and coil 7 and passes on the loaded data.
    EXPECT_TRUE(file.Validate(12, 7));
  }
}

TEST(ParaxCalibrationFileTest, MatchingIsOnTheHeaderAlone)
{
  VoTest::TempDirectory const directory("vo-parax-file-");
  float const landmark = 12.5f;
  // The float one step above 12.5; float spacing there is 2^-20, about 9.5e-7.
  float const nextLandmark = std::nextafter(landmark, 100.0f);
  fs::path const path = directory / "Parax-Coil7.h5";
  // std::to_string prints nextLandmark as "12.500001", which float32 rounds back to that same
  // one-step-up value. off.h5 gets the same literal.
  WriteWithH5py(path, {Group()}, "(2, 1, " + std::to_string(nextLandmark) + ")");
  WriteWithH5py(directory / "off.h5", {Group()}, "(2, 1, 12.500001)");
  CalibrationFile file(*Scan(false));
  // Landmarks are compared exactly, so a difference of one float step already fails the match.
  EXPECT_FALSE(file.CheckMatch(directory / "off.h5"));

  // One float step: no match, nothing of the type group read, the header values kept.
  file.TopDirectory(directory.Path());
  // Loading the mismatched file throws and names it.
  EXPECT_EQ(
      "Invalid ExamData: " + (directory / "off.h5").string(),
      ReconMessage(
          [&] { file.Load(directory / "off.h5", VoRecon::ExamData::LoadMode::ThrowOnMismatch); }));
  // Entry and position match 2 and 1, and the landmark is the off value. Slices -1 and empty
  // ratios show the type group was not read.
  EXPECT_EQ(2, file.Info().patientEntry);
  EXPECT_EQ(1, file.Info().patientPosition);
  EXPECT_NE(12.5f, file.Info().landmark);
  EXPECT_EQ(-1, file.Info().slices);
  EXPECT_EQ(0, file.SensitivityRatios().numElements());

  struct Case
  {
    char const* name;
    std::string header;
    bool nanScan;
    bool matches;
  } const cases[] = {
      {"the scan's set-up", Header, false, true},
      {"another entry", "(3, 1, 12.5)", false, false},
      {"another position", "(2, 0, 12.5)", false, false},
      {"a landmark that is not a number", "(2, 1, 'nan')", false, false},
      {"a scan landmark that is not a number", Header, true, false},
  };
  // Each case rewrites the same path with a fresh header; the writer opens with 'w', so no earlier
  // group survives.
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.name);
    WriteWithH5py(path, {Group()}, c.header);
    auto scan = Scan(false);
    if (c.nanScan)
    {
      // A NaN scan landmark never compares equal to anything, so even the matching header fails.
      scan->Update("Landmark", std::numeric_limits<float>::quiet_NaN());
    }
    EXPECT_EQ(c.matches, CalibrationFile(*scan).CheckMatch(path));
  }

  // Exam and coil alone: only a header of zeros matches.
  WriteWithH5py(path, {Group()}, "(0, 0, 0.0)");
  // With no scan, the set-up compared against is entry 0, position 0 and landmark 0.0.
  EXPECT_TRUE(CalibrationFile(12, 7).CheckMatch(path));
  WriteWithH5py(path, {Group()}, Header);
  // The scan's own header (2, 1, 12.5) does not match a file object built without a scan.
  EXPECT_FALSE(CalibrationFile(12, 7).CheckMatch(path));
}

TEST(ParaxCalibrationFileTest, FilesThatCannotBeReadNameThemselves)
{
  VoTest::TempDirectory const directory("vo-parax-file-");
  fs::path const missing = directory / "missing.h5";
  fs::path const text = directory / "text.h5";
  VoTest::WriteFile(text, "not an HDF5 file");
  fs::path const regularOnly = directory / "regular.h5";
  WriteWithH5py(regularOnly, {Group()});
  fs::path const pipe = directory / "pipe.h5";
  // A named pipe exists at the path but is not a regular file; mode 0600 keeps it private to the
  // user.
  ASSERT_EQ(0, ::mkfifo(pipe.c_str(), 0600));
  // The file's name, then the reason that the system or the library gives.
  std::pair<fs::path, std::string> const cases[] = {
      {missing, "HDF5 Exception creating/opening " + missing.string() + ". "},
      {text, "File " + text.string() + " is not a valid HDF5 file!"},
      {pipe, "File Access Exception: " + pipe.string() +
                 ". File Cannot Be Read. It is a FIFO, not a regular file"},
  };
  for (auto const& c : cases)
  {
    SCOPED_TRACE(c.first.string());
    CalibrationFile file(*Scan(false));
    // Called three times below; each call tries to read the file again.
    auto const check = [&]
    {
      file.CheckMatch(c.first);
    };
    EXPECT_THAT(ReconMessage(check), testing::StartsWith("Error reading Parax Calibration file '" +
                                                         c.first.string() + "', because "));
    EXPECT_THAT(ReconMessage(check), testing::HasSubstr(c.second));
    // Read failures do not ask for a core.
    EXPECT_EQ("no core", VoTest::CoreRequestOf<VoTest::ReconException>(check));
  }
  // The alternate type's group is missing.
  CalibrationFile alternate(*Scan(true));
  EXPECT_EQ("Error reading Parax Calibration file '" + regularOnly.string() +
                "', because Subgroup AlternateApodization doesn't exist in HDF5 file!",
            ReconMessage([&] { Load(alternate, regularOnly); }));
  // The failed load leaves the ratios empty.
  EXPECT_EQ(0, alternate.SensitivityRatios().numElements());
}

TEST(ParaxCalibrationFileTest, CalibrationsThatDoNotFitAreRefused)
{
  struct Case
  {
    char const* name;
    Group group;
    int scanChannels;
    std::string reason;
  };
  std::vector<Case> cases;
  {
    // Only the exam changes; the reason names both exams.
    Case c{"another exam", Group(), 0, "it belongs to exam 13, not to exam 12"};
    c.group.exam = 13;
    cases.push_back(c);
  }
  {
    Case c{"another coil", Group(), 0, "it belongs to coil 8, not to coil 7"};
    c.group.coil = 8;
    cases.push_back(c);
  }
  {
    // Slices 4 against coils of 3 slices. The message lists the record values, then the extents of
    // both arrays, in x, y, channel, slice order.
    Case c{"virtual coils of one slice less", Group(), 0,
           "its record gives XRes 5, YRes 6, Channels 3 and Slices 4, but its SensitivityRatios "
           "have the extents (5, 6, 3, 4) and its VirtualCoils (5, 6, 3)"};
    c.group.coilExtents[2] = 3;
    cases.push_back(c);
  }
  {
    Case c{"ratios of another channel count", Group(), 0,
           "its record gives XRes 5, YRes 6, Channels 3 and Slices 4, but its SensitivityRatios "
           "have the extents (5, 6, 2, 4) and its VirtualCoils (5, 6, 4)"};
    // Ratios of 2 channels against Channels 3.
    c.group.ratioExtents[2] = 2;
    cases.push_back(c);
  }
  {
    // Record and extents agree on one slice, so only the slice-count check can refuse it.
    Case c{"one slice", Group(), 0, "it holds 1 slice; at least 2 are needed to place it"};
    c.group.slices = 1;
    c.group.ratioExtents[3] = 1;
    c.group.coilExtents[2] = 1;
    cases.push_back(c);
  }
  {
    // The ratios get 257 channels as well, so the extent check passes and the channel limit is
    // what refuses it.
    Case c{"more channels than a calibration may hold", Group(), 0,
           "it holds 257 channels, more than the 256 a calibration may hold"};
    c.group.channels = 257;
    c.group.ratioExtents[2] = 257;
    cases.push_back(c);
  }
  {
    // NumChannels 4 from the scan exceeds the file's 3.
    Case c{"fewer channels than the scan", Group(), 4,
           "it holds 3 channels, fewer than the scan's 4"};
    cases.push_back(c);
  }
  {
    // An equal channel count is accepted: the empty reason leads to the success branch below.
    Case c{"as many channels as the scan", Group(), 3, ""};
    cases.push_back(c);
  }
  {
    Case c{"a scan centre that is not a number", Group(), 0,
           "its ScanCenter or slice corners hold a value that is not a finite number"};
    c.group.scanCenterText = "'nan'";
    cases.push_back(c);
  }
  {
    Case c{"first and last slice at one place", Group(), 0,
           "its first and last slices have the same upper-left corner (-40, 30, -15 mm), so its "
           "4 slices have no slice axis to resample along"};
    // The last slice's first corner now equals the first slice's (-40, 30, -15), while its other
    // corners still differ.
    c.group.last = "[-40, 30, -15, 40, 30, 15, -40, -30, 15]";
    cases.push_back(c);
  }
  {
    Case c{"an infinite ratio", Group(), 0,
           "its SensitivityRatios hold a value that is not a finite number"};
    // Double quotes, because Text() wraps the fix in single quotes. Index (1, 2, 0, 3) lies inside
    // the default (5, 6, 3, 4).
    c.group.ratioFix = "r[1, 2, 0, 3] = complex(0, float(\"inf\"))";
    cases.push_back(c);
  }
  {
    Case c{"a virtual coil that is not a number", Group(), 0,
           "its VirtualCoils hold a value that is not a finite number"};
    // (4, 5, 3) is the last element of the default 5 x 6 x 4 coils.
    c.group.coilFix = "v[4, 5, 3] = float(\"nan\")";
    cases.push_back(c);
  }
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.name);
    // A fresh directory per case, so no file of an earlier case is found.
    VoTest::TempDirectory const directory("vo-parax-file-");
    fs::path const path = directory / "Parax-Coil7.h5";
    WriteWithH5py(path, {c.group});
    auto scan = Scan(false);
    // NumChannels is added only when the case sets it. ScanChannels is 0 when it is absent, as the
    // next check expects.
    if (c.scanChannels > 0)
    {
      Add(*scan, "NumChannels", c.scanChannels);
    }
    CalibrationFile file(*scan);
    EXPECT_EQ(c.scanChannels, file.ScanChannels());
    std::string const message = ReconMessage([&] { Load(file, path); });
    // An empty reason marks a case that must load and validate.
    if (c.reason.empty())
    {
      EXPECT_EQ("", message);
      EXPECT_TRUE(file.Validate(12, 7));
      continue;
    }
    // Each refusal is one message: the file path, "because", then the case's reason.
    EXPECT_EQ("Error reading Parax Calibration file '" + path.string() + "', because " + c.reason,
              message);
    // Nothing of a refused calibration is kept for use.
    EXPECT_EQ(0, file.SensitivityRatios().numElements());
    EXPECT_EQ(0, file.VirtualCoils().numElements());
    EXPECT_FALSE(file.Validate());
  }
}

// Arrays that declare hundreds of gigabytes in a file of a few kilobytes (chunked storage, no
// chunk written) are refused by their declared extents before anything is allocated: against
// the record first, then, when the record itself asks for that much, against the dataset
// limit. Read in a child process whose address space could not hold them; it checks that the
// message names its own file.
TEST(ParaxCalibrationFileTest, ArraysThatDeclareTooManyBytesAreRefusedBeforeTheyAreRead)
{
  VoTest::PrepareChildProcess();
  VO_SKIP_ADDRESS_SPACE_LIMIT_UNDER_ASAN();
  // The threadsafe style runs the test binary again for the death test, instead of forking the
  // current process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The declared shape is 4 * 3 * 65536 * 65536 complex64 elements, which is 412316860416 bytes.
  // No chunk is written, so the file stays small.
  std::string const hugeRatios =
      "del f['Regular/Data/SensitivityRatios']\n"
      "f.create_dataset('Regular/Data/SensitivityRatios', shape=(4, 3, 65536, 65536), "
      "dtype=np.complex64, chunks=(1, 1, 64, 64))\n";
  struct Case
  {
    char const* name;
    Group group;
    std::string tamper;
    std::string reason;
  };
  std::vector<Case> cases;
  // The record still says XRes 5 and YRes 6. The extents are reported in x, y, channel, slice
  // order, reversed from the stored (4, 3, 65536, 65536).
  cases.push_back(
      {"against the record", Group(), hugeRatios,
       "its record gives XRes 5, YRes 6, Channels 3 and Slices 4, but its SensitivityRatios have "
       "the extents (65536, 65536, 3, 4) and its VirtualCoils (5, 6, 4)"});
  {
    // The coils are enlarged too, and the record asks for 65536 x 65536. The extent check then
    // passes and the dataset limit of 4294967296 bytes refuses the ratios.
    Case c{"a record that asks for that much", Group(),
           hugeRatios +
               "del f['Regular/Data/VirtualCoils']\n"
               "f.create_dataset('Regular/Data/VirtualCoils', shape=(4, 65536, 65536), "
               "dtype=np.float32, chunks=(1, 64, 64))\n",
           "its dataset SensitivityRatios declares extents (4, 3, 65536, 65536) of 412316860416 "
           "bytes, more than the limit of 4294967296 bytes (VoHdf5.MaximumDatasetBytes)"};
    c.group.xRes = 65536;
    c.group.yRes = 65536;
    cases.push_back(c);
  }
  {
    // 1 << 33 = 8589934592 float32 corners, which is 34359738368 bytes. This is refused by the
    // same dataset limit.
    Case c{"corners", Group(),
           "del f['Regular/Info/LastSliceCornerPoints']\n"
           "f.create_dataset('Regular/Info/LastSliceCornerPoints', shape=(1 << 33,), "
           "dtype=np.float32, chunks=(4096,))\n",
           "its dataset LastSliceCornerPoints declares extents (8589934592) of 34359738368 "
           "bytes, more than the limit of 4294967296 bytes (VoHdf5.MaximumDatasetBytes)"};
    cases.push_back(c);
  }
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.name);
    VoTest::TempDirectory const directory("vo-parax-file-");
    fs::path const path = directory / "Parax-Coil7.h5";
    WriteWithH5py(path, {c.group});
    // Opens the written file read-write and applies the case's Python, which deletes a dataset and
    // recreates it chunked and empty.
    VoTest::ProcessResult const tampered = VoTest::RunPython(
        "import sys, h5py, numpy as np\nf = h5py.File(sys.argv[1], 'r+')\n" + c.tamper,
        {path.string()});
    ASSERT_EQ(0, tampered.exitCode) << tampered.output;
    // Under 200000 bytes on disk, though the declared extents are far larger.
    ASSERT_LT(fs::file_size(path), 200000u);
    // The child exits 0 only when the message is the expected one and no ratios are kept. It
    // prints the message so that stderr can be matched.
    EXPECT_EXIT(
        VoTest::RunInChild({},
                           [&]
                           {
                             // After this, an allocation of the declared size cannot succeed, so
                             // only a refusal before reading lets the child pass.
                             VoTest::LimitAddressSpace();
                             CalibrationFile file(*Scan(false));
                             std::string const message = ReconMessage([&] { Load(file, path); });
                             std::string const expected = "Error reading Parax Calibration file '" +
                                                          path.string() + "', because " + c.reason;
                             // Any difference throws; the uncaught exception makes the child exit
                             // with a nonzero code.
                             if (message != expected || file.SensitivityRatios().numElements() != 0)
                             {
                               throw std::runtime_error("unexpected: " + message);
                             }
                             std::fprintf(stderr, "%s\n", message.c_str());
                           }),
        ::testing::ExitedWithCode(0), testing::HasSubstr(c.reason + "\n"));
  }
}

// Checks the file that the round trip below writes.
char const* const LayoutChecker = R"(
import sys
import h5py
import numpy as np

with h5py.File(sys.argv[1], 'r') as f:
    assert sorted(f.keys()) == ['AlternateApodization', 'Header'], list(f.keys())
    assert sorted(f['Header'].keys()) == ['Landmark', 'PatientEntry', 'PatientPosition']
    for name, dtype, value in [('PatientEntry', np.int32, 2), ('PatientPosition', np.int32, 1),
                               ('Landmark', np.float32, 12.5)]:
        d = f['Header'][name]
        assert d.dtype == dtype and d.shape == (1,) and d[0] == value, (name, d.dtype, d[...])
    g = f['AlternateApodization']
    assert sorted(g.keys()) == ['Data', 'Info'], list(g.keys())
    info = g['Info']
    expected = {'Exam': (np.uint32, 12), 'CoilID': (np.uint32, 7), 'Channels': (np.int32, 2),
                'Slices': (np.int32, 3), 'XRes': (np.int32, 4), 'YRes': (np.int32, 5),
                'CalibrationType': (np.int32, 1), 'PatientEntry': (np.int32, 2),
                'PatientPosition': (np.int32, 1), 'ScanCenter': (np.float32, -3.5),
                'Landmark': (np.float32, 12.5), 'CalibrationMax': (np.float32, 6.0),
                'CalibrationMean': (np.float32, 2.0), 'RatioMean': (np.float32, 0.25)}
    assert sorted(info.keys()) == sorted(list(expected) + ['FirstSliceCornerPoints',
                                                           'LastSliceCornerPoints'])
    for name, (dtype, value) in expected.items():
        d = info[name]
        assert d.dtype == dtype and d.shape == (1,) and d[0] == value, (name, d.dtype, d[...])
    assert np.array_equal(info['FirstSliceCornerPoints'][...],
                          np.array([-20, 10, 1, 20, 10, 1, -20, -10, 1], np.float32))
    assert info['LastSliceCornerPoints'].dtype == np.float32
    assert np.array_equal(info['LastSliceCornerPoints'][...],
                          np.array([-20, 10, 9, 20, 10, 9, -20, -10, 9], np.float32))
    r = g['Data/SensitivityRatios']
    assert r.dtype.names == ('real', 'imag') and r.dtype.itemsize == 8
    assert r.dtype.fields['real'] == (np.dtype('<f4'), 0) and r.dtype.fields['imag'] == (np.dtype('<f4'), 4)
    assert r.shape == (3, 2, 5, 4), r.shape  # slices, channels, y, x
    values = r[...]
    ratios = (values['real'] + 1j * values['imag']).transpose()
    x, y, c, s = np.meshgrid(*[np.arange(n) for n in (4, 5, 2, 3)], indexing='ij')
    assert np.array_equal(ratios, (x + 10 * y + 100 * c + 1000 * s + 3) + 1j * (s - c))
    v = g['Data/VirtualCoils']
    assert v.dtype == np.float32 and v.shape == (3, 5, 4), (v.dtype, v.shape)
    x, y, s = np.meshgrid(*[np.arange(n) for n in (4, 5, 3)], indexing='ij')
    assert np.array_equal(v[...].transpose(), x + 10 * y + 1000 * s + 3.5)
print('checked')
)";

// A record that agrees with IndexRatios(4, 5, 2, 3, 3) and IndexCoils(4, 5, 3, 3): 2 channels, 3
// slices, XRes 4 and YRes 5.
CalibrationInfo WrittenInfo()
{
  CalibrationInfo info;
  info.exam = 12;
  info.coilId = 7;
  info.channels = 2;
  info.slices = 3;
  info.xRes = 4;
  info.yRes = 5;
  info.calibrationType = 1;
  info.patientEntry = 2;
  info.patientPosition = 1;
  info.scanCenter = -3.5f;
  info.landmark = 12.5f;
  info.calibrationMax = 6.0f;
  info.calibrationMean = 2.0f;
  info.ratioMean = 0.25f;
  // LayoutChecker expects these corners as [-20, 10, 1, 20, 10, 1, -20, -10, 1].
  info.FirstSliceCornerPoints(Plane(40, 20, 1));
  info.LastSliceCornerPoints(Plane(40, 20, 9));
  return info;
}

TEST(ParaxCalibrationFileTest, WrittenFileAsH5pyReadsItAndReadBack)
{
  VoTest::TempDirectory const directory("vo-parax-file-");
  fs::path const path = directory / "Parax-Coil7.h5";
  CalibrationInfo const info = WrittenInfo();
  blitz::Array<Complex, 4> const ratios = IndexRatios(4, 5, 2, 3, 3);
  blitz::Array<float, 3> const coils = IndexCoils(4, 5, 3, 3);
  {
    CalibrationFile writer(12, 7);
    // One path for both header and calibration, so both writes land in one file.
    writer.UseWritePaths(path, path);
    // Calibration first, header second: neither truncates the other.
    writer.Write(info, ratios, coils, Type::AlternateApodization);
    writer.WriteHeader(info);
  }
  // h5py checks the layout: groups, dtypes, shapes (1,) for scalars, a compound real/imag for the
  // ratios and reversed array shapes.
  VoTest::ProcessResult const checked = VoTest::RunPython(LayoutChecker, {path.string()});
  EXPECT_EQ(0, checked.exitCode) << checked.output;
  // The checker prints "checked" only after every assertion passes.
  EXPECT_EQ("checked\n", checked.output);

  // The alternate type reads the AlternateApodization group, and the header (2, 1, 12.5) matches
  // this scan.
  CalibrationFile file(*Scan(true));
  Load(file, path);
  CalibrationInfo const& read = file.Info();
  EXPECT_EQ(info.exam, read.exam);
  EXPECT_EQ(info.coilId, read.coilId);
  EXPECT_EQ(info.channels, read.channels);
  EXPECT_EQ(info.slices, read.slices);
  EXPECT_EQ(info.xRes, read.xRes);
  EXPECT_EQ(info.yRes, read.yRes);
  EXPECT_EQ(info.calibrationType, read.calibrationType);
  EXPECT_EQ(info.patientEntry, read.patientEntry);
  EXPECT_EQ(info.patientPosition, read.patientPosition);
  EXPECT_EQ(info.scanCenter, read.scanCenter);
  EXPECT_EQ(info.landmark, read.landmark);
  EXPECT_EQ(info.calibrationMax, read.calibrationMax);
  EXPECT_EQ(info.calibrationMean, read.calibrationMean);
  EXPECT_EQ(info.ratioMean, read.ratioMean);
  EXPECT_EQ(info.FirstSliceCornerPoints(), read.FirstSliceCornerPoints());
  EXPECT_EQ(info.LastSliceCornerPoints(), read.LastSliceCornerPoints());
  // Zero tolerance: the written values are exact in float.
  EXPECT_TRUE(VoTest::ArrayNear(file.SensitivityRatios(), ratios, VoTest::Elementwise(0)));
  EXPECT_TRUE(VoTest::ArrayNear(file.VirtualCoils(), coils, VoTest::Elementwise(0)));
}

// The groups at the root of an HDF5 file, as h5py lists them.
std::string RootGroups(fs::path const& path)
{
  // Prints the sorted root names joined by commas; a file with no groups prints an empty line.
  VoTest::ProcessResult const listed = VoTest::RunPython(
      "import sys, h5py\nprint(','.join(sorted(h5py.File(sys.argv[1], 'r').keys())))",
      {path.string()});
  // A failure is returned as text, so the comparison in the test shows the output.
  return listed.exitCode == 0 ? listed.output : "failed: " + listed.output;
}

TEST(ParaxCalibrationFileTest, WriterPathsAndRefusals)
{
  VoTest::TempDirectory const directory("vo-parax-file-");
  fs::path const first = directory / "first.h5";
  fs::path const second = directory / "second.h5";
  CalibrationInfo const info = WrittenInfo();
  blitz::Array<Complex, 4> const ratios = IndexRatios(4, 5, 2, 3, 3);
  blitz::Array<float, 3> const coils = IndexCoils(4, 5, 3, 3);

  // No writer yet: an assertion, and no file.
  CalibrationFile file(12, 7);
  // Without UseWritePaths, both writes fail an assertion that asks for no core.
  EXPECT_EQ("no core", VoTest::CoreRequestOf<VoTest::AssertException>(
                           [&] { file.Write(info, ratios, coils, Type::Regular); }));
  EXPECT_EQ("no core",
            VoTest::CoreRequestOf<VoTest::AssertException>([&] { file.WriteHeader(info); }));
  // The failed writes created nothing in the directory.
  EXPECT_TRUE(VoTest::ListTree(directory.Path()).empty());

  // Two paths: after the calls below, the first holds only a Header, and the second holds both
  // types and a Header.
  file.UseWritePaths(first, second);
  file.WriteHeader(info);
  file.Write(info, ratios, coils, Type::Regular);
  file.Write(info, ratios, coils, Type::AlternateApodization);
  EXPECT_EQ("Header\n", RootGroups(first));
  EXPECT_EQ("AlternateApodization,Header,Regular\n", RootGroups(second));

  // The same type again with other extents: the file layer refuses to overwrite.
  blitz::Array<float, 3> const otherCoils = IndexCoils(4, 5, 2, 3);
  // Regular is written again with coils of 2 slices instead of 3, and the write fails, naming the
  // second file.
  EXPECT_EQ("Error writing Parax Calibration file '" + second.string() + "'",
            ReconMessage([&] { file.Write(info, ratios, otherCoils, Type::Regular); }));

  // A writer that cannot be made leaves the previous one.
  EXPECT_THROW(file.UseWritePaths(directory / "no" / "such.h5", directory / "no" / "such.h5"),
               std::runtime_error);
  fs::remove(first);
  // A directory where the first file was makes the header write fail, with both paths in the
  // message.
  fs::create_directory(first);
  EXPECT_EQ("Unknown error writing Parax Calibration file headers '" + first.string() + "' and '" +
                second.string() + "'",
            ReconMessage([&] { file.WriteHeader(info); }));

  // New paths truncate their files.
  fs::path const single = directory / "single.h5";
  // Non-HDF5 contents, which the new paths must replace.
  VoTest::WriteFile(single, "old contents");
  file.UseWritePaths(single, single);
  // An empty line: the file now opens as HDF5 with no root groups.
  EXPECT_EQ("\n", RootGroups(single));
}

}  // namespace
