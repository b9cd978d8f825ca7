// The archive header and the system identity: building a header from prep data, the
// anonymization levels, the printed line, the option defaults, and the archive forms (the
// XML document as an outside reader sees it, older and newer class versions, binary).
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Common/AnonymizationPolicy.h"
#include "Common/ArchiveDocuments.h"
#include "Common/ArchiveHeader.h"
#include "Common/ArchiveTestKinds.h"
#include "Common/PrepData.h"
#include "Common/SystemID.h"
#include "System/Utilities/ProgramOptions.h"
#include "System/Utilities/SystemInfo.h"
#include "support/BinaryRoundTrip.h"
#include "support/ChildProcess.h"
#include "support/ErrorOf.h"
#include "support/ExceptionKinds.h"
#include "support/TempDirectory.h"
#include "support/TestFiles.h"

namespace
{

using ::testing::HasSubstr;
using VoRecon::AnonymizationPolicy;
using VoRecon::ArchiveHeader;
using VoRecon::PrepData;
using VoRecon::SystemID;
using VoTest::ErrorOf;
using VoTest::ReconException;
using VoTest::TestDownloadData;
namespace pt = boost::posix_time;

// Six fixed identity fields. The anonymization cases expect the first four cleared under Full and
// the last two kept.
SystemID Identity()
{
  return SystemID("General Hospital", "Suite 3", "host-7", "uid-42", "label 1.2", "Icn X");
}

// Includes 123 ms, so header equality after construction or reading also covers sub-second
// precision.
pt::ptime ScanTime()
{
  return pt::ptime(boost::gregorian::date(2024, 3, 5),
                   pt::hours(7) + pt::minutes(8) + pt::seconds(9) + pt::milliseconds(123));
}

// The exam number is a parameter so tests can pass values outside the header's range; series 5,
// sequence 17 and the study UID stay fixed.
PrepData Prep(std::int64_t exam = 1234)
{
  return PrepData(boost::make_shared<TestDownloadData>("1.2.840.99", exam, 5, 17, "Diffusion"),
                  ScanTime(), pt::hours(-5), Identity());
}

TEST(ArchiveHeaderTest, DefaultHeader)
{
  // A default header has empty strings, zero numbers, not-a-date-time and a zero offset; Print
  // still writes every label with an empty or zero value.
  ArchiveHeader const header;
  EXPECT_EQ("", header.ArchiveType());
  EXPECT_EQ("", header.StudyUID());
  EXPECT_EQ(0u, header.ExamNumber());
  EXPECT_EQ(0u, header.SeriesNumber());
  EXPECT_EQ(0u, header.SequenceNumber());
  EXPECT_TRUE(header.DateTime().is_not_a_date_time());
  EXPECT_EQ(pt::time_duration(0, 0, 0), header.DateTimeLocalOffset());
  EXPECT_EQ(SystemID(), header.SystemIdentity());
  std::ostringstream line;
  header.Print(line);
  EXPECT_EQ("Type: , Exam: 0, Series: 0, Sequence: 0, Scan Type: \n", line.str());
}

TEST(ArchiveHeaderTest, BuiltFromPrepData)
{
  ArchiveHeader const header("ScanArchive", Prep());
  EXPECT_EQ("ScanArchive", header.ArchiveType());
  EXPECT_EQ("1.2.840.99", header.StudyUID());
  EXPECT_EQ(1234u, header.ExamNumber());
  EXPECT_EQ(5u, header.SeriesNumber());
  EXPECT_EQ(17u, header.SequenceNumber());
  EXPECT_EQ("Diffusion", header.ScanType());
  EXPECT_EQ(ScanTime(), header.DateTime());
  EXPECT_EQ(pt::hours(-5), header.DateTimeLocalOffset());
  EXPECT_EQ("", header.ReconName());
  EXPECT_EQ(boost::filesystem::path(), header.ReconPath());
  EXPECT_EQ(Identity(), header.SystemIdentity());
  std::ostringstream line;
  header.Print(line);
  EXPECT_EQ("Type: ScanArchive, Exam: 1234, Series: 5, Sequence: 17, Scan Type: Diffusion\n",
            line.str());

  // The four-argument form adds a recon name and path, which the two-argument form above leaves
  // empty.
  ArchiveHeader const recon("ReconArchive", Prep(), "epirecon", "/opt/recon/bin");
  EXPECT_EQ("epirecon", recon.ReconName());
  EXPECT_EQ(boost::filesystem::path("/opt/recon/bin"), recon.ReconPath());
}

TEST(ArchiveHeaderTest, PrepDataThatCannotMakeAHeader)
{
  // PrepData() holds no download data, so construction throws, with the archive type in the
  // message.
  EXPECT_THAT(ErrorOf<ReconException>([] { ArchiveHeader("ScanArchive", PrepData()); }),
              HasSubstr("Cannot build a ScanArchive header: the prep data hold no download data."));
  // Exam numbers must fit 32 unsigned bits: 4294967295 is accepted, while -1 and 4294967296 are
  // refused with the number in the message.
  EXPECT_THAT(ErrorOf<ReconException>([] { ArchiveHeader("ScanArchive", Prep(-1)); }),
              HasSubstr("exam number -1 does not fit an archive header"));
  EXPECT_THAT(ErrorOf<ReconException>([] { ArchiveHeader("ScanArchive", Prep(4294967296)); }),
              HasSubstr("exam number 4294967296 does not fit"));
  EXPECT_EQ("", ErrorOf<ReconException>([] { ArchiveHeader("ScanArchive", Prep(4294967295)); }));
}

TEST(ArchiveHeaderTest, AnonymizationByLevel)
{
  // Partial adopts the data's 1234 over a given 42. None keeps 1234 when no number is given and
  // takes 42 when it is. Full keeps the given 42. Partial and Full drop the study UID, and only
  // Full clears the site fields.
  struct Case
  {
    AnonymizationPolicy::Mode mode;
    std::uint16_t examNumber;  // 0: none given
    std::uint32_t expectedExam;
    bool studyKept;
    bool siteKept;
  } const cases[] = {
      {AnonymizationPolicy::None, 0, 1234, true, true},
      {AnonymizationPolicy::None, 42, 42, true, true},
      {AnonymizationPolicy::Partial, 42, 1234, false, true},
      {AnonymizationPolicy::Full, 42, 42, false, false},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(std::to_string(c.mode) + " exam " + std::to_string(c.examNumber));
    ArchiveHeader header("ScanArchive", Prep());
    header.Anonymize(AnonymizationPolicy(c.mode, c.examNumber, "", ""));
    EXPECT_EQ(c.expectedExam, header.ExamNumber());
    EXPECT_EQ(c.studyKept ? "1.2.840.99" : "", header.StudyUID());
    SystemID const& identity = header.SystemIdentity();
    // Full clears hospital, suite, host and unique id, but keeps the software label and ICN type.
    EXPECT_EQ(c.siteKept ? Identity() : SystemID("", "", "", "", "label 1.2", "Icn X"), identity);
    // Never touched.
    EXPECT_EQ(5u, header.SeriesNumber());
    EXPECT_EQ(17u, header.SequenceNumber());
    EXPECT_EQ("Diffusion", header.ScanType());
    EXPECT_EQ(ScanTime(), header.DateTime());
  }
}

TEST(SystemIDTest, DefaultsWithoutOptions)
{
  // Without options, the site fields are empty, host and platform come from the running system,
  // and the ICN type falls back to Unsupported.
  SystemID const identity = SystemID::Create();
  EXPECT_EQ(SystemID("", "", "", VoSystem::SystemInfo::HostName(),
                     VoSystem::BuildInfo::PlatformString(), "Unsupported"),
            identity);
}

// In a process of its own: every option on the command line; exits 0 when each field took
// its option.
void IdentityFromCommandLine()
{
  char const* const argv[] = {"test",
                              "--VoRecon.SystemID.HospitalName=Site",
                              "--VoRecon.SystemID.SuiteID=S1",
                              "--VoRecon.SystemID.HostID=H1",
                              "--VoRecon.SystemID.UniqueID=U1",
                              "--VoRecon.SystemID.SoftwareLabel=L1",
                              "--VoRecon.SystemID.IcnType=T1"};
  // argc of 7 counts the program name plus the six options.
  VoSystem::ProgramOptions().SetupCommandLine(7, argv);
  // Compared as a whole, so exit 0 means each of the six fields took its own option.
  std::exit(SystemID::Create() == SystemID("Site", "S1", "H1", "U1", "L1", "T1") ? 0 : 1);
}

TEST(SystemIDDeathTest, OptionsGiveTheFields)
{
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  EXPECT_EXIT(IdentityFromCommandLine(), ::testing::ExitedWithCode(0), "");
}

// ---------------------------------------------------------------------------------------
// Archive forms

TEST(ArchiveHeaderFormTest, DocumentSeenByOutsideReader)
{
  VoTest::TempDirectory directory;
  // The backslash path comes back as C:/recon/bin, both in the outside reader's output and in the
  // header read back below.
  boost::shared_ptr<ArchiveHeader const> const header =
      boost::make_shared<ArchiveHeader>("ScanArchive", Prep(), "", "C:\\recon\\bin");
  std::string const document = VoRecon::ArchiveDocuments::Write(header);
  // Checks that the document ends with the closing root tag before any trailing newlines. The tag
  // is 22 characters long, so it starts 21 characters before the last non-newline character.
  EXPECT_EQ("</boost_serialization>", document.substr(document.find_last_not_of('\n') - 21, 22));
  VoTest::WriteFile(directory / "Header.xml", document);

  // The reader prints the header's child tags and six scalar fields. It then prints the path's
  // Path child, the identity's version attribute with its child tags, and its UID.
  VoTest::ProcessResult const result = VoTest::RunPython(
      R"PY(
import sys, xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
assert root.tag == "boost_serialization", root.tag
header = root.find("Header").find("px")
print(" ".join(child.tag for child in header))
for name in ("ArchiveType", "StudyUID", "ExamNumber", "SeriesNumber", "SequenceNumber", "ScanType"):
    print(name, header.find(name).text)
print("ReconPath", header.find("ReconPath").find("Path").text)
system = header.find("SystemID")
print("SystemID", system.get("version"), " ".join(child.tag for child in system))
print("UID", system.find("UID").text)
)PY",
      {(directory / "Header.xml").string()});
  ASSERT_EQ(0, result.exitCode) << result.output;
  // DateTime, the offset and the recon name appear as elements, but their text is not printed. The
  // identity is written at class version 1.
  EXPECT_EQ(
      "ArchiveType StudyUID ExamNumber SeriesNumber SequenceNumber ScanType DateTime "
      "DateTimeLocalOffset ReconName ReconPath SystemID\n"
      "ArchiveType ScanArchive\nStudyUID 1.2.840.99\nExamNumber 1234\nSeriesNumber 5\n"
      "SequenceNumber 17\nScanType Diffusion\nReconPath C:/recon/bin\n"
      "SystemID 1 HospitalName SuiteID HostID UID SoftwareLabel IcnType\nUID uid-42\n",
      result.output);

  boost::shared_ptr<ArchiveHeader> const read = VoRecon::ArchiveDocuments::ReadHeader(document);
  ASSERT_TRUE(read);
  // Compared against a header built with the forward-slash path, since that is the form the
  // document holds.
  EXPECT_EQ(ArchiveHeader("ScanArchive", Prep(), "", "C:/recon/bin"), *read);
}

// The system identity's element, rewritten as an older or a newer class version.
std::string WithIdentityVersion(std::string document, char const* version, bool dropType)
{
  // Finds the first version attribute after the SystemID opening tag; 11 is the length of
  // version="1".
  std::size_t const element = document.find("<SystemID ");
  std::size_t const attribute = document.find("version=\"1\"", element);
  document.replace(attribute, 11, std::string("version=\"") + version + "\"");
  // The version-0 case is read without an IcnType element, so that element is removed to match.
  if (dropType)
  {
    std::size_t const begin = document.find("<IcnType>");
    std::size_t const end = document.find("</IcnType>") + std::string("</IcnType>").size();
    document.erase(begin, end - begin);
  }
  return document;
}

TEST(ArchiveHeaderFormTest, OlderIdentityVersionReadsNewerAreRefused)
{
  std::string const document = VoRecon::ArchiveDocuments::Write(
      boost::make_shared<ArchiveHeader const>("ScanArchive", Prep()));

  boost::shared_ptr<ArchiveHeader> const older =
      VoRecon::ArchiveDocuments::ReadHeader(WithIdentityVersion(document, "0", true));
  ASSERT_TRUE(older);
  EXPECT_EQ(SystemID("General Hospital", "Suite 3", "host-7", "uid-42", "label 1.2", ""),
            older->SystemIdentity());

  // Version 2 is newer than the reader accepts and is refused, with the class named in the
  // message.
  EXPECT_THAT(
      ErrorOf(
          [&]
          { VoRecon::ArchiveDocuments::ReadHeader(WithIdentityVersion(document, "2", false)); }),
      HasSubstr("class version VoRecon::SystemID"));

  // A header of a newer class version than 0.
  std::size_t const element = document.find("<px ");
  std::string newer = document;
  // The header's own element carries version 0; raising it to 1 must also be refused.
  newer.replace(newer.find("version=\"0\"", element), 11, "version=\"1\"");
  EXPECT_THAT(ErrorOf([&] { VoRecon::ArchiveDocuments::ReadHeader(newer); }),
              HasSubstr("class version VoRecon::ArchiveHeader"));
}

TEST(ArchiveHeaderFormTest, BinaryRoundTrip)
{
  // Binary archives round-trip the whole header, and the identity on its own as well.
  ArchiveHeader const header("ScanArchive", Prep(), "recon", "/x/y");
  EXPECT_EQ(header, VoTest::FromBinary<ArchiveHeader>(VoTest::SaveBinary(header)));
  SystemID const identity = Identity();
  EXPECT_EQ(identity, VoTest::FromBinary<SystemID>(VoTest::SaveBinary(identity)));
}

}  // namespace
