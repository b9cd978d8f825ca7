// The prognostics at the end of a build: the six descriptive parameters, the "Scan Info",
// "Anatomy" and "Recon Note" records as a recording sink receives them, and the coil text.

#include <cstring>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Common/ChannelTranslationTable.h"
#include "Core/ChannelCompression.h"
#include "Legacy/ControlSourceTestSupport.h"
#include "System/Utilities/Prognostic.h"

namespace
{

using VoRecon::Legacy::CttImagingReceive;
using VoRecon::Legacy::RvControlSource;
using VoSystem::Prognostic;
using VoSystem::PrognosticInterface;
using VoTest::Apply;
using VoTest::BaseScan;
using VoTest::Build;
using VoTest::Check;
using VoTest::Coil;
using VoTest::Control;
using VoTest::ControlPointer;
using VoTest::ControlWith;
using VoTest::DataOf;
using VoTest::Is;
using VoTest::MessageOf;
using VoTest::P;
using VoTest::ReconException;
using VoTest::SetCoilConfiguration;
using VoTest::Setting;
using VoTest::SyntheticPfile;

// Keeps from each sent prognostic only its first value, as a string, together with whether each
// timestamp differs from Prognostic::Epoch().
struct Record
{
  std::string id;
  std::string name;
  std::string unit;
  std::string value;
  Prognostic::PrognosticType type;
  bool firstStamped;
  bool secondStamped;
};

// A sink that stores every record sent through it, in order.
class RecordingSink : public PrognosticInterface
{
public:
  std::vector<Record> records;

protected:
  void DoSend(Prognostic const& record) override
  {
    // at(0) throws if a record arrives without values.
    records.push_back({record.Id(), record.Name(), record.Unit(),
                       record.Values().at(0).As<std::string>(), record.Type(),
                       record.FirstTime() != Prognostic::Epoch(),
                       record.SecondTime() != Prognostic::Epoch()});
  }
};

// Binds a recording sink while it lives.
class Recorder
{
public:
  // Keeps what PrognosticInterface::New() returns and binds it back in the destructor, so each
  // recorder must be created before the build or send it is meant to observe.
  Recorder() : myFormer(PrognosticInterface::New()), mySink(boost::make_shared<RecordingSink>())
  {
    PrognosticInterface::BindImplementation(mySink);
  }
  ~Recorder() { PrognosticInterface::BindImplementation(myFormer); }

  std::vector<Record> const& Records() const { return mySink->records; }
  // Returns the first record with the given name; "<not sent>" makes a missing record show up
  // clearly in an EXPECT_EQ failure.
  std::string ValueOf(std::string const& name) const
  {
    for (Record const& record : mySink->records)
    {
      if (record.name == name)
      {
        return record.value;
      }
    }
    return "<not sent>";
  }

private:
  boost::shared_ptr<PrognosticInterface> myFormer;
  boost::shared_ptr<RecordingSink> mySink;
};

// Clears the whole field and then copies the text without its terminator, so text of at most
// Width-1 characters stays zero-terminated.
template <std::size_t Width>
void SetText(char (&field)[Width], char const* text)
{
  std::memset(field, 0, Width);
  std::memcpy(field, text, std::strlen(text));
}

// Fills in the descriptive header fields that the Scan Info text reports. For example, sctime
// 183500000 appears as "ScanTime: 183.5 [sec]" (divided by 1,000,000) and frequency 639000000
// appears as "CF:63900000".
SyntheticPfile DescribedScan()
{
  SyntheticPfile scan = BaseScan();
  _MRIMAGEDATATYPE& image = scan.Header().rdb_hdr_image;
  SetText(image.cname, "HEAD 8");
  SetText(image.psdname, "fse");
  SetText(image.psdnameannot, " ");
  SetText(image.anatomy, "BRAIN");
  scan.Set("rdb_hdr_image.sctime", 183500000)
      .Set("rdb_hdr_image.plane", 2)
      .Set("rdb_hdr_rec.rdb_hdr_scancent", 12.5)
      .Set("rdb_hdr_rec.rdb_hdr_ps_mps_r1", 13)
      .Set("rdb_hdr_rec.rdb_hdr_ps_mps_r2", 1)
      .Set("rdb_hdr_rec.rdb_hdr_ps_mps_freq", 639000000)
      .Set("rdb_hdr_rec.rdb_hdr_psc_ta", 150);
  return scan;
}

// The acquisition part of the Recon Note for DescribedScan, which keeps BaseScan's two slices and
// single channel.
std::string const BaseAcquisition =
    "Acq: Slice(2) x Echo(1) x FreqX(4) x PhaseY(2) x Ch(1) NonEDR, "
    "Plane: Axial";

TEST(Prognostics, ParametersAndRecords)
{
  Recorder const recorder;
  ControlPointer const control = Build(DescribedScan());
  for (Check const& check :
       {Is("CoilName", "HEAD 8"), Is("PSDName", "fse"), Is("Anatomy", "BRAIN"),
        Is("PSDNameAnnotation", " "), Is("ScanDuration", 183500000.0f), Is("ScanPlane", "Axial")})
  {
    check(*control);
  }
  // ASSERT stops the test before Records()[2] is read if fewer than three records were sent.
  ASSERT_EQ(3u, recorder.Records().size());
  // The records arrive in this fixed order: Scan Info, Anatomy, Recon Note.
  EXPECT_EQ("Scan Info", recorder.Records()[0].name);
  EXPECT_EQ(Prognostic::PrognosticType::ScanInfo, recorder.Records()[0].type);
  EXPECT_EQ("Anatomy", recorder.Records()[1].name);
  EXPECT_EQ("Recon Note", recorder.Records()[2].name);
  for (Record const& record : recorder.Records())
  {
    SCOPED_TRACE(record.name);
    EXPECT_EQ("reconID", record.id);
    EXPECT_EQ("string", record.unit);
    // Only the first timestamp is set; the second stays at the epoch.
    EXPECT_TRUE(record.firstStamped);
    EXPECT_FALSE(record.secondStamped);
    if (record.name != "Scan Info")
    {
      // Only Scan Info carries the ScanInfo type; the other two are Default.
      EXPECT_EQ(Prognostic::PrognosticType::Default, record.type);
    }
  }
  // A blank annotation is left out; the gains are written one higher than stored.
  EXPECT_EQ(
      "PSD:fse, Coil: HEAD 8, ScanTime: 183.5 [sec], TablePosition: 12.5 [mm], Prescan: "
      "R1:13/R2:1/CF:63900000/TA:150",
      recorder.ValueOf("Scan Info"));
  EXPECT_EQ("BRAIN", recorder.ValueOf("Anatomy"));
  // The base scan enables no options, so both App and Opt are empty.
  EXPECT_EQ("App: , Opt: , " + BaseAcquisition, recorder.ValueOf("Recon Note"));
}

TEST(Prognostics, ScanInfoNamesTheAnnotationAndTheActiveCoil)
{
  SyntheticPfile scan = DescribedScan();
  SetText(scan.Header().rdb_hdr_image.psdnameannot, "fast");
  // Configuration A is inactive and B is active, so B's name is the one shown in parentheses after
  // the coil name.
  SetCoilConfiguration(scan, 0, "A", false, {{CttImagingReceive}});
  SetCoilConfiguration(scan, 1, "B", true, {{CttImagingReceive}});
  Recorder const recorder;
  Build(scan);
  // A non-blank annotation follows the PSD name after one space.
  EXPECT_THAT(recorder.ValueOf("Scan Info"),
              ::testing::StartsWith("PSD:fse fast, Coil: HEAD 8(B), ScanTime"));
}

TEST(Prognostics, ReconNoteListsTheOptionsInUse)
{
  SyntheticPfile scan = DescribedScan();
  std::vector<Setting> const settings = {{"rdb_hdr_virtual_chan_policy", 2},
                                         {"rdb_hdr_num_virtual_channels", 8},
                                         {"rdb_hdr_virtual_chan_uniformity_type", 1},
                                         {"rdb_hdr_exec_ctrl", 1 << 11},
                                         {"rdb_hdr_parax", 2},
                                         {"rdb_hdr_parax_R", 0.5},
                                         {"rdb_hdr_parax_slice_R", 1},
                                         {"rdb_hdr_cs_flag", 1},
                                         {"rdb_hdr_cs_factor", 2.5},
                                         {"rdb_hdr_data_collect_type", 2048 + 8192 + 256},
                                         {"rdb_hdr_channel_combine_method", 4},
                                         {"rdb_hdr_coil_map_smooth_factor", 1},
                                         {"rdb_hdr_channel_combine_filter_width", 1},
                                         {"rdb_hdr_nslices", 1},
                                         {"rdb_hdr_zip_factor", 2},
                                         {"rdb_hdr_echo_pc_ctrl", 2},
                                         {"rdb_hdr_miro", 2},
                                         {"rdb_hdr_ime_scic_enable", 1},
                                         {"rdb_hdr_dromeline_type", 3},
                                         {"rdb_hdr_dromeline_filter_x_nr_val", 2},
                                         {"rdb_hdr_dromeline_filter_x_sh_val", 3},
                                         {"rdb_hdr_point_size", 4}};
  // Each of these header settings contributes one token to the Opt part of the note below.
  Apply(scan, settings);
  // Together with the 32-coil configuration, this gives the Ch(32) in the acquisition text.
  scan.Header().rdb_hdr_rec.rdb_hdr_dab[0].stop_rcv = 31;
  SetCoilConfiguration(scan, 0, "COIL", true, std::vector<Coil>(32, Coil{CttImagingReceive}));
  Recorder const recorder;
  Build(scan);
  // The tokens appear in a fixed order, and the list of options ends with a comma before "Acq:".
  EXPECT_EQ(
      "App: , Opt: Compression(8) CalscanUnif Realtime PhaseParax(2.00 x 1.00) CS(2.50) "
      "HalfEcho 3QNex eC3 NPW ZIP2 EchoPC MIRO1 SCIC DrmlFilter(188) DefFilter(2D/N2/S3), "
      "Acq: Slice(1) x Echo(1) x FreqX(4) x PhaseY(2) x Ch(32) EDR, Plane: Axial",
      recorder.ValueOf("Recon Note"));
}

// A source whose application adds its own text to the note.
class ApplicationSource : public RvControlSource
{
public:
  using RvControlSource::RvControlSource;
  // The leading space is kept as written, which gives the two spaces in "Opt:  App-Text".
  std::string CreateApplicationPrognostics(ProcessingControl const&) const override
  {
    return " App-Text";
  }
};

TEST(Prognostics, ReconNoteTokensFromTheControl)
{
  // Built once; each row below changes a copy instead of this control.
  ControlPointer const control = Build(DescribedScan());
  struct Case
  {
    char const* what;
    std::function<void(Control&)> change;
    std::string note;
  };
  std::vector<Case> const cases = {
      {"several phases", [](Control& c) { c.Update("NumPhases", 3); },
       "App: , Opt: , Acq: NumPhase(3) x Slice(2) x Echo(1) x FreqX(4) x PhaseY(2) x Ch(1) "
       "NonEDR, Plane: Axial"},
      {"every complex combination",
       [](Control& c)
       {
         c.Update("UseComplexCombine", true);
         c.Update("UseEnhancedComplexChannelCombine", true);
         c.Update("UseComplexCombineForMagPhaseIQImages", true);
       },
       "App: , Opt: C3 eC3 , " + BaseAcquisition},
      {"magnitude complex combination",
       [](Control& c) { c.Update("UseComplexCombineForMagPhaseIQImages", true); },
       "App: , Opt: C3-Mag , " + BaseAcquisition},
      {"phase and slice Parax, Zeb",
       [](Control& c)
       {
         c.Update("PhaseParax", true);
         c.Update("SliceParax", true);
         c.Update("PhaseParaxAcceleration", 2.0f);
         c.Update("ZebScan", true);
       },
       "App: , Opt: PhaseParax(2.00 x 1.00) ZEB(2.00 x 1.00) , " + BaseAcquisition},
      {"flags that are absent are not written",
       [](Control& c)
       {
         c.Erase("CompressionEnabled");
         c.Erase("OmbraEnabled");
         c.Erase("PSMDE");
       },
       "App: , Opt: , " + BaseAcquisition},
      {"optimal compression with self uniformity",
       [](Control& c)
       {
         c.Update("CompressionEnabled", true);
         c.Update("UniformityCorrectionEnabled", true);
         c.Update("ChannelNoiseProcessingMethod",
                  VoRecon::ChannelNoiseProcessingMethod::OptimalSnrNoiseDecorrelation);
         c.Update("CompressionUniformityProfile", VoRecon::ChannelCompressionUniformityProfile::
                                                      SelfSensitivityUniformityOptimalToBalanced);
       },
       "App: , Opt: Optimal SelfUnif , " + BaseAcquisition},
  };
  RvControlSource const source;
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.what);
    // Parameters of their own: the built control stays as it is for the next row.
    ControlPointer const copy = Control::Create();
    // Each parameter is copied into a new Param, so Update and Erase on the copy leave the shared
    // control unchanged.
    for (auto const& entry : control->Collection().Entries())
    {
      copy->Add(boost::make_shared<VoRecon::Control::Param>(*entry.second));
    }
    c.change(*copy);
    // A fresh recorder per row means ValueOf sees only the note sent for that row.
    Recorder const recorder;
    // Sends the Recon Note built from the copy to whichever sink is bound at the time.
    source.CreateAndLogReconNotePrognostics(*copy);
    EXPECT_EQ(c.note, recorder.ValueOf("Recon Note"));
  }

  Recorder const recorder;
  // The application source's text lands at the end of the Opt part, before the acquisition text.
  ApplicationSource(DataOf(DescribedScan())).CreateAndLogReconNotePrognostics(*control);
  EXPECT_EQ("App: , Opt:  App-Text, " + BaseAcquisition, recorder.ValueOf("Recon Note"));
}

TEST(Prognostics, CoilText)
{
  // Builds a table whose configurations sit at the given indices (by default 0 to n-1) and returns
  // the coil text for CoilName "N".
  auto coil = [](std::vector<std::pair<std::string, bool>> const& configurations,
                 std::vector<unsigned long> indices = {})
  {
    VoRecon::ChannelTranslationTable table;
    for (std::size_t i = 0; i < configurations.size(); ++i)
    {
      unsigned long const index = indices.empty() ? i : indices[i];
      table[index].LogicalName = configurations[i].first;
      table[index].IsActiveScanningConfig = configurations[i].second;
    }
    ControlPointer const control = ControlWith({P("CoilName", std::string("N")), P("CTT", table)});
    return RvControlSource::CoilName(*control);
  };
  // The first active configuration with a name is appended in parentheses.
  EXPECT_EQ("N(B)", coil({{"A", false}, {"B", true}}));
  // Without any active configuration, only the bare coil name is returned.
  EXPECT_EQ("N", coil({{"A", false}, {"B", false}}));
  // When several configurations are active, the first one wins.
  EXPECT_EQ("N(A)", coil({{"A", true}, {"B", true}}));
  // An empty table also gives the bare name.
  EXPECT_EQ("N", coil({}));
  // An active configuration without a name does not end the search.
  EXPECT_EQ("N(B)", coil({{"", true}, {"B", true}}));
  // Configurations at indices 0 and 2 leave index 1 without an entry, and CoilName throws naming
  // index 1.
  EXPECT_EQ("Recon error occurred: Invalid channel configuration index 1.",
            MessageOf<ReconException>(
                [&] {
                  coil({{"A", false}, {"B", true}}, {0, 2});
                }));
}

}  // namespace
