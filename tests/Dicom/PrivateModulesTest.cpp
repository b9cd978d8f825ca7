// The eight maker-private modules: every element of their tables with its VR and default, a
// round trip of every row through a data set, and the parameter module's conditional groups;
// in saved images as pydicom reads them through their private creators.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>

#include "Dicom/DataSet.h"
#include "Dicom/ElementText.h"
#include "Dicom/PrivateElements.h"
#include "support/DicomReaders.h"
#include "Dicom/ImageFixtures.h"
#include "Dicom/PrivateImageModules.h"
#include "Dicom/PrivateModules.h"
#include "support/TempDirectory.h"

namespace
{

using VoDicom::DataSet;
using VoDicom::InsertPolicy;
using VoDicom::VRType;
namespace MR = VoDicom::MR;

// One element of a module's table: its element number, its VR and whether a module holding
// its defaults writes it (not when empty under SkipEmpty, nor in a conditional group).
struct Row
{
  // The element number within the module's private group. 0x0010 is the private creator slot, as
  // DefaultValue shows.
  unsigned short element;
  // The VR as pydicom prints it. It is also the key InsertDistinct uses to choose how to insert a
  // value.
  char const* vr;
  // When this is false, a default module does not write the row, so the defaults test leaves it
  // out of the expected map.
  bool byDefault;
};

// PrivateIdentityModule
std::vector<Row> const IdentityModuleRows = {
    {0x0010, "LO", true}, {0x1002, "SH", true}, {0x1004, "SH", true}, {0x1030, "SH", true},
    {0x1031, "SH", true}, {0x10E3, "UI", true}, {0x1027, "SL", true}, {0x10E9, "SL", true},
};
// PrivateAcquisitionModule
std::vector<Row> const AcquisitionModuleRows = {
    {0x100F, "DS", true}, {0x1019, "DS", true}, {0x101B, "DS", true}, {0x101E, "DS", true},
    {0x107D, "DS", true}, {0x107F, "DS", true}, {0x1084, "DS", true}, {0x1087, "DS", true},
    {0x108D, "DS", true}, {0x1091, "DS", true}, {0x1093, "DS", true}, {0x10A7, "DS", true},
    {0x10A8, "DS", true}, {0x10A9, "DS", true}, {0x10AA, "DS", true}, {0x10AB, "DS", true},
    {0x10AC, "DS", true}, {0x10AD, "DS", true}, {0x10AE, "DS", true}, {0x10AF, "DS", true},
    {0x10B0, "DS", true}, {0x10B1, "DS", true}, {0x10B2, "DS", true}, {0x10B3, "DS", true},
    {0x10B4, "DS", true}, {0x10B5, "DS", true}, {0x10B6, "DS", true}, {0x10B7, "DS", true},
    {0x10B8, "DS", true}, {0x10B9, "DS", true}, {0x10BA, "DS", true}, {0x10BB, "DS", true},
    {0x10BC, "DS", true}, {0x10BD, "DS", true}, {0x10DF, "DS", true}, {0x10E0, "DS", true},
    {0x10BE, "DS", true}, {0x10D9, "DS", true}, {0x10E2, "DS", true}, {0x10F9, "DS", true},
    {0x109C, "LO", true}, {0x0010, "LO", true}, {0x1018, "LO", true}, {0x101A, "LO", true},
    {0x109E, "LO", true}, {0x10D3, "SH", true}, {0x1092, "SL", true}, {0x1097, "SL", true},
    {0x10A2, "SL", true}, {0x10A3, "UL", true}, {0x1011, "SS", true}, {0x1012, "SS", true},
    {0x1017, "SS", true}, {0x107E, "SS", true}, {0x1081, "SS", true}, {0x1088, "SS", true},
    {0x108A, "SS", true}, {0x108B, "SS", true}, {0x108F, "SS", true}, {0x1090, "SS", true},
    {0x1094, "SS", true}, {0x1095, "SS", true}, {0x1096, "SS", true}, {0x109B, "SS", true},
    {0x109F, "SS", true}, {0x10A0, "SS", true}, {0x10A1, "SS", true}, {0x10A4, "SS", true},
    {0x10C0, "SS", true}, {0x10C2, "SS", true}, {0x10C3, "SS", true}, {0x10C4, "SS", true},
    {0x10C5, "SS", true}, {0x10C6, "SS", true}, {0x10C7, "SS", true}, {0x10C8, "SS", true},
    {0x10C9, "SS", true}, {0x10CA, "SS", true}, {0x10CB, "SS", true}, {0x10CC, "SS", true},
    {0x10CD, "SS", true}, {0x10CE, "SS", true}, {0x10CF, "SS", true}, {0x10D2, "SS", true},
    {0x10D5, "SS", true}, {0x10D7, "SS", true}, {0x10D8, "SS", true}, {0x10F2, "SS", true},
    {0x105A, "FL", true}, {0x109D, "DT", true},
};
// PrivateReliabilityModule
std::vector<Row> const ReliabilityModuleRows = {
    {0x0010, "LO", true}, {0x1051, "DS", true}, {0x1052, "DS", true}, {0x1053, "DS", true},
    {0x105B, "DS", true}, {0x105C, "DS", true}, {0x105D, "DS", true}, {0x105E, "DS", true},
    {0x105F, "DS", true}, {0x1056, "SL", true}, {0x1057, "SL", true}, {0x1058, "SL", true},
    {0x1059, "SL", true}, {0x105A, "SL", true}, {0x1035, "SS", true}, {0x1036, "SS", true},
    {0x1037, "SS", true}, {0x104F, "SS", true}, {0x1050, "SS", true},
};
// PrivateStudyModule
std::vector<Row> const StudyModuleRows = {
    {0x0010, "LO", true},
    {0x1070, "FD", true},
    {0x1074, "SL", true},
    {0x107D, "SS", true},
};
// PrivateSeriesModule
std::vector<Row> const SeriesModuleRows = {
    {0x0010, "LO", true}, {0x1006, "SS", true}, {0x1007, "SL", true},  {0x1010, "SL", true},
    {0x1011, "SS", true}, {0x1014, "SL", true}, {0x1017, "SL", true},  {0x1018, "SL", true},
    {0x1019, "SL", true}, {0x101A, "SH", true}, {0x101B, "OB", false},
};
// PrivateImageModule
std::vector<Row> const ImageModuleRows = {
    {0x0010, "LO", true}, {0x1040, "SH", true}, {0x1033, "UL", true}, {0x1031, "SS", true},
    {0x1032, "SS", true}, {0x1035, "SS", true}, {0x1041, "FL", true}, {0x1060, "FL", true},
    {0x1061, "FL", true}, {0x1062, "FL", true},
};
// PrivateIMPSModule
std::vector<Row> const IMPSModuleRows = {
    {0x0010, "LO", true},
    {0x1015, "SL", true},
    {0x1016, "SL", true},
};
// PrivateParameterModule
std::vector<Row> const ParameterModuleRows = {
    {0x0010, "LO", true},  {0x1001, "SS", true},  {0x1002, "SS", true},  {0x1003, "SS", true},
    {0x1004, "SS", true},  {0x1006, "SS", true},  {0x1007, "SS", true},  {0x1008, "SS", true},
    {0x1009, "SS", true},  {0x100A, "SS", true},  {0x100B, "DS", true},  {0x100C, "DS", true},
    {0x100D, "DS", true},  {0x100E, "DS", true},  {0x101C, "SS", true},  {0x102C, "SS", true},
    {0x102D, "SH", true},  {0x102E, "SH", true},  {0x102F, "SS", true},  {0x1030, "SS", true},
    {0x1032, "SS", true},  {0x1033, "FL", true},  {0x1034, "IS", true},  {0x1035, "UL", true},
    {0x1036, "UL", true},  {0x1037, "UL", true},  {0x1038, "FL", true},  {0x1039, "IS", true},
    {0x1060, "IS", true},  {0x106F, "DS", true},  {0x107D, "US", true},  {0x1080, "LO", true},
    {0x1081, "LO", true},  {0x1083, "DS", true},  {0x1084, "LO", true},  {0x1089, "LO", true},
    {0x108A, "CS", true},  {0x1090, "LO", true},  {0x1091, "DS", true},  {0x1095, "LO", true},
    {0x1096, "CS", true},  {0x1097, "LO", true},  {0x109A, "IS", true},  {0x1029, "OB", false},
    {0x102A, "OB", false}, {0x108D, "DS", false}, {0x1098, "UI", false}, {0x1088, "UI", false},
    {0x1082, "LO", false}, {0x109B, "DS", false}, {0x10A2, "LO", false}, {0x10A3, "CS", false},
    {0x10A4, "LO", false}, {0x10A5, "IS", false}, {0x10A6, "DS", false}, {0x10A7, "DS", false},
    {0x10A8, "DS", false}, {0x10A9, "LO", false}, {0x10AA, "LO", false}, {0x10AB, "DS", false},
    {0x10AD, "DS", false}, {0x10B3, "DS", false}, {0x10BD, "LO", false}, {0x1070, "LO", false},
    {0x1071, "ST", false}, {0x1072, "UI", false}, {0x1073, "US", false}, {0x1074, "US", false},
    {0x1075, "US", false}, {0x1076, "US", false}, {0x1077, "SH", false}, {0x1078, "SH", false},
    {0x1079, "US", false}, {0x107A, "US", false}, {0x107B, "FL", false}, {0x107C, "FL", false},
    {0x108B, "OB", false}, {0x108C, "DS", false}, {0x108E, "DS", false}, {0x108F, "DS", false},
    {0x1093, "DS", false}, {0x1094, "DS", false}, {0x10B0, "FL", false}, {0x10B1, "SS", false},
};

// Ties one private module type to its group, its creator text and its row table, so each test can
// loop over all eight modules.
struct ModuleCase
{
  // Used for SCOPED_TRACE so a failure names the module.
  char const* name;
  unsigned short group;
  // The text the module writes at (group,0010). pydicom looks up the private block by this text.
  char const* creator;
  // Makes a fresh module holding its defaults, so each use starts from a clean state.
  std::function<boost::shared_ptr<VoDicom::Module>()> make;
  // A reference to one of the row tables. Those tables are defined above Modules in the same file,
  // so they are initialised before this list.
  std::vector<Row> const& rows;
};

// Lets the factory of each ModuleCase be a plain function pointer, one per module type.
template <class M>
boost::shared_ptr<VoDicom::Module> Make()
{
  return boost::make_shared<M>();
}

// The eight modules, each with its odd private group and its creator.
std::vector<ModuleCase> const Modules = {
    {"identity", 0x0009, "DRAV_IDEN_01", Make<MR::PrivateIdentityModule>, IdentityModuleRows},
    {"acquisition", 0x0019, "DRAV_ACQU_01", Make<MR::PrivateAcquisitionModule>,
     AcquisitionModuleRows},
    {"reliability", 0x0021, "DRAV_RELA_01", Make<MR::PrivateReliabilityModule>,
     ReliabilityModuleRows},
    {"study", 0x0023, "DRAV_STDY_01", Make<MR::PrivateStudyModule>, StudyModuleRows},
    {"series", 0x0025, "DRAV_SERS_01", Make<MR::PrivateSeriesModule>, SeriesModuleRows},
    {"image", 0x0027, "DRAV_IMAG_01", Make<MR::PrivateImageModule>, ImageModuleRows},
    {"IMPS", 0x0029, "DRAV_IMPS_01", Make<MR::PrivateIMPSModule>, IMPSModuleRows},
    {"parameter", 0x0043, "DRAV_PARM_01", Make<MR::PrivateParameterModule>, ParameterModuleRows},
};

// Formats a tag the way the pydicom maps key it, for example "0019,10A3", in uppercase hex.
std::string Tag(unsigned short group, unsigned short element)
{
  // Ten chars hold four hex digits, the comma, four more hex digits and the terminating null.
  char text[10];
  std::snprintf(text, sizeof text, "%04X,%04X", group, element);
  return text;
}

using VoDicomTest::Text;

// The vector starts empty and Get's result is ignored, so callers compare sizes and contents
// rather than presence.
std::vector<char> PrivateBytes(DataSet const& dataSet, unsigned short group, unsigned short element)
{
  std::vector<char> bytes;
  dataSet.Get(bytes, group, element);
  return bytes;
}

// A value of the VR made from n, different for every n, inserted as text (the data set parses
// numbers of binary VRs) or, for OB, as four bytes (DICOM pads odd lengths).
void InsertDistinct(DataSet const& dataSet, unsigned short group, Row const& row, int n)
{
  // The lambdas capture by reference and only the one for the row's VR runs. For example, n = 3
  // gives "3.5" for DS, -100003 for SL, -3 for SS, 3000000003 for UL and 40003 for US.
  std::string const vr = row.vr;
  std::string const number = std::to_string(n);
  std::map<std::string, std::function<void()>> const inserts = {
      {"DS",
       [&]
       {
         dataSet.Insert<VRType::DS, std::string>(group, row.element, number + ".5",
                                                 InsertPolicy::Always);
       }},
      {"IS",
       [&]
       {
         dataSet.Insert<VRType::IS, std::string>(group, row.element, number, InsertPolicy::Always);
       }},
      {"LO",
       [&]
       {
         dataSet.Insert<VRType::LO, std::string>(group, row.element, "Long " + number,
                                                 InsertPolicy::Always);
       }},
      {"SH",
       [&]
       {
         dataSet.Insert<VRType::SH, std::string>(group, row.element, "Short " + number,
                                                 InsertPolicy::Always);
       }},
      {"ST",
       [&]
       {
         dataSet.Insert<VRType::ST, std::string>(group, row.element, "Text " + number,
                                                 InsertPolicy::Always);
       }},
      {"CS",
       [&]
       {
         dataSet.Insert<VRType::CS, std::string>(group, row.element, "CODE" + number,
                                                 InsertPolicy::Always);
       }},
      {"UI",
       [&]
       {
         dataSet.Insert<VRType::UI, std::string>(group, row.element, "1.2.3." + number,
                                                 InsertPolicy::Always);
       }},
      {"DT",
       [&]
       {
         dataSet.Insert<VRType::DT, std::string>(group, row.element, "202401020304" + number,
                                                 InsertPolicy::Always);
       }},
      {"SL",
       [&]
       {
         // Going below -100000 puts SL values outside the short range, so a value read back
         // through a narrower type would not match.
         dataSet.Insert<VRType::SL, int>(group, row.element, -100000 - n, InsertPolicy::Always);
       }},
      {"SS",
       [&]
       {
         dataSet.Insert<VRType::SS, short>(group, row.element, static_cast<short>(-n),
                                           InsertPolicy::Always);
       }},
      {"UL",
       [&]
       {
         // Values above 2^31 would come back different if they were read as signed.
         dataSet.Insert<VRType::UL, unsigned int>(group, row.element, 3000000000u + n,
                                                  InsertPolicy::Always);
       }},
      {"US",
       [&]
       {
         // Values above 32767 would come back different if they were read as signed.
         dataSet.Insert<VRType::US, unsigned short>(
             group, row.element, static_cast<unsigned short>(40000 + n), InsertPolicy::Always);
       }},
      {"FL",
       [&]
       {
         // Text ending in ".25" is exact in binary, so the FL value round-trips without rounding.
         dataSet.Insert<VRType::FL, std::string>(group, row.element, number + ".25",
                                                 InsertPolicy::Always);
       }},
      {"FD",
       [&]
       {
         // n + 0.125 is exact in a double.
         dataSet.Insert<VRType::FD, double>(group, row.element, n + 0.125, InsertPolicy::Always);
       }},
      {"OB",
       [&]
       {
         // Four bytes keep the length even, so no padding byte is added. The first byte varies
         // with n.
         std::vector<char> const bytes = {static_cast<char>(n), 'o', 'b', '!'};
         dataSet.Insert<VRType::OB, char>(group, row.element, bytes.data(), bytes.size(),
                                          InsertPolicy::Always);
       }},
  };
  // at() throws std::out_of_range for a VR missing from the map, so a table row with a new VR
  // needs an entry here.
  inserts.at(vr)();
}

// What pydicom shows for a row of a module holding its defaults.
std::string DefaultValue(unsigned short group, Row const& row, std::string const& creator)
{
  std::string const vr = row.vr;
  // Each module writes its creator text at 0x0010.
  if (row.element == 0x0010)
  {
    return "LO " + creator;
  }
  if (vr == "SL" || vr == "SS" || vr == "UL" || vr == "US")
  {
    // Integer VRs default to 0.
    return vr + " 0";
  }
  // (0043,1038) is a text given with VR FL: empty, no number at all.
  if ((vr == "FL" || vr == "FD") && !(group == 0x0043 && row.element == 0x1038))
  {
    // Float VRs print as "0.0" in pydicom.
    return vr + " 0.0";
  }
  // Every other VR has an empty default, which prints as the VR followed by a single space, for
  // example "DS ".
  return vr + " ";
}

// Saves an image holding every private module at its defaults, validates it, then checks each
// private block through pydicom and each creator element through dcmdump.
TEST(PrivateModulesTest, DefaultsInASavedImageReadBackThroughTheirCreators)
{
  VoTest::TempDirectory const directory;
  auto const image = VoDicomTest::FilledImage(VoDicomTest::Ramp(4, 4), 60);
  for (ModuleCase const& module : Modules)
  {
    // Every module is added with its defaults, none of them changed.
    image->AddModule(module.make(), VoDicom::ModuleUsage::UserOptional);
  }
  boost::filesystem::path const file = directory / "private.dcm";
  image->Save(file);
  // dciodvfy must report no errors for the file.
  EXPECT_EQ(std::vector<std::string>{}, VoDicomTest::DciodvfyErrors(file));
  VoDicomTest::Listing const listing = VoDicomTest::Dcmdump(file);
  EXPECT_EQ(0, listing.exitCode) << listing.text;
  for (ModuleCase const& module : Modules)
  {
    SCOPED_TRACE(module.name);
    std::map<std::string, std::string> expected;
    for (Row const& row : module.rows)
    {
      if (row.byDefault)
      {
        expected[Tag(module.group, row.element)] = DefaultValue(module.group, row, module.creator);
      }
    }
    // The comparison is of whole maps, so an element written beyond the default rows fails as well
    // as a missing one.
    EXPECT_EQ(expected,
              VoDicomTest::ReadPrivateBlockWithPydicom(file, module.group, module.creator));
    EXPECT_NE(std::string::npos,
              listing.text.find("(" + Tag(module.group, 0x0010) + ") LO [" + module.creator + "]"))
        << Tag(module.group, 0x0010);
  }
}

// Fills a data set with a distinct value in every row, reads a module from it, writes the module
// to a fresh data set and compares the two element by element.
TEST(PrivateModulesTest, EveryRowReadsIntoTheFieldItIsWrittenFrom)
{
  for (ModuleCase const& module : Modules)
  {
    SCOPED_TRACE(module.name);
    DataSet const source;
    for (std::size_t i = 0; i < module.rows.size(); ++i)
    {
      // n starts at 1, so no SS row gets -0, which would equal the default 0 and hide a field that
      // was never read.
      InsertDistinct(source, module.group, module.rows[i], static_cast<int>(i) + 1);
    }
    boost::shared_ptr<VoDicom::Module> const read = module.make();
    read->ReadModule(source);
    DataSet const written;
    read->WriteModule(written);
    for (Row const& row : module.rows)
    {
      SCOPED_TRACE(Tag(module.group, row.element));
      // (0043,10BD) is the one row expected to be absent after the read and write.
      if (module.group == 0x0043 && row.element == 0x10BD)
      {
        // The heartbeat pattern is not read back: the module's empty one is not written.
        EXPECT_EQ("<absent>", Text(written, module.group, row.element));
      }
      else if (std::string(row.vr) == "OB")
      {
        // The size check ensures that four bytes went through, with no padding added or dropped.
        EXPECT_EQ(4u, PrivateBytes(written, module.group, row.element).size());
        EXPECT_EQ(PrivateBytes(source, module.group, row.element),
                  PrivateBytes(written, module.group, row.element));
      }
      else
      {
        EXPECT_NE("<absent>", Text(written, module.group, row.element));
        EXPECT_EQ(Text(source, module.group, row.element),
                  Text(written, module.group, row.element));
      }
    }
  }
}

// A clone copies the values and the clean state, and a change to the clone does not reach the
// source.
TEST(PrivateModulesTest, ClonesAreEqualAndIndependent)
{
  MR::PrivateAcquisitionModule source;
  source.SetPsdName("EPI2");
  source.SetCalFieldStrength(30000);
  // Writing leaves the source clean. The clone then starts clean as well.
  source.WriteModule(DataSet());
  boost::shared_ptr<VoDicom::Module> const clone = source.Clone();
  EXPECT_FALSE(clone->IsDirty());
  auto& copy = dynamic_cast<MR::PrivateAcquisitionModule&>(*clone);
  EXPECT_EQ("EPI2", copy.PsdName());
  EXPECT_EQ(30000u, copy.CalFieldStrength());
  copy.SetPsdName("other");
  EXPECT_TRUE(copy.IsDirty());
  EXPECT_EQ("EPI2", source.PsdName());
  EXPECT_FALSE(source.IsDirty());
}

// Reading an empty data set keeps number and text fields and the creator, but leaves the byte
// field empty.
TEST(PrivateModulesTest, MissingElementsKeepNumbersAndTextsAndEmptyBytes)
{
  MR::PrivateSeriesModule series;
  series.SetNumberOfImages(5);
  series.SetPrSysId("kept");
  series.SetProtocolData(std::vector<char>(300, 'p'));
  DataSet const withProtocol;
  series.Write(withProtocol);
  // The 300 protocol bytes are written in full before the empty read.
  EXPECT_EQ(300u, PrivateBytes(withProtocol, 0x0025, 0x101B).size());

  series.ReadModule(DataSet());
  EXPECT_EQ(5, series.NumberOfImages());
  EXPECT_EQ("kept", series.PrSysId());
  EXPECT_EQ("DRAV_SERS_01", series.PrivateCreator());
  EXPECT_TRUE(series.ProtocolData().empty());
}

// Texts, and the DT value, are written exactly as given. ScanTime 1.5f shows as "1.5" at
// (0019,105A).
TEST(PrivateModulesTest, TextsPassUnchanged)
{
  DataSet const dataSet;
  MR::PrivateAcquisitionModule acquisition;
  acquisition.SetPsdName("EP");
  acquisition.SetPsdIName("NOT DIAGNOSTIC: x");
  acquisition.SetScanTime(1.5f);
  acquisition.SetPsdDateTime("20240102030405");
  acquisition.Write(dataSet);
  EXPECT_EQ("EP", Text(dataSet, 0x0019, 0x109C));
  EXPECT_EQ("NOT DIAGNOSTIC: x", Text(dataSet, 0x0019, 0x109E));
  EXPECT_EQ("1.5", Text(dataSet, 0x0019, 0x105A));
  EXPECT_EQ("20240102030405", Text(dataSet, 0x0019, 0x109D));
}

// HoldingVR keeps the given VR while each value fits it. Otherwise it returns a wider VR: LO for
// the short VRs, then LT, then UT, and LO for a UI text that is not a valid UID.
TEST(PrivateModulesTest, TextsTheirVrCannotHoldAreWrittenWholeUnderAWiderOne)
{
  struct Case
  {
    VRType vr;
    std::string text;
    VRType holding;
  };
  std::string const long65(65, 'x');
  // The limits here come from the rows: 64 per LO value, 16 per SH and CS value, 1024 for ST and
  // 10240 for LT. Under SH, "ABCDEFGHIJKLMNOPQ\\B" moves to LO because its first value has 17
  // chars.
  Case const cases[] = {
      // Texts the VR holds keep it, an empty one too.
      {VRType::LO, std::string(64, 'x'), VRType::LO},
      {VRType::LO, std::string(64, 'x') + "\\" + std::string(64, 'y'), VRType::LO},
      {VRType::SH, "ABCDEFGHIJKLMNOP", VRType::SH},
      {VRType::UI, "1.2.840.10008.5.1.4.1.1.4", VRType::UI},
      {VRType::UI, "", VRType::UI},
      {VRType::ST, std::string(1024, 'x'), VRType::ST},
      {VRType::DS, std::string(40, '1'), VRType::DS},
      // A value over the length: LO for the short VRs, then LT, then UT.
      {VRType::SH, "ABCDEFGHIJKLMNOPQ\\B", VRType::LO},
      {VRType::CS, std::string(17, 'A'), VRType::LO},
      {VRType::SH, long65, VRType::LT},
      {VRType::LO, long65, VRType::LT},
      {VRType::LO, "a\\" + long65, VRType::LT},
      {VRType::ST, std::string(1025, 'x'), VRType::LT},
      {VRType::LO, std::string(10240, 'x'), VRType::LT},
      {VRType::LO, std::string(10241, 'x'), VRType::UT},
      {VRType::LT, std::string(10241, 'x'), VRType::UT},
      // A UI text that is no UID: LO while it fits.
      {VRType::UI, "PARADIGM-0001", VRType::LO},
      {VRType::UI, "1.2.03", VRType::LO},
      {VRType::UI, "1..2", VRType::LO},
      {VRType::UI, "1.2.", VRType::LO},
      {VRType::UI, "1." + std::string(63, '2'), VRType::LT},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.text.substr(0, 70));
    // The cases run in order, and each one traces the first 70 chars of its text.
    EXPECT_EQ(static_cast<int>(c.holding), static_cast<int>(VoDicom::HoldingVR(c.vr, c.text)));
  }
}

// Writes texts too long for their VRs, and a paradigm name that is not a UID, then checks the VR
// and full value pydicom reads back and the values a module reads from the data set.
TEST(PrivateModulesTest, LongTextsAndAParadigmNameReadBackWholeFromTheFile)
{
  VoTest::TempDirectory const directory;
  // At 100 chars this is over LO's 64, so it is written as LT.
  std::string const coils(100, 'C');
  // At 12005 chars this is over LT's 10240, so it is written as UT.
  std::string const configuration = "slot=" + std::string(12000, 's');
  auto const parameters = boost::make_shared<MR::PrivateParameterModule>();
  parameters->SetUsedCoilData(coils);
  parameters->SetSystemConfigInfo(configuration);
  // This flag makes the module write its fMRI group, and that group includes (0043,1072), the
  // paradigm UID.
  parameters->SetFmriDataPresent(true);
  parameters->SetParadigmUid("PARADIGM-0001");
  auto const image = VoDicomTest::FilledImage(VoDicomTest::Ramp(4, 4), 61);
  image->AddModule(parameters, VoDicom::ModuleUsage::UserOptional);
  boost::filesystem::path const file = directory / "long.dcm";
  image->Save(file);
  EXPECT_EQ(std::vector<std::string>{}, VoDicomTest::DciodvfyErrors(file));
  std::map<std::string, std::string> const block =
      VoDicomTest::ReadPrivateBlockWithPydicom(file, 0x0043, parameters->PrivateCreator());
  EXPECT_EQ("LT " + coils, block.at("0043,1080"));
  EXPECT_EQ("UT " + configuration, block.at("0043,1082"));
  // "PARADIGM-0001" is not a valid UID, so it is written under LO.
  EXPECT_EQ("LO PARADIGM-0001", block.at("0043,1072"));
  // A module read from the file holds the whole texts, and writes them as before.
  MR::PrivateParameterModule read;
  // The values are read back from the image's data set.
  read.ReadModule(image->DataSet());
  EXPECT_EQ(coils, read.UsedCoilData());
  EXPECT_EQ(configuration, read.SystemConfigInfo());
  EXPECT_EQ("PARADIGM-0001", read.ParadigmUid());
}

// The parameter elements present in a data set, among those of the conditional groups.
std::vector<unsigned short> ConditionalPresent(DataSet const& dataSet)
{
  std::vector<unsigned short> present;
  for (Row const& row : ParameterModuleRows)
  {
    // The range 0x1070 to 0x107C is the fMRI group listed in the next test.
    bool const conditional = row.element >= 0x1070 && row.element <= 0x107C;
    bool const other = row.element == 0x108B || row.element == 0x108C || row.element == 0x108E ||
                       row.element == 0x108F || row.element == 0x1093 || row.element == 0x1094 ||
                       row.element == 0x10B0 || row.element == 0x10B1;
    // Text returns "<absent>" for an element the data set lacks.
    if ((conditional || other) && Text(dataSet, 0x0043, row.element) != "<absent>")
    {
      present.push_back(row.element);
    }
  }
  return present;
}

// Writing depends on the module's present-flags and its excitation mode. Reading sets those flags
// from which elements the data set holds.
TEST(PrivateModulesTest, ParameterGroupsAreWrittenWhenTheirFlagsSayAndReadSetsTheFlags)
{
  // The thirteen fMRI elements, 0x1070 to 0x107C. The data block (0043,108B) makes a fourteenth
  // when it is present.
  std::vector<unsigned short> const fmri = {0x1070, 0x1071, 0x1072, 0x1073, 0x1074, 0x1075, 0x1076,
                                            0x1077, 0x1078, 0x1079, 0x107A, 0x107B, 0x107C};
  {
    SCOPED_TRACE("flags set by the caller");
    MR::PrivateParameterModule module;
    DataSet const none;
    // With the default flags, no conditional element is written.
    module.Write(none);
    EXPECT_TRUE(ConditionalPresent(none).empty());
    module.SetFmriDataPresent(true);
    // The backslash-separated regressors are written to (0043,107B) as three floats.
    module.SetRegressorValues("1\\2.5\\-3");
    DataSet const withFmri;
    module.Write(withFmri);
    EXPECT_EQ(fmri, ConditionalPresent(withFmri));  // no (0043,108B) without a data block
    std::vector<float> regressors;
    EXPECT_TRUE(withFmri.Get(regressors, 0x0043, 0x107B));
    EXPECT_EQ((std::vector<float>{1.0f, 2.5f, -3.0f}), regressors);
    // A nonzero excitation mode together with the rescan flag gives (0043,10B0) and (0043,10B1).
    // Clearing the fMRI flag drops that whole group.
    module.SetExcitationMode(3);
    module.SetRescanTimePresent(true);
    module.SetFmriDataPresent(false);
    DataSet const withOthers;
    module.Write(withOthers);
    EXPECT_EQ((std::vector<unsigned short>{0x10B0, 0x10B1}), ConditionalPresent(withOthers));
  }
  {
    SCOPED_TRACE("13 of 14 fMRI elements, spectroscopy without prescan values");
    DataSet const dataSet;
    for (std::size_t i = 0; i < ParameterModuleRows.size(); ++i)
    {
      Row const& row = ParameterModuleRows[i];
      // Rows 0x1070 to 0x107B and the data block give 13 of the 14 fMRI elements, leaving out
      // (0043,107C). Row 0 is the creator, so i, which serves as n here, is never 0 for a selected
      // row.
      if ((row.element >= 0x1070 && row.element <= 0x107B) || row.element == 0x108B ||
          row.element == 0x108C || row.element == 0x108F || row.element == 0x10B1 ||
          row.element == 0x10BD)
      {
        InsertDistinct(dataSet, 0x0043, row, static_cast<int>(i));
      }
    }
    // Setting (0043,10B1) to 0 here is why the excitation mode reads back as 0 below.
    dataSet.Insert<VRType::SS, short>(0x0043, 0x10B1, short(0), InsertPolicy::Always);
    MR::PrivateParameterModule module;
    module.SetHeartbeatPattern("kept");
    module.SetExcitationMode(4);
    module.SetSpectroQuantDataPresent(true);
    // Reading overrides the flags and the excitation mode set before it, but not the heartbeat
    // pattern, even though (0043,10BD) is in the data set.
    module.ReadModule(dataSet);
    EXPECT_FALSE(module.FmriDataPresent());  // (0043,107C) is missing
    EXPECT_TRUE(module.SpectroDataPresent());
    // The read clears the quant flag that was set before it.
    EXPECT_FALSE(module.SpectroQuantDataPresent());
    EXPECT_FALSE(module.RescanTimePresent());
    EXPECT_EQ(0, module.ExcitationMode());
    EXPECT_EQ("kept", module.HeartbeatPattern());
    // The four OB bytes of (0043,108B) are read even though the fMRI flag ends up false.
    EXPECT_EQ(4u, module.FmriDataBlock().size());
    DataSet const written;
    module.Write(written);
    // Only the spectroscopy elements are written. The fMRI group is off, and no rescan or
    // excitation elements are written.
    EXPECT_EQ((std::vector<unsigned short>{0x108C, 0x108E, 0x108F}), ConditionalPresent(written));
    // (0043,108E) was not in the source, so it is written empty.
    EXPECT_EQ("", Text(written, 0x0043, 0x108E));
    // The heartbeat pattern is written from the module's own field, not from the data set.
    EXPECT_EQ("kept", Text(written, 0x0043, 0x10BD));
  }
}

}  // namespace
