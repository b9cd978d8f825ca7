// The header anonymizer: every field it may touch checked at each level against the byte
// offsets of the layout, every other byte of the header unchanged, and the record dumps.

#include "Legacy/PoolHeader/PoolHeaderAnonymizer.h"

#include <cstdint>
#include <cstring>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <boost/thread/locks.hpp>
#include <gtest/gtest.h>

#include "Legacy/PoolHeader/CurrentLayout.h"
#include "System/Trace/TracePrinter.h"
#include "support/TraceCapture.h"
#include "support/Waiting.h"

namespace
{

using VoRecon::AnonymizationPolicy;
using VoRecon::Legacy::PoolHeaderAnonymizer;

// Section starts within the whole header: rdb_hdr_exam, rdb_hdr_series and rdb_hdr_image, the same
// offsets HeaderFieldMapTest checks.
constexpr std::size_t Exam = 193660;
constexpr std::size_t AnonymizerSeries = 195620;
constexpr std::size_t AnonymizerImage = 198180;

// The series record gets 4712 and the image record 4713. A run that writes one exam number into
// all three therefore shows in every record.
constexpr unsigned short HeaderExamNumber = 4711;

// What a field holds after a run.
enum class Outcome
{
  Keep,        // as before
  ExamNumber,  // the exam number the policy ends with, 16 bits
  PatientId,   // the replacement identifier, NUL-padded to the width
  // Like PatientId, for the patient name field.
  PatientName,
  Zero,       // every byte 0
  Anonymized  // "ANONYMIZED", NUL-padded
};

// One row of the table: where a field lies in the header, and what each of the three policy levels
// leaves in it.
struct Field
{
  char const* name;
  std::size_t offset;  // from the start of the header
  std::size_t width;
  Outcome atNone;  // when an exam number, an identifier and a name were all given
  // At Partial and Full the outcome does not depend on what was given.
  Outcome atPartial;
  Outcome atFull;
};

typedef Outcome O;
// Offsets and widths are checked against each other by the byte comparison. For example, patnameff
// at 1524 plus 65 ends where patidff starts at 1589, and patidff plus 65 ends at reqnumff's 1654.
// refImgUID's 128 bytes are its four 32-byte rows. The three exam number fields are kept at
// Partial only.
Field const Fields[] = {
    {"ex_no", Exam + 696, 2, O::ExamNumber, O::Keep, O::ExamNumber},
    {"patidff", Exam + 1589, 65, O::PatientId, O::PatientId, O::PatientId},
    {"patnameff", Exam + 1524, 65, O::PatientName, O::PatientName, O::PatientName},
    {"study_uid", Exam + 1428, 32, O::Keep, O::Zero, O::Zero},
    {"refsopcuid", Exam + 1460, 32, O::Keep, O::Zero, O::Zero},
    {"refsopiuid", Exam + 1492, 32, O::Keep, O::Zero, O::Zero},
    {"reqnumff", Exam + 1654, 17, O::Keep, O::Zero, O::Zero},
    {"dateofbirth", Exam + 1671, 9, O::Keep, O::Zero, O::Zero},
    {"mwlstudyuid", Exam + 1680, 32, O::Keep, O::Zero, O::Zero},
    {"patweight", Exam + 576, 4, O::Keep, O::Keep, O::Zero},
    {"patage", Exam + 716, 2, O::Keep, O::Keep, O::Zero},
    {"patian", Exam + 718, 2, O::Keep, O::Keep, O::Zero},
    {"patsex", Exam + 720, 2, O::Keep, O::Keep, O::Zero},
    {"hist", Exam + 800, 257, O::Keep, O::Keep, O::Zero},
    {"refphy", Exam + 1057, 65, O::Keep, O::Keep, O::Zero},
    {"diagrad", Exam + 1122, 65, O::Keep, O::Keep, O::Zero},
    {"operator_new", Exam + 1187, 65, O::Keep, O::Keep, O::Zero},
    {"ex_desc", Exam + 1252, 65, O::Keep, O::Keep, O::Anonymized},
    {"ex_sysid", Exam + 1320, 17, O::Keep, O::Keep, O::Anonymized},
    {"hospname", Exam + 1351, 33, O::Keep, O::Keep, O::Zero},
    {"uniq_sys_id", Exam + 1392, 16, O::Keep, O::Keep, O::Zero},
    {"service_id", Exam + 1408, 16, O::Keep, O::Keep, O::Zero},
    {"mobile_loc", Exam + 1424, 4, O::Keep, O::Keep, O::Zero},
    {"se_exno", AnonymizerSeries + 808, 2, O::ExamNumber, O::Keep, O::ExamNumber},
    {"series_uid", AnonymizerSeries + 1145, 32, O::Keep, O::Zero, O::Zero},
    {"landmark_uid", AnonymizerSeries + 1177, 32, O::Keep, O::Zero, O::Zero},
    {"refsopcuids", AnonymizerSeries + 1241, 32, O::Keep, O::Zero, O::Zero},
    {"refsopiuids", AnonymizerSeries + 1273, 32, O::Keep, O::Zero, O::Zero},
    {"schacitval", AnonymizerSeries + 1305, 16, O::Keep, O::Zero, O::Zero},
    {"schacitdesc", AnonymizerSeries + 1321, 16, O::Keep, O::Zero, O::Zero},
    {"schacitmea", AnonymizerSeries + 1337, 64, O::Keep, O::Zero, O::Zero},
    {"schprocstdesc", AnonymizerSeries + 1401, 65, O::Keep, O::Zero, O::Zero},
    {"schprocstid", AnonymizerSeries + 1466, 16, O::Keep, O::Zero, O::Zero},
    {"reqprocstid", AnonymizerSeries + 1482, 16, O::Keep, O::Zero, O::Zero},
    {"perprocstid", AnonymizerSeries + 1498, 16, O::Keep, O::Zero, O::Zero},
    {"perprocstdesc", AnonymizerSeries + 1514, 65, O::Keep, O::Zero, O::Zero},
    {"reqprocstid2", AnonymizerSeries + 1579, 16, O::Keep, O::Zero, O::Zero},
    {"reqprocstid3", AnonymizerSeries + 1595, 16, O::Keep, O::Zero, O::Zero},
    {"schprocstid2", AnonymizerSeries + 1611, 16, O::Keep, O::Zero, O::Zero},
    {"schprocstid3", AnonymizerSeries + 1627, 16, O::Keep, O::Zero, O::Zero},
    {"refImgUID", AnonymizerSeries + 1643, 128, O::Keep, O::Zero, O::Zero},
    {"se_desc", AnonymizerSeries + 982, 65, O::Keep, O::Keep, O::Anonymized},
    {"se_suid", AnonymizerSeries + 964, 4, O::Keep, O::Keep, O::Zero},
    {"prtcl", AnonymizerSeries + 1068, 25, O::Keep, O::Keep, O::Zero},
    {"equipmnt_uid", AnonymizerSeries + 1209, 32, O::Keep, O::Keep, O::Zero},
    {"im_exno", AnonymizerImage + 1372, 2, O::ExamNumber, O::Keep, O::ExamNumber},
    {"image_uid", AnonymizerImage + 1817, 32, O::Keep, O::Zero, O::Zero},
    {"sop_uid", AnonymizerImage + 1849, 32, O::Keep, O::Zero, O::Zero},
    {"im_suid", AnonymizerImage + 1706, 4, O::Keep, O::Keep, O::Zero},
};

// A whole header of printable marker bytes, with distinct exam numbers in the three records
// (a run that writes the exam number shows in the series and image records).
struct Header
{
  // Marker byte i is 0x21 + (i * 31) % 90, so every byte lies in 0x21 to 0x7A and none is zero.
  // Consecutive bytes differ: byte 0 is 0x21 and byte 1 is 0x40. Any zeroing or overwrite
  // therefore shows.
  Header() : bytes(sizeof(_POOL_HEADER))
  {
    for (std::size_t i = 0; i < bytes.size(); ++i)
    {
      bytes[i] = static_cast<unsigned char>(0x21 + (i * 31) % 90);
    }
    SetNumber(Exam + 696, HeaderExamNumber);
    SetNumber(AnonymizerSeries + 808, HeaderExamNumber + 1);
    SetNumber(AnonymizerImage + 1372, HeaderExamNumber + 2);
  }
  // Copied byte-wise because the offsets need not be aligned for a 16-bit value.
  void SetNumber(std::size_t offset, std::uint16_t value)
  {
    std::memcpy(&bytes[offset], &value, sizeof(value));
  }
  // The whole width is zeroed first, so short text is NUL-padded. Text longer than the width is
  // cut at the width with no NUL: 70 'Q's in a 65-byte field leave 65 'Q's.
  void SetText(Field const& field, std::string const& text)
  {
    std::memset(&bytes[field.offset], 0, field.width);
    std::memcpy(&bytes[field.offset], text.data(), std::min(text.size(), field.width));
  }
  // Views the byte vector as the header record. The vector is sized to sizeof(_POOL_HEADER) in the
  // constructor.
  _POOL_HEADER& Record() { return *reinterpret_cast<_POOL_HEADER*>(bytes.data()); }

  std::vector<unsigned char> bytes;
};

// One parameter of the level test: the policy's level and what the caller supplied.
struct Case
{
  char const* title;
  AnonymizationPolicy::Mode mode;
  unsigned short examNumber;  // 0: none given
  std::string patientId;      // empty: none given
  std::string patientName;
};

// Lets gtest print a parameter by its title alone.
void PrintTo(Case const& c, std::ostream* os)
{
  *os << c.title;
}

// The header the case must give: each field of the table as the level leaves it; every other
// byte as it was.
Header Expected(Case const& c, AnonymizationPolicy const& policy)
{
  // Starts from the same marker bytes the run starts from, so every byte outside the table must
  // come out equal.
  Header expected;
  for (Field const& field : Fields)
  {
    // The row's outcome for the case's level.
    Outcome outcome = c.mode == AnonymizationPolicy::None      ? field.atNone
                      : c.mode == AnonymizationPolicy::Partial ? field.atPartial
                                                               : field.atFull;
    // At None a field changes only when its replacement was given.
    if (c.mode == AnonymizationPolicy::None &&
        ((outcome == O::ExamNumber && c.examNumber == 0) ||
         (outcome == O::PatientId && c.patientId.empty()) ||
         (outcome == O::PatientName && c.patientName.empty())))
    {
      // Example: NoneWithNameOnly changes patnameff only. ex_no, se_exno, im_exno and patidff are
      // kept.
      outcome = O::Keep;
    }
    // At None and Partial the header's exam number stands; at Full the policy's own.
    std::uint16_t const examNumber =
        c.mode == AnonymizationPolicy::Full ? policy.ExamNumber() : HeaderExamNumber;
    // The generated identifier, used when no identifier or name was given. For example, Partial
    // with nothing given gives "ANON4711".
    std::string const generated = "ANON" + std::to_string(examNumber);
    switch (outcome)
    {
      case O::Keep:
        break;
      case O::ExamNumber:
        // At None with a number given, the three records all end with 4711: se_exno goes from 4712
        // to 4711 and im_exno from 4713 to 4711.
        expected.SetNumber(field.offset, examNumber);
        break;
      case O::PatientId:
        expected.SetText(field, c.patientId.empty() ? generated : c.patientId);
        break;
      case O::PatientName:
        expected.SetText(field, c.patientName.empty() ? generated : c.patientName);
        break;
      case O::Zero:
        // An empty text through SetText zeroes the field's whole width.
        expected.SetText(field, "");
        break;
      case O::Anonymized:
        expected.SetText(field, "ANONYMIZED");
        break;
    }
  }
  return expected;
}

// Longer than the 65 bytes of patidff and patnameff, so the texts must be cut at the width.
std::string const Long70(70, 'Q');

class PoolHeaderAnonymizerTest : public testing::TestWithParam<Case>
{
};

TEST_P(PoolHeaderAnonymizerTest, ChangesTheTabledFieldsOnly)
{
  Case const& c = GetParam();
  // The anonymizer is given the exam number the header already holds, 4711, the number the
  // expected header uses at None and Partial.
  AnonymizationPolicy const policy(c.mode, c.examNumber, c.patientId, c.patientName);
  Header header;
  // Kept only to report the original value of the first unexpected byte.
  Header const before = header;
  PoolHeaderAnonymizer(header.Record().rdb_hdr_exam.ex_no, policy).Run(header.Record());
  Header const expected = Expected(c, policy);

  for (Field const& field : Fields)
  {
    // Field by field first, so a failure names the field.
    EXPECT_EQ(
        std::string(&header.bytes[field.offset], &header.bytes[field.offset] + field.width),
        std::string(&expected.bytes[field.offset], &expected.bytes[field.offset] + field.width))
        << field.name;
  }
  std::size_t changedElsewhere = 0;
  for (std::size_t i = 0; i < header.bytes.size(); ++i)
  {
    // Every differing byte is counted, tabled fields included. The post-increment reports only the
    // first offset, so one wrong field does not flood the output.
    if (header.bytes[i] != expected.bytes[i] && changedElsewhere++ == 0)
    {
      ADD_FAILURE() << "first unexpected byte at header offset " << i << ": was "
                    << int(before.bytes[i]) << ", now " << int(header.bytes[i]);
    }
  }
  EXPECT_EQ(changedElsewhere, 0u);
}

// The name generator turns each title into the test name, so the titles must be unique and valid
// as identifiers.
INSTANTIATE_TEST_SUITE_P(
    Levels, PoolHeaderAnonymizerTest,
    testing::Values(Case{"NoneWithNothingGiven", AnonymizationPolicy::None, 0, "", ""},
                    Case{"NoneWithNameOnly", AnonymizationPolicy::None, 0, "", "Doe^Jane"},
                    Case{"NoneWithAllGiven", AnonymizationPolicy::None, 99, "ID-1", "Doe^Jane"},
                    Case{"PartialWithNothingGiven", AnonymizationPolicy::Partial, 0, "", ""},
                    Case{"PartialWithAllGiven", AnonymizationPolicy::Partial, 99, "ID-1", "Roe"},
                    Case{"PartialWithLongTexts", AnonymizationPolicy::Partial, 0, Long70, Long70},
                    Case{"FullWithAllGiven", AnonymizationPolicy::Full, 321, "ID-2", "Roe^R"},
                    Case{"FullWithNothingGiven", AnonymizationPolicy::Full, 0, "", ""}),
    [](testing::TestParamInfo<Case> const& info) { return std::string(info.param.title); });

// The worked values of the cases above, read straight from the records.
TEST(PoolHeaderAnonymizerValuesTest, WorkedValues)
{
  Header partial;
  AnonymizationPolicy const anyNumber(AnonymizationPolicy::Partial, 0, "", "");
  // The header's own number 4711 is passed directly. It is the value held in ex_no.
  PoolHeaderAnonymizer(HeaderExamNumber, anyNumber).Run(partial.Record());
  EXPECT_EQ(std::string(partial.Record().rdb_hdr_exam.patidff), "ANON4711");
  EXPECT_EQ(std::string(partial.Record().rdb_hdr_exam.patnameff), "ANON4711");
  // At Partial the exam numbers are kept, so the series record still holds its marker 4712.
  EXPECT_EQ(partial.Record().rdb_hdr_series.se_exno, 4712);

  Header full;
  AnonymizationPolicy const ownNumber(AnonymizationPolicy::Full, 321, "", Long70);
  // Full with its own number 321, no identifier, and a 70-character name.
  PoolHeaderAnonymizer(HeaderExamNumber, ownNumber).Run(full.Record());
  _POOL_HEADER const& record = full.Record();
  EXPECT_EQ(record.rdb_hdr_exam.ex_no, 321);
  EXPECT_EQ(record.rdb_hdr_series.se_exno, 321);
  EXPECT_EQ(record.rdb_hdr_image.im_exno, 321);
  // No identifier was given, so it is generated from the policy's number 321, not the header's
  // 4711.
  EXPECT_EQ(std::string(record.rdb_hdr_exam.patidff), "ANON321");
  // The name was cut to 65 'Q's with no NUL, so the field is read with an explicit length.
  EXPECT_EQ(std::string(record.rdb_hdr_exam.patnameff, 65), std::string(65, 'Q'));
  EXPECT_EQ(std::string(record.rdb_hdr_series.se_desc), "ANONYMIZED");
  EXPECT_EQ(record.rdb_hdr_exam.patweight, 0);
  // Both limits equal the 65-byte field widths in the table.
  EXPECT_EQ(PoolHeaderAnonymizer::MaxPatientNameLength(), 65u);
  EXPECT_EQ(PoolHeaderAnonymizer::MaxPatientIDLength(), 65u);
}

// The dump's lines split at the line ends, each reduced to its name (the text before ":").
std::vector<std::string> LineNames(std::string const& dump)
{
  std::vector<std::string> names;
  std::istringstream lines(dump);
  std::string line;
  while (std::getline(lines, line))
  {
    // substr with npos keeps the whole line when no ':' is found.
    names.push_back(line.substr(0, line.find(':')));
  }
  return names;
}

// Concatenates the parts in the order given, which is the order the dump lines must follow.
std::vector<std::string> Join(std::vector<std::vector<std::string>> const& parts)
{
  std::vector<std::string> all;
  for (auto const& part : parts)
  {
    all.insert(all.end(), part.begin(), part.end());
  }
  return all;
}

TEST(PoolHeaderAnonymizerDumpTest, LinesAtEachLevel)
{
  // Each record's dump opens with an empty line and its type name line, then the fields the level
  // touches.
  std::vector<std::string> const examAlways = {"", "EXAMDATATYPE", "ex_no", "patidff", "patnameff"};
  std::vector<std::string> const examPartial = {"study_uid", "refsopcuid",  "refsopiuid",
                                                "reqnumff",  "dateofbirth", "mwlstudyuid"};
  std::vector<std::string> const examFull = {
      "patweight",    "patage",  "patian",   "patsex",   "hist",        "refphy",     "diagrad",
      "operator_new", "ex_desc", "ex_sysid", "hospname", "uniq_sys_id", "service_id", "mobile_loc"};
  std::vector<std::string> const seriesAlways = {"", "SERIESDATATYPE", "se_exno"};
  std::vector<std::string> const seriesPartial = {
      "series_uid",   "landmark_uid",  "refsopcuids",   "refsopiuids",  "schacitval",
      "schacitdesc",  "schacitmea",    "schprocstdesc", "schprocstid",  "reqprocstid",
      "perprocstid",  "perprocstdesc", "reqprocstid2",  "reqprocstid3", "schprocstid2",
      "schprocstid3", "refImgUID[0]",  "refImgUID[1]",  "refImgUID[2]", "refImgUID[3]"};
  std::vector<std::string> const seriesFull = {"se_desc", "se_suid", "prtcl", "equipmnt_uid"};
  std::vector<std::string> const imageAlways = {"", "MRIMAGEDATATYPE", "im_exno"};
  std::vector<std::string> const imagePartial = {"image_uid", "sop_uid"};
  std::vector<std::string> const imageFull = {"im_suid"};

  struct Level
  {
    AnonymizationPolicy::Mode mode;
    std::vector<std::string> expected;
  };
  // The levels are cumulative: Partial adds its fields after each record's always-dumped ones, and
  // Full adds its own after those.
  Level const levels[] = {
      {AnonymizationPolicy::None, Join({examAlways, seriesAlways, imageAlways})},
      {AnonymizationPolicy::Partial,
       Join({examAlways, examPartial, seriesAlways, seriesPartial, imageAlways, imagePartial})},
      {AnonymizationPolicy::Full,
       Join({examAlways, examPartial, examFull, seriesAlways, seriesPartial, seriesFull,
             imageAlways, imagePartial, imageFull})},
  };
  // Only dumped, never run, so one header serves all three levels.
  Header header;
  for (Level const& level : levels)
  {
    SCOPED_TRACE(level.mode);
    std::ostringstream dump;
    // The lines depend on the level alone, so no number, identifier or name is given.
    PoolHeaderAnonymizer(HeaderExamNumber, AnonymizationPolicy(level.mode, 0, "", ""))
        .Dump(dump, header.Record());
    EXPECT_EQ(LineNames(dump.str()), level.expected);
  }
}

TEST(PoolHeaderAnonymizerDumpTest, LineContents)
{
  Header header;
  _POOL_HEADER& record = header.Record();
  record.rdb_hdr_exam.ex_no = 65535;
  record.rdb_hdr_exam.patweight = -5;
  record.rdb_hdr_exam.patage = -2;
  // Zeroing before the copy leaves "P-7" followed by 62 NULs.
  std::memset(record.rdb_hdr_exam.patidff, 0, 65);
  std::memcpy(record.rdb_hdr_exam.patidff, "P-7", 3);
  // Copied without a NUL, so the marker bytes follow "Doe^J" up to the 65-byte width.
  std::memcpy(record.rdb_hdr_exam.patnameff, "Doe^J", 5);
  PoolHeaderAnonymizer const none(0, AnonymizationPolicy(AnonymizationPolicy::None, 0, "", ""));
  std::ostringstream exam;
  none.Dump(exam, record.rdb_hdr_exam);
  // Numbers print in decimal. Text fields print their full width, NULs and marker bytes included:
  // "P-7" plus 62 NULs is 65 bytes.
  EXPECT_EQ(exam.str(), "\nEXAMDATATYPE:\nex_no:65535\npatidff:" + std::string("P-7") +
                            std::string(62, '\0') +
                            "\npatnameff:" + std::string(record.rdb_hdr_exam.patnameff, 65) + "\n");

  PoolHeaderAnonymizer const full(0, AnonymizationPolicy(AnonymizationPolicy::Full, 0, "", ""));
  std::ostringstream fullExam;
  full.Dump(fullExam, record.rdb_hdr_exam);
  std::string const text = fullExam.str();
  // Signed fields print with their sign.
  EXPECT_NE(text.find("\npatweight:-5\npatage:-2\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nex_sysid:" + std::string(record.rdb_hdr_exam.ex_sysid, 17) + "\n"),
            std::string::npos);

  std::ostringstream series;
  full.Dump(series, record.rdb_hdr_series);
  // Each refImgUID row prints its 32 bytes under its own indexed name.
  EXPECT_NE(series.str().find(
                "\nrefImgUID[2]:" + std::string(record.rdb_hdr_series.refImgUID[2], 32) + "\n"),
            std::string::npos);
}

// Patient identity goes to the stream the caller gives and nowhere else: no trace buffer
// (the system log and the exception trace among them) and no standard stream.
TEST(PoolHeaderAnonymizerDumpTest, WritesOnlyToTheGivenStream)
{
  Header header;
  // 15 bytes copy the terminating NUL too.
  std::memcpy(header.Record().rdb_hdr_exam.patnameff, "Secret^Patient", 15);
  PoolHeaderAnonymizer const anonymizer(
      HeaderExamNumber, AnonymizationPolicy(AnonymizationPolicy::Full, 12, "Other", "Person"));

  // A capture on every trace buffer that is still alive. The held shared_ptrs keep those buffers
  // alive until the checks at the end.
  std::vector<std::unique_ptr<VoTest::TraceCapture>> captures;
  std::vector<boost::shared_ptr<VoSystem::TraceBufferBase>> buffers;
  {
    // The registry is walked under its mutex. The lock is released in this block before the
    // anonymizer runs.
    boost::lock_guard<boost::mutex> lock(VoSystem::TraceBufferBase::BufferRegistryMutex());
    for (auto const& entry : VoSystem::TraceBufferBase::Registry())
    {
      // Expired registry entries fail lock() and are skipped.
      if (boost::shared_ptr<VoSystem::TraceBufferBase> buffer = entry.second.lock())
      {
        buffers.push_back(buffer);
        captures.push_back(std::make_unique<VoTest::TraceCapture>(*buffer));
      }
    }
  }
  // With no buffer captured, the trace check at the end would pass without checking anything.
  ASSERT_FALSE(buffers.empty());
  // Lines traced earlier (the option files read when the policy was made) are printed first,
  // so that the printer thread writes nothing while standard output is watched.
  ASSERT_TRUE(VoSystem::TracePrinter::Instance()->Drain(VoTest::LastGuardTime()));
  std::ostringstream out;
  std::ostringstream standard;
  // All three standard streams go to one buffer until the run ends. They are restored before the
  // checks, so later output reaches the real streams.
  std::streambuf* const savedOut = std::cout.rdbuf(standard.rdbuf());
  std::streambuf* const savedErr = std::cerr.rdbuf(standard.rdbuf());
  std::streambuf* const savedLog = std::clog.rdbuf(standard.rdbuf());
  // Dumped before and after the run, so the original name must reach `out` at least once.
  anonymizer.Dump(out, header.Record());
  anonymizer.Run(header.Record());
  anonymizer.Dump(out, header.Record());
  std::cout.rdbuf(savedOut);
  std::cerr.rdbuf(savedErr);
  std::clog.rdbuf(savedLog);

  EXPECT_NE(out.str().find("Secret^Patient"), std::string::npos);
  // Nothing reached any of the three standard streams during the dumps and the run.
  EXPECT_EQ(standard.str(), "");
  for (std::size_t b = 0; b < buffers.size(); ++b)
  {
    // The buffer's name says which trace buffer received an entry.
    EXPECT_TRUE(captures[b]->Entries().empty()) << buffers[b]->Name();
  }
}

}  // namespace
