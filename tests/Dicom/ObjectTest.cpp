// DICOM objects: flushes of the entity chain, saves with new SOP instance UIDs, loads,
// copies, added modules and single inserts, as the written files show.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <boost/make_shared.hpp>

#include "support/DicomReaders.h"
#include "Dicom/ElementText.h"
#include "Dicom/ImageFixtures.h"
#include "Dicom/Object.h"
#include "Dicom/UIDManager.h"
#include "support/ErrorOf.h"
#include "support/TempDirectory.h"
#include "support/TestFiles.h"

namespace
{

using VoDicom::InsertPolicy;
using VoDicom::ModuleUsage;
using VoDicom::Object;
using VoDicom::VRType;
using VoDicomTest::MrImageStorage;
using VoDicomTest::Text;

// A series of study 31 and the given series number, with a named patient.
boost::shared_ptr<VoDicom::Series> MakeSeries(int seriesNumber)
{
  // The patient module carries the name that the first test reads back as (0010,0010), both
  // through pydicom and in the dcmdump listing.
  auto const patient = boost::make_shared<VoDicom::Patient>(
      boost::make_shared<VoDicom::PatientModule>("Doe^Jane", "ID7", "19800101", "F"));
  // The 31 given to the study module is the number the tests read back as (0020,0010), and the UID
  // manager keys its study UID on it.
  auto const study = boost::make_shared<VoDicom::Study>(
      boost::make_shared<VoDicom::StudyModule>("20240102", "101112", "Ref^Doc", 31, "ACC"),
      boost::make_shared<VoDicom::PatientStudyModule>(), patient);
  auto const equipment = boost::make_shared<VoDicom::Equipment>();
  auto const frame = boost::make_shared<VoDicom::FrameOfReference>(
      boost::make_shared<VoDicom::FrameOfReferenceModule>("1.2.3.50", "IC"));
  // The series module repeats study 31, so (31, seriesNumber) is the key the tests pass to
  // UIDManager::SeriesUID. Each test uses its own series number.
  auto const seriesModule =
      boost::make_shared<VoDicom::SeriesModule>(31, seriesNumber, VoDicom::ModalityType::MR);
  // "DTI" is written to (0008,103E) with the "NOT DIAGNOSTIC: " prefix in front, as the saved-file
  // test expects.
  seriesModule->SetSeriesDescription("DTI");
  // A shared pointer is returned so a test can keep the series and change its modules after the
  // Object is built.
  return boost::make_shared<VoDicom::Series>(seriesModule, study, equipment, frame);
}

// A private module of one text element, for added modules.
class NoteModule : public VoDicom::Module
{
public:
  // Clone goes through the copy constructor, which is why a copied Object ends up holding a
  // distinct NoteModule (see the copy test).
  boost::shared_ptr<Module> Clone() const override { return boost::make_shared<NoteModule>(*this); }
  void Write(VoDicom::DataSet const& dataSet) const override
  {
    // With InsertPolicy::Always the element is written even when the note is empty.
    dataSet.Insert<std::string>(0x0008, 0x1030, note, InsertPolicy::Always);
  }
  // Reads (0008,1030) back into note, the element that Write inserts.
  void Read(VoDicom::DataSet const& dataSet) override { dataSet.Get(note, 0x0008, 0x1030); }

  // Declares the note field with the Note() and SetNote() accessors the tests call. Setting it
  // makes the module dirty.
  VO_DICOM_FIELD(std::string, note, Note)
};

// Saves a fresh object and checks the meta header, the chain's modules and the UID manager's study
// and series UIDs in the written file, read by both pydicom and dcmdump.
TEST(ObjectTest, SavedFileCarriesTheChainAndTheManagersUids)
{
  VoTest::TempDirectory const directory;
  // The object is built from the series chain and the SOP class UID. That class UID comes back at
  // (0008,0016).
  Object object(MakeSeries(5), MrImageStorage);
  boost::filesystem::path const file = directory / "new" / "image.dcm";
  object.Save(file);  // the missing parent directory is made
  VoDicom::UIDManager& manager = VoDicom::UIDManager::Instance();
  auto const values = VoDicomTest::ReadWithPydicom(
      file, {"0002,0003", "0008,0016", "0008,0018", "0010,0010", "0020,0010", "0020,000D",
             "0020,0011", "0020,000E", "0008,103E", "0008,0070", "0020,0052", "0008,0060"});
  EXPECT_EQ("UI " + MrImageStorage, values.at("0008,0016"));
  EXPECT_EQ("UI " + object.Instance().CommonModule()->sopInstanceUid, values.at("0008,0018"));
  // The meta header's media storage SOP instance UID must match the data set's (0008,0018).
  EXPECT_EQ(values.at("0008,0018"), values.at("0002,0003"));
  EXPECT_EQ("PN Doe^Jane", values.at("0010,0010"));
  EXPECT_EQ("SH 31", values.at("0020,0010"));
  // The study UID comes from the UID manager for study 31 and is not taken from the study module.
  EXPECT_EQ("UI " + manager.StudyUID(31), values.at("0020,000D"));
  EXPECT_EQ("IS 5", values.at("0020,0011"));
  EXPECT_EQ("UI " + manager.SeriesUID(31, 5), values.at("0020,000E"));
  EXPECT_EQ("LO NOT DIAGNOSTIC: DTI", values.at("0008,103E"));
  EXPECT_EQ("LO DRAV IMAGING WORKS", values.at("0008,0070"));
  EXPECT_EQ("UI 1.2.3.50", values.at("0020,0052"));
  EXPECT_EQ("CS MR", values.at("0008,0060"));
  VoDicomTest::Listing const listing = VoDicomTest::Dcmdump(file);
  EXPECT_EQ(0, listing.exitCode) << listing.text;
  EXPECT_THAT(listing.text, ::testing::HasSubstr("(0010,0010) PN [Doe^Jane]"));
}

// Saves the same object twice and checks that the two files differ only in the SOP instance UID.
TEST(ObjectTest, SecondSaveChangesOnlyTheInstanceUid)
{
  VoTest::TempDirectory const directory;
  Object object(MakeSeries(6), MrImageStorage);
  object.Save(directory / "1.dcm");
  std::string const first = object.Instance().CommonModule()->sopInstanceUid;
  object.Save(directory / "2.dcm");
  std::string const second = object.Instance().CommonModule()->sopInstanceUid;
  // Each Save gives the instance a new UID.
  EXPECT_NE(first, second);
  std::string const one = VoTest::ReadFile(directory / "1.dcm");
  std::string two = VoTest::ReadFile(directory / "2.dcm");
  // Equal lengths keep every later byte at the same offset, so after replacement a plain byte
  // comparison can be made.
  ASSERT_EQ(first.size(), second.size());  // consecutive counters of the same width
  // Replacing the new UID by the old one (meta header and data set) gives the first file.
  for (std::string::size_type at = two.find(second); at != std::string::npos;
       at = two.find(second, at + 1))
  {
    // Searching again from at + 1 finds every occurrence: the meta header one and the data set
    // one.
    two.replace(at, second.size(), first);
  }
  // Byte equality shows that nothing else changed between the saves.
  EXPECT_TRUE(one == two);
}

// Writes a file, clears the UID manager and loads the file, then checks that the chain is rebuilt,
// the UIDs are registered again and unknown elements survive another save.
TEST(ObjectTest, LoadedObjectKeepsEveryElementAndRegistersItsUids)
{
  VoTest::TempDirectory const directory;
  Object written(MakeSeries(7), MrImageStorage);
  // (0043,1030) is inserted directly. Because no module reads it, it can only survive through the
  // loaded data set itself.
  written.Insert<VRType::SS, short>(0x0043, 0x1030, short(14), InsertPolicy::Always);
  written.Save(directory / "in.dcm");
  std::string const studyUid = Text(written, 0x0020, 0x000D);
  std::string const seriesUid = Text(written, 0x0020, 0x000E);

  // After the manager is cleared, the UIDs it returns below can only come from what the load
  // registered.
  VoDicom::UIDManager::Instance().Clear();
  Object loaded(directory / "in.dcm");
  EXPECT_EQ(studyUid, VoDicom::UIDManager::Instance().StudyUID(31));
  EXPECT_EQ(seriesUid, VoDicom::UIDManager::Instance().SeriesUID(31, 7));
  VoDicom::Series const& series = *loaded.Instance().Series();
  EXPECT_EQ("Doe^Jane", series.Study()->Patient()->PatientModule()->patientName);
  EXPECT_EQ(7, series.SeriesModule()->seriesNumber);
  // Modules filled by a load start out clean.
  EXPECT_FALSE(series.SeriesModule()->IsDirty());

  loaded.Save(directory / "out.dcm");
  auto const values = VoDicomTest::ReadWithPydicom(
      directory / "out.dcm", {"0008,0018", "0043,1030", "0010,0010", "0008,103E"});
  EXPECT_EQ("SS 14", values.at("0043,1030"));  // no module knows it
  EXPECT_EQ("PN Doe^Jane", values.at("0010,0010"));
  EXPECT_EQ("LO NOT DIAGNOSTIC: DTI", values.at("0008,103E"));
  // Saving the loaded object gives it a new SOP instance UID, different from the written one.
  EXPECT_NE("UI " + written.Instance().CommonModule()->sopInstanceUid, values.at("0008,0018"));
  EXPECT_EQ("UI " + loaded.Instance().CommonModule()->sopInstanceUid, values.at("0008,0018"));

  // A module added by reading takes the file's value without a full rewrite.
  auto const note = boost::make_shared<NoteModule>();
  // The returned index is the module's position at the end of the instance's module list.
  std::size_t const index = loaded.AddAndReadModule(note, ModuleUsage::UserOptional);
  EXPECT_EQ(index, loaded.Instance().Modules().size() - 1);
  EXPECT_EQ("", note->Note());
  EXPECT_FALSE(note->IsDirty());

  // ErrorOf runs the lambda and returns the message of the std::runtime_error it throws.
  EXPECT_THAT(
      VoTest::ErrorOf<std::runtime_error>([&] { Object const missing(directory / "none.dcm"); }),
      ::testing::StartsWith("Could not read Dicom file ["));
}

// An inserted value lasts until the module that owns its element is written again: after an added
// module, or after that module becomes dirty.
TEST(ObjectTest, InsertedValueHoldsUntilItsModuleIsWrittenAgain)
{
  auto const series = MakeSeries(8);
  Object object(series, MrImageStorage);
  // This overrides the series number directly in the data set, with no module involved.
  object.Insert<VRType::IS, std::string>(0x0020, 0x0011, std::string("99"), InsertPolicy::Always);
  EXPECT_EQ("99", Text(object, 0x0020, 0x0011));
  // Nothing is dirty here, so the flush leaves the inserted 99 in place.
  object.Flush();
  EXPECT_EQ("99", Text(object, 0x0020, 0x0011));
  // An added module forces a full rewrite: the series module's number is back.
  object.AddModule(boost::make_shared<NoteModule>(), ModuleUsage::UserOptional);
  object.Flush();
  EXPECT_EQ("8", Text(object, 0x0020, 0x0011));
  // No module writes (0018,0050), so this insert outlives the later flush. The float 1.5 comes out
  // as "1.500000".
  object.Insert<VRType::DS, float>(0x0018, 0x0050, 1.5f, InsertPolicy::Always);
  object.Insert<VRType::IS, int>(0x0020, 0x0011, 77, InsertPolicy::Always);
  // Making the series module dirty makes the flush write it again, which puts its number 8 back
  // over the inserted 77.
  series->SeriesModule()->SetProtocolName("changed");  // dirty again
  object.Flush();
  EXPECT_EQ("8", Text(object, 0x0020, 0x0011));
  EXPECT_EQ("1.500000", Text(object, 0x0018, 0x0050));
}

// A module added to the instance decides the value of its element after a flush.
TEST(ObjectTest, InstanceModulesHaveTheLastWord)
{
  Object object(MakeSeries(9), MrImageStorage);
  auto const note = boost::make_shared<NoteModule>();
  note->SetNote("from the instance");
  // The test expects index 1 for the first added module.
  EXPECT_EQ(1u, object.AddModule(note, ModuleUsage::UserOptional));
  object.Flush();
  EXPECT_EQ("from the instance", Text(object, 0x0008, 0x1030));
}

// A copied Object gets a new SOP instance UID and its own clones of the instance modules, but
// keeps the same Series.
TEST(ObjectTest, CopiesAreNewInstancesOfTheSameSeries)
{
  auto const series = MakeSeries(10);
  Object source(series, MrImageStorage);
  auto const note = boost::make_shared<NoteModule>();
  source.AddModule(note, ModuleUsage::UserOptional);
  source.Flush();
  Object copy(source);
  EXPECT_NE(source.Instance().CommonModule()->sopInstanceUid,
            copy.Instance().CommonModule()->sopInstanceUid);
  EXPECT_EQ(source.Instance().Series(), copy.Instance().Series());
  // Index 1 is the NoteModule added above. The copy holds a different pointer there.
  EXPECT_NE(source.Instance().Modules()[1], copy.Instance().Modules()[1]);
  copy.Flush();
  EXPECT_EQ(copy.Instance().CommonModule()->sopInstanceUid, Text(copy, 0x0008, 0x0018));
  EXPECT_EQ(source.Instance().CommonModule()->sopInstanceUid, Text(source, 0x0008, 0x0018));

  // A change to a shared series-level module reaches whichever object flushes first.
  series->SeriesModule()->SetProtocolName("shared change");
  // The copy's flush writes the change and leaves the module clean, so the source's flush then
  // finds nothing dirty and keeps its old empty (0018,1030).
  copy.Flush();
  source.Flush();
  EXPECT_EQ("shared change", Text(copy, 0x0018, 0x1030));
  EXPECT_EQ("", Text(source, 0x0018, 0x1030));
}

// A default-constructed Series has study ID 0. The written study UID is the manager's UID for 0,
// not the value in the module's field.
TEST(ObjectTest, DefaultStudyModuleYieldsTheManagersStudyUid)
{
  auto const series = boost::make_shared<VoDicom::Series>();
  Object object(series, MrImageStorage);
  object.Flush();
  EXPECT_EQ(VoDicom::UIDManager::Instance().StudyUID(0), Text(object, 0x0020, 0x000D));
  EXPECT_NE(series->Study()->StudyModule()->studyInstanceUid, Text(object, 0x0020, 0x000D));
}

// Failed saves throw and leave the instance UID unchanged. A bare file name saves into the current
// directory.
TEST(ObjectTest, SaveFailuresKeepTheUid)
{
  VoTest::TempDirectory const directory;
  Object object(MakeSeries(11), MrImageStorage);
  std::string const uid = object.Instance().CommonModule()->sopInstanceUid;
  // Two missing directory levels throw filesystem_error, while the first test shows one missing
  // level being made.
  EXPECT_THROW(object.Save(directory / "a" / "b" / "c.dcm"), boost::filesystem::filesystem_error);
  VoTest::WriteFile(directory / "file", "x");
  boost::filesystem::path const underFile = directory / "file" / "c.dcm";
  // When the parent path is a regular file, Save throws a runtime_error whose message holds the
  // path.
  EXPECT_EQ("Cannot save the File! [" + underFile.string() + "]: Not a directory",
            VoTest::ErrorOf<std::runtime_error>([&] { object.Save(underFile); }));
  object.Flush();
  EXPECT_EQ(uid, object.Instance().CommonModule()->sopInstanceUid);
  // A bare file name makes no directory.
  boost::filesystem::path const here = boost::filesystem::current_path();
  // The working directory moves to the temporary one so that the bare name lands there. It is set
  // back before the check below.
  boost::filesystem::current_path(directory.Path());
  object.Save("bare.dcm");
  boost::filesystem::current_path(here);
  EXPECT_TRUE(boost::filesystem::is_regular_file(directory / "bare.dcm"));
}

// Store with a null network returns false. It neither flushes nor changes the UID.
TEST(ObjectTest, StoreWithoutNetworkDoesNothing)
{
  Object object(MakeSeries(12), MrImageStorage);
  std::string const uid = object.Instance().CommonModule()->sopInstanceUid;
  EXPECT_FALSE(object.Store(boost::shared_ptr<VoDicom::Network>()));
  // Text returns "<absent>" for a missing element, so this shows that no flush took place.
  EXPECT_EQ("<absent>", Text(object, 0x0008, 0x0018));
  object.Flush();
  EXPECT_EQ(uid, object.Instance().CommonModule()->sopInstanceUid);
}

}  // namespace
