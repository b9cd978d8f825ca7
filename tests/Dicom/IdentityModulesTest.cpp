// The patient, patient study, study, series, common, equipment and frame-of-reference
// modules: what they write, what they read back, and the UIDs they draw.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <map>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>

#include "Dicom/CommonModule.h"
#include "Dicom/DataSet.h"
#include "Dicom/ElementText.h"
#include "support/DicomReaders.h"
#include "Dicom/EquipmentModule.h"
#include "Dicom/FrameOfReferenceModule.h"
#include "Dicom/PatientModule.h"
#include "Dicom/PatientStudyModule.h"
#include "Dicom/SeriesModule.h"
#include "Dicom/StudyModule.h"
#include "Dicom/UIDManager.h"
#include "support/TempDirectory.h"

namespace
{

using VoDicom::DataSet;
using VoDicom::InsertPolicy;
using VoDicom::ModalityType;
using VoDicom::PatientEntry;
using VoDicom::PatientOrientation;
using VoDicom::SeriesModule;
using VoDicomTest::Element;
using VoDicomTest::ExpectElements;
using VoDicomTest::Text;

// Elements that were never set are still written, with empty text. A reader therefore finds each
// tag present, where Text would otherwise return "<absent>".
TEST(IdentityModulesTest, PatientModulesWriteEveryElementAlsoWhenEmpty)
{
  DataSet const dataSet;
  VoDicom::PatientModule const patient("Doe^Jane", "ID7", "19800101", "F");
  patient.Write(dataSet);
  VoDicom::PatientStudyModule study;
  study.SetPatientWeight("70");
  study.Write(dataSet);
  ExpectElements(dataSet, {{0x0010, 0x0010, "Doe^Jane"},
                           {0x0010, 0x0020, "ID7"},
                           {0x0010, 0x0030, "19800101"},
                           {0x0010, 0x0040, "F"},
                           {0x0010, 0x1010, ""},
                           {0x0010, 0x1030, "70"},
                           {0x0010, 0x21B0, ""}});
  VoDicom::PatientModule read;
  read.ReadModule(dataSet);
  EXPECT_EQ("Doe^Jane", read.PatientName());
  EXPECT_EQ("F", read.PatientSex());
}

TEST(IdentityModulesTest, StudyModuleWritesDateAndTimeTwiceAndItsNumberAsText)
{
  DataSet const dataSet;
  // The arguments are UID, date, time, referring physician, study number and accession number. A
  // negative study number checks that the number goes out as "-1" and reads back as -1.
  VoDicom::StudyModule study("1.2.3.9", "20240102", "101112", "Ref^Doc", -1, "ACC1");
  study.SetStudyDescription("Brain");
  study.Write(dataSet);
  ExpectElements(dataSet, {{0x0020, 0x0010, "-1"},
                           {0x0020, 0x000D, "1.2.3.9"},
                           {0x0008, 0x0020, "20240102"},
                           {0x0008, 0x0030, "101112"},
                           {0x0008, 0x0050, "ACC1"},
                           {0x0008, 0x0090, "Ref^Doc"},
                           {0x0008, 0x1030, "Brain"},
                           {0x0008, 0x1060, ""},
                           {0x0040, 0x0244, "20240102"},
                           {0x0040, 0x0245, "101112"}});
  VoDicom::StudyModule read;
  read.ReadModule(dataSet);
  EXPECT_EQ(-1, read.StudyNumber());
  EXPECT_EQ("1.2.3.9", read.StudyInstanceUid());
  EXPECT_EQ("Ref^Doc", read.ReferringPhysicianName());

  // A study ID that is not a number reads back as study number 0, with no exception.
  dataSet.Insert<std::string>(0x0020, 0x0010, std::string("A12"), InsertPolicy::Always);
  read.ReadModule(dataSet);
  EXPECT_EQ(0, read.StudyNumber());
}

// Study modules built with the same number and no UID get the UID manager's UID for that number.
TEST(IdentityModulesTest, StudyUidsComeFromTheManagerPerNumber)
{
  VoDicom::StudyModule const first("d", "t", "p", 9012, "a");
  VoDicom::StudyModule const second("d", "t", "p", 9012, "a");
  EXPECT_EQ(first.studyInstanceUid, second.studyInstanceUid);
  EXPECT_EQ(VoDicom::UIDManager::Instance().StudyUID(9012), first.studyInstanceUid);
  VoDicom::StudyModule const registering("1.2.3.77", "d", "t", "p", 9012, "a");
  VoDicom::StudyModule const later("d", "t", "p", 9012, "a");
  EXPECT_EQ("1.2.3.77", later.studyInstanceUid);
  // A default study module has a UID of its own that nobody registered.
  VoDicom::StudyModule const fresh;
  EXPECT_EQ(0, fresh.studyNumber);
  // The default module's UID is not the one the manager hands out for number 0.
  EXPECT_NE(VoDicom::UIDManager::Instance().StudyUID(0), fresh.studyInstanceUid);
}

// Series UIDs are keyed by the pair of study number and series number. Equal pairs share a UID,
// and a different series number gives a different one.
TEST(IdentityModulesTest, SeriesUidsComeFromTheManagerPerPair)
{
  SeriesModule const a(5, 3, ModalityType::MR);
  SeriesModule const b(5, 3, ModalityType::MR);
  SeriesModule const c(5, 4, ModalityType::MR);
  EXPECT_EQ(a.seriesInstanceUid, b.seriesInstanceUid);
  EXPECT_NE(a.seriesInstanceUid, c.seriesInstanceUid);
  EXPECT_EQ(VoDicom::UIDManager::Instance().SeriesUID(5, 3), a.seriesInstanceUid);
  EXPECT_EQ(3, a.seriesNumber);
  EXPECT_FALSE(a.seriesDescriptionOverridden);
}

// A default series module writes modality OT, an empty patient position and series number 0, along
// with its own series instance UID.
TEST(IdentityModulesTest, DefaultSeriesModuleWritesOtAndNoPosition)
{
  DataSet const dataSet;
  SeriesModule const series;
  series.Write(dataSet);
  ExpectElements(dataSet, {{0x0008, 0x0060, "OT"},
                           {0x0018, 0x5100, ""},
                           {0x0020, 0x0011, "0"},
                           {0x0020, 0x000E, series.seriesInstanceUid},
                           {0x0008, 0x103E, "NOT DIAGNOSTIC:"},  // the blank reads as padding
                           {0x0008, 0x0021, ""},
                           {0x0040, 0x0254, ""}});
}

TEST(IdentityModulesTest, SeriesModuleLeavesTheManagersUidsForItsNumbers)
{
  // A study ID in the data set makes the series number pull the UID manager's UIDs.
  DataSet const dataSet;
  // Without this study ID in the data set, the series module would write its own default UID, as
  // in the test above.
  dataSet.Insert<std::string>(0x0020, 0x0010, std::string("6060"), InsertPolicy::Always);
  SeriesModule series;
  series.SetSeriesNumber(2);
  series.Write(dataSet);
  VoDicom::UIDManager& manager = VoDicom::UIDManager::Instance();
  EXPECT_EQ(manager.SeriesUID(6060, 2), Text(dataSet, 0x0020, 0x000E));
  // Writing the series module also writes the manager's study UID for 6060 into the data set.
  EXPECT_EQ(manager.StudyUID(6060), Text(dataSet, 0x0020, 0x000D));
}

TEST(IdentityModulesTest, PatientPositionTexts)
{
  struct Case
  {
    PatientEntry entry;
    PatientOrientation orientation;
    char const* text;
  };
  Case const cases[] = {
      {PatientEntry::HeadFirst, PatientOrientation::Supine, "HFS"},
      {PatientEntry::HeadFirst, PatientOrientation::Prone, "HFP"},
      {PatientEntry::HeadFirst, PatientOrientation::DecubitusLeft, "HFDL"},
      {PatientEntry::HeadFirst, PatientOrientation::DecubitusRight, "HFDR"},
      {PatientEntry::FeetFirst, PatientOrientation::Supine, "FFS"},
      {PatientEntry::FeetFirst, PatientOrientation::Prone, "FFP"},
      {PatientEntry::FeetFirst, PatientOrientation::DecubitusLeft, "FFDL"},
      {PatientEntry::FeetFirst, PatientOrientation::DecubitusRight, "FFDR"},
      {PatientEntry::HeadFirst, PatientOrientation::Unknown, ""},
      {PatientEntry::Unknown, PatientOrientation::Supine, ""},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.text, SeriesModule::ToString(c.entry, c.orientation));
    // Only non-empty texts get a round trip, because "" reads back as Unknown for both parts. So
    // the HeadFirst/Unknown case could not come back unchanged.
    if (*c.text != '\0')
    {
      PatientEntry entry = PatientEntry::Unknown;
      PatientOrientation orientation = PatientOrientation::Unknown;
      SeriesModule::FromString(entry, orientation, c.text);
      EXPECT_EQ(c.entry, entry);
      EXPECT_EQ(c.orientation, orientation);
    }
  }
  // The test starts from known values so that it can see FromString of "" overwrite both with
  // Unknown.
  PatientEntry entry = PatientEntry::HeadFirst;
  PatientOrientation orientation = PatientOrientation::Supine;
  SeriesModule::FromString(entry, orientation, "");
  EXPECT_EQ(PatientEntry::Unknown, entry);
  EXPECT_EQ(PatientOrientation::Unknown, orientation);
}

TEST(IdentityModulesTest, ModalityTextsAreExact)
{
  struct Case
  {
    ModalityType modality;
    char const* text;
  };
  Case const cases[] = {{ModalityType::PT, "PT"}, {ModalityType::CR, "CR"},
                        {ModalityType::MR, "MR"}, {ModalityType::NM, "NM"},
                        {ModalityType::OT, "OT"}, {ModalityType::US, "US"},
                        {ModalityType::CT, "CT"}};
  for (Case const& c : cases)
  {
    EXPECT_EQ(c.text, SeriesModule::ToString(c.modality));
    ModalityType read = ModalityType::MR;
    SeriesModule::FromString(read, c.text);
    EXPECT_EQ(c.modality, read) << c.text;
  }
  // Casting 1 to ModalityType still gives "OT". Reading "mr" in lower case also gives OT, so
  // matching respects case.
  EXPECT_EQ("OT", SeriesModule::ToString(static_cast<ModalityType>(1)));
  ModalityType read = ModalityType::MR;
  SeriesModule::FromString(read, "mr");
  EXPECT_EQ(ModalityType::OT, read);
}

// ReadModule sets modality, position, series number and protocol name from the data set. The
// description, which the data set lacks, keeps the value set before the read.
TEST(IdentityModulesTest, SeriesModuleReadsModalityAndPositionAlways)
{
  DataSet const dataSet;
  dataSet.Insert<std::string>(0x0018, 0x5100, std::string("HFDL"), InsertPolicy::Always);
  dataSet.Insert<std::string>(0x0020, 0x0011, std::string("12"), InsertPolicy::Always);
  dataSet.Insert<std::string>(0x0018, 0x1030, std::string("proto"), InsertPolicy::Always);
  SeriesModule series(1, 2, ModalityType::MR);
  series.SetSeriesDescription("kept");
  series.ReadModule(dataSet);
  EXPECT_EQ(ModalityType::OT, series.Modality());  // absent reads as the empty text
  EXPECT_EQ(PatientEntry::HeadFirst, series.Entry());
  EXPECT_EQ(PatientOrientation::DecubitusLeft, series.Orientation());
  EXPECT_EQ(12, series.SeriesNumber());
  EXPECT_EQ("proto", series.ProtocolName());
  // The modality becomes OT when its element is absent, but the description keeps its value.
  // Absent elements therefore do not affect every field the same way.
  EXPECT_EQ("kept", series.SeriesDescription());
  DataSet const written;
  series.Write(written);
  // The written position is rebuilt from the entry and orientation that were read, and it gives
  // the same "HFDL" text back.
  EXPECT_EQ("HFDL", Text(written, 0x0018, 0x5100));

  DataSet const feetFirst;
  feetFirst.Insert<std::string>(0x0018, 0x5100, std::string("FFP"), InsertPolicy::Always);
  series.ReadModule(feetFirst);
  EXPECT_EQ(PatientEntry::FeetFirst, series.Entry());
  EXPECT_EQ(PatientOrientation::Prone, series.Orientation());
}

TEST(IdentityModulesTest, CommonModuleWritesItsUidsAndTheCharacterSet)
{
  DataSet const dataSet;
  VoDicom::CommonModule const common("1.2.840.10008.5.1.4.1.1.4");
  common.Write(dataSet);
  ExpectElements(dataSet, {{0x0008, 0x0016, "1.2.840.10008.5.1.4.1.1.4"},
                           {0x0008, 0x0018, common.sopInstanceUid},
                           {0x0008, 0x0005, "ISO_IR 100"}});
  VoDicom::CommonModule read;
  // A default common module starts with an empty SOP class UID. ReadModule then brings in the
  // instance UID that was written.
  EXPECT_EQ("", read.sopClassUid);
  read.ReadModule(dataSet);
  EXPECT_EQ(common.sopInstanceUid, read.sopInstanceUid);
}

// With no arguments, the equipment module writes a fixed manufacturer text and leaves every other
// element empty.
TEST(IdentityModulesTest, EquipmentAndFrameOfReference)
{
  DataSet const dataSet;
  VoDicom::EquipmentModule const equipment;
  equipment.Write(dataSet);
  ExpectElements(dataSet, {{0x0008, 0x0070, "DRAV IMAGING WORKS"},
                           {0x0008, 0x0080, ""},
                           {0x0008, 0x1010, ""},
                           {0x0008, 0x1090, ""},
                           {0x0018, 0x1000, ""},
                           {0x0018, 0x1020, ""},
                           {0x0040, 0x0242, ""},
                           {0x0040, 0x0243, ""}});
  // Writing a second time into the same data set replaces the manufacturer text with "Vo".
  VoDicom::EquipmentModule const vo("Vo");
  vo.Write(dataSet);
  EXPECT_EQ("Vo", Text(dataSet, 0x0008, 0x0070));

  VoDicom::FrameOfReferenceModule const frame;
  frame.Write(dataSet);
  ExpectElements(dataSet, {{0x0020, 0x0052, ""}, {0x0020, 0x1040, ""}});

  // Reading keeps what an absent element does not replace; several values come joined.
  DataSet const source;
  // The backslash-separated value is stored as one element. The module reads it back as a single
  // joined text.
  source.Insert<std::string>(0x0018, 0x1020, std::string("1.0\\2.0\\3.0"), InsertPolicy::Always);
  VoDicom::EquipmentModule read;
  read.SetInstitutionName("Own");
  read.ReadModule(source);
  EXPECT_EQ("Own", read.InstitutionName());
  EXPECT_EQ("1.0\\2.0\\3.0", read.SoftwareVersions());
  source.Insert<std::string>(0x0008, 0x0080, std::string("Clinic"), InsertPolicy::Always);
  read.ReadModule(source);
  EXPECT_EQ("Clinic", read.InstitutionName());
}

// Every identity module is written into one data set and saved to a file. pydicom then reads the
// file back to report each element's VR and value.
TEST(IdentityModulesTest, ElementsCarryTheDictionaryVRsInTheFile)
{
  VoTest::TempDirectory const directory;
  DataSet const dataSet;
  VoDicom::CommonModule("1.2.840.10008.5.1.4.1.1.7").Write(dataSet);
  VoDicom::PatientModule("Doe^Jane", "ID7", "", "").Write(dataSet);
  VoDicom::PatientStudyModule().Write(dataSet);
  VoDicom::StudyModule("1.2.3.9", "20240102", "101112", "", 4, "").Write(dataSet);
  SeriesModule series(4, 8, ModalityType::MR);
  series.SetEntry(PatientEntry::HeadFirst);
  series.SetOrientation(PatientOrientation::Supine);
  series.Write(dataSet);
  VoDicom::EquipmentModule().Write(dataSet);
  VoDicom::FrameOfReferenceModule("1.2.3.10", "").Write(dataSet);
  dataSet.Save(directory / "identity.dcm");
  auto const values = VoDicomTest::ReadWithPydicom(
      directory / "identity.dcm",
      {"0008,0005", "0010,0010", "0010,0030", "0010,1010", "0010,1030", "0010,21B0", "0020,0010",
       "0008,0020", "0008,0030", "0008,0090", "0020,0011", "0008,0060", "0018,5100", "0008,103E",
       "0008,0070", "0008,1010", "0020,0052", "0020,1040"});
  // An empty value shows as the VR followed by a space. The study number 4 goes out under an SH
  // element, while the series number 8 goes out under IS.
  std::map<std::string, std::string> const expected = {{"0008,0005", "CS ISO_IR 100"},
                                                       {"0010,0010", "PN Doe^Jane"},
                                                       {"0010,0030", "DA "},
                                                       {"0010,1010", "AS "},
                                                       {"0010,1030", "DS "},
                                                       {"0010,21B0", "LT "},
                                                       {"0020,0010", "SH 4"},
                                                       {"0008,0020", "DA 20240102"},
                                                       {"0008,0030", "TM 101112"},
                                                       {"0008,0090", "PN "},
                                                       {"0020,0011", "IS 8"},
                                                       {"0008,0060", "CS MR"},
                                                       {"0018,5100", "CS HFS"},
                                                       {"0008,103E", "LO NOT DIAGNOSTIC:"},
                                                       {"0008,0070", "LO DRAV IMAGING WORKS"},
                                                       {"0008,1010", "SH "},
                                                       {"0020,0052", "UI 1.2.3.10"},
                                                       {"0020,1040", "LO "}};
  // values.at throws if pydicom printed nothing for a tag, for example when the script failed. The
  // test then ends with an error rather than a mismatch.
  for (auto const& [tag, value] : expected)
  {
    EXPECT_EQ(value, values.at(tag)) << tag;
  }
}

}  // namespace
