// The anonymizer's field tables, one per record, and the engine that walks them.

#include "Legacy/PoolHeader/PoolHeaderAnonymizer.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "Legacy/PoolHeader/CurrentLayout.h"

namespace VoRecon
{
namespace Legacy
{

namespace
{

typedef AnonymizationPolicy::Mode Mode;

// What one level does to a field.
enum class Change
{
  Keep,
  ExamIfGiven,  // the policy's exam number, when one was given to it
  Exam,         // the policy's exam number
  IdIfGiven,    // the replacement patient identifier, when one was given
  Id,           // the replacement patient identifier
  NameIfGiven,  // the replacement patient name, when one was given
  Name,         // the replacement patient name
  // Zero and Blank both clear every byte, and Perform handles them alike. Zero is used for integer
  // fields.
  Zero,         // an integer set to 0
  Blank,        // every byte 0
  Anonymized    // every byte 0, then "ANONYMIZED" at the start
};

typedef void (*DumpFunction)(std::ostream& os, char const* name, unsigned char const* field);
typedef void (*SetNumberFunction)(unsigned char* field, unsigned short value);

// How a field of type T prints and takes a number; integers print in decimal, text fields
// as their bytes.
template <typename T>
struct FieldAccess
{
  // This assertion limits the general case to integers wider than one byte. Text fields take the
  // array specialisations below, and any other field type fails to compile.
  static_assert(std::is_integral<T>::value && sizeof(T) > 1, "an integer field of 16 or 32 bits");
  static void Dump(std::ostream& os, char const* name, unsigned char const* field)
  {
    T value;
    // memcpy reads the field at whatever offset the record gives it, with no alignment assumption.
    std::memcpy(&value, field, sizeof(value));
    os << name << ":" << value << std::endl;
  }
  static void SetNumber(unsigned char* field, unsigned short number)
  {
    // The unsigned short is converted to T before its bytes are written, so a 32-bit field
    // receives the number widened.
    T const value = static_cast<T>(number);
    std::memcpy(field, &value, sizeof(value));
  }
};

template <std::size_t Width>
struct FieldAccess<char[Width]>
{
  static void Dump(std::ostream& os, char const* name, unsigned char const* field)
  {
    // All Width bytes are printed, including any zero bytes after the text.
    DumpValue(os, name, reinterpret_cast<char const*>(field), Width);
  }
  // A null SetNumber marks a text field; Consistent relies on this to keep exam numbers out of
  // text fields.
  static constexpr SetNumberFunction SetNumber = nullptr;
};

// A table of texts prints one line per row, named "name[row]".
template <std::size_t Rows, std::size_t Width>
struct FieldAccess<char[Rows][Width]>
{
  static void Dump(std::ostream & os, char const* name, unsigned char const* field)
  {
    for (std::size_t row = 0; row < Rows; ++row)
    {
      // With Rows of 3, for example, a field prints three lines, name[0] to name[2], each Width
      // bytes taken from its own row.
      DumpValue(os, std::string(name) + "[" + std::to_string(row) + "]",
                reinterpret_cast<char const*>(field) + row * Width, Width);
    }
  }
  static constexpr SetNumberFunction SetNumber = nullptr;
};

// One row of a record's table: the field, and what the levels None, Partial (which Full
// includes) and Full alone do to it.
struct AnonymizedField
{
  char const* name;
  std::size_t offset;
  std::size_t width;
  DumpFunction dump;
  SetNumberFunction setNumber;
  Change atNone;
  Change atPartial;
  Change atFull;

  // Any level other than None and Partial takes the Full column.
  constexpr Change At(Mode level) const
  {
    return level == AnonymizationPolicy::None      ? atNone
           : level == AnonymizationPolicy::Partial ? atPartial
                                                   : atFull;
  }
};

// A row of a table from the record's own declaration of the field.
template <typename T>
constexpr AnonymizedField AnonymizerRow(char const* name, std::size_t offset, Change atNone,
                                        Change atPartial, Change atFull)
{
  // The width and both accessors come from T, so a row cannot disagree with the declared type of
  // its field.
  return AnonymizedField{
      name,   offset,    sizeof(T), &FieldAccess<T>::Dump, FieldAccess<T>::SetNumber,
      atNone, atPartial, atFull};
}

// #field gives the printed name and offsetof gives the byte position. The trailing comma lets the
// ROW expansions run together into one initializer list.
#define VO_ANONYMIZED(Record, field, atNone, atPartial, atFull)                           \
  AnonymizerRow<decltype(Record::field)>(#field, offsetof(Record, field), Change::atNone, \
                                         Change::atPartial, Change::atFull),

// The tables, in the records' field order. Columns: the field, then what it becomes at
// None, at Partial and Full, and at Full alone.
#define VO_ANONYMIZED_EXAM(ROW)           \
  ROW(ex_no, ExamIfGiven, Keep, Exam)     \
  ROW(patidff, IdIfGiven, Id, Keep)       \
  ROW(patnameff, NameIfGiven, Name, Keep) \
  ROW(study_uid, Keep, Blank, Keep)       \
  ROW(refsopcuid, Keep, Blank, Keep)      \
  ROW(refsopiuid, Keep, Blank, Keep)      \
  ROW(reqnumff, Keep, Blank, Keep)        \
  ROW(dateofbirth, Keep, Blank, Keep)     \
  ROW(mwlstudyuid, Keep, Blank, Keep)     \
  ROW(patweight, Keep, Keep, Zero)        \
  ROW(patage, Keep, Keep, Zero)           \
  ROW(patian, Keep, Keep, Zero)           \
  ROW(patsex, Keep, Keep, Zero)           \
  ROW(hist, Keep, Keep, Blank)            \
  ROW(refphy, Keep, Keep, Blank)          \
  ROW(diagrad, Keep, Keep, Blank)         \
  ROW(operator_new, Keep, Keep, Blank)    \
  ROW(ex_desc, Keep, Keep, Anonymized)    \
  ROW(ex_sysid, Keep, Keep, Anonymized)   \
  ROW(hospname, Keep, Keep, Blank)        \
  ROW(uniq_sys_id, Keep, Keep, Blank)     \
  ROW(service_id, Keep, Keep, Blank)      \
  ROW(mobile_loc, Keep, Keep, Blank)

// se_exno, like ex_no and im_exno, is set at None only when an exam number was given. It is kept
// at Partial and always set at Full.
#define VO_ANONYMIZED_SERIES(ROW)       \
  ROW(se_exno, ExamIfGiven, Keep, Exam) \
  ROW(series_uid, Keep, Blank, Keep)    \
  ROW(landmark_uid, Keep, Blank, Keep)  \
  ROW(refsopcuids, Keep, Blank, Keep)   \
  ROW(refsopiuids, Keep, Blank, Keep)   \
  ROW(schacitval, Keep, Blank, Keep)    \
  ROW(schacitdesc, Keep, Blank, Keep)   \
  ROW(schacitmea, Keep, Blank, Keep)    \
  ROW(schprocstdesc, Keep, Blank, Keep) \
  ROW(schprocstid, Keep, Blank, Keep)   \
  ROW(reqprocstid, Keep, Blank, Keep)   \
  ROW(perprocstid, Keep, Blank, Keep)   \
  ROW(perprocstdesc, Keep, Blank, Keep) \
  ROW(reqprocstid2, Keep, Blank, Keep)  \
  ROW(reqprocstid3, Keep, Blank, Keep)  \
  ROW(schprocstid2, Keep, Blank, Keep)  \
  ROW(schprocstid3, Keep, Blank, Keep)  \
  ROW(refImgUID, Keep, Blank, Keep)     \
  ROW(se_desc, Keep, Keep, Anonymized)  \
  ROW(se_suid, Keep, Keep, Blank)       \
  ROW(prtcl, Keep, Keep, Blank)         \
  ROW(equipmnt_uid, Keep, Keep, Blank)

// Besides its exam number, the image record has two UIDs cleared at Partial and one field blanked
// at Full.
#define VO_ANONYMIZED_IMAGE(ROW)        \
  ROW(im_exno, ExamIfGiven, Keep, Exam) \
  ROW(image_uid, Keep, Blank, Keep)     \
  ROW(sop_uid, Keep, Blank, Keep)       \
  ROW(im_suid, Keep, Keep, Blank)

// These adapters bind each record type, so each table macro expands into rows for its own struct.
#define VO_EXAM_ROW(field, atNone, atPartial, atFull) \
  VO_ANONYMIZED(_EXAMDATATYPE, field, atNone, atPartial, atFull)
#define VO_SERIES_ROW(field, atNone, atPartial, atFull) \
  VO_ANONYMIZED(_SERIESDATATYPE, field, atNone, atPartial, atFull)
#define VO_IMAGE_ROW(field, atNone, atPartial, atFull) \
  VO_ANONYMIZED(_MRIMAGEDATATYPE, field, atNone, atPartial, atFull)

// Array sizes follow from the row count, so adding a ROW line needs no other change.
constexpr AnonymizedField ExamFields[] = {VO_ANONYMIZED_EXAM(VO_EXAM_ROW)};
constexpr AnonymizedField SeriesFields[] = {VO_ANONYMIZED_SERIES(VO_SERIES_ROW)};
constexpr AnonymizedField ImageFields[] = {VO_ANONYMIZED_IMAGE(VO_IMAGE_ROW)};

#undef VO_EXAM_ROW
#undef VO_SERIES_ROW
#undef VO_IMAGE_ROW
#undef VO_ANONYMIZED

// Describes one table as a half-open range [first, last), together with the heading its dump
// prints.
struct RecordTable
{
  char const* title;
  AnonymizedField const* first;
  AnonymizedField const* last;
};

// N is deduced from the array, so the range always ends just past the table's last row.
template <std::size_t N>
constexpr RecordTable MakeTable(char const* title, AnonymizedField const (&fields)[N])
{
  return RecordTable{title, fields, fields + N};
}

constexpr RecordTable ExamTable = MakeTable("EXAMDATATYPE:", ExamFields);
constexpr RecordTable SeriesTable = MakeTable("SERIESDATATYPE:", SeriesFields);
constexpr RecordTable ImageTable = MakeTable("MRIMAGEDATATYPE:", ImageFields);

constexpr bool IsExamNumber(Change change)
{
  return change == Change::Exam || change == Change::ExamIfGiven;
}

// Exam numbers go only into integer fields, and every table opens with its exam number.
constexpr bool Consistent(RecordTable const& table)
{
  // All three columns of each row are checked; a row that would set an exam number into a field
  // with no SetNumber fails.
  for (AnonymizedField const* field = table.first; field != table.last; ++field)
  {
    for (Change const change : {field->atNone, field->atPartial, field->atFull})
    {
      if (IsExamNumber(change) && field->setNumber == nullptr)
      {
        return false;
      }
    }
  }
  // An empty table fails, and the first row's Full column must be Exam.
  return table.first != table.last && table.first->atFull == Change::Exam;
}
// This is evaluated at compile time, so a table edit that breaks either rule stops the build.
static_assert(Consistent(ExamTable) && Consistent(SeriesTable) && Consistent(ImageTable),
              "an anonymizer table must open with its exam number and set exam numbers only into "
              "integer fields");

void WriteText(unsigned char* field, std::size_t width, std::string const& text)
{
  // The field is zero-filled first, so shorter text leaves zeros after it. Text of width bytes or
  // more fills the field with no trailing zero and is cut. For example, "ANONYMIZED" in an 8-byte
  // field keeps only its first 8 characters.
  std::memset(field, 0, width);
  std::memcpy(field, text.data(), std::min(width, text.size()));
}

void Perform(AnonymizationPolicy const& policy, AnonymizedField const& field, Change change,
             unsigned char* record)
{
  // offset comes from offsetof on the record, so bytes points at the field inside the caller's own
  // record.
  unsigned char* const bytes = record + field.offset;
  switch (change)
  {
    case Change::Keep:
      break;
    case Change::ExamIfGiven:
      if (policy.ExamNumberGiven())
      {
        field.setNumber(bytes, policy.ExamNumber());
      }
      break;
    // Unlike ExamIfGiven, this writes whatever ExamNumber() returns without asking whether a
    // number was given.
    case Change::Exam:
      field.setNumber(bytes, policy.ExamNumber());
      break;
    case Change::IdIfGiven:
      if (policy.PatientIdGiven())
      {
        WriteText(bytes, field.width, policy.PatientId());
      }
      break;
    case Change::Id:
      WriteText(bytes, field.width, policy.PatientId());
      break;
    case Change::NameIfGiven:
      if (policy.PatientNameGiven())
      {
        WriteText(bytes, field.width, policy.PatientName());
      }
      break;
    case Change::Name:
      WriteText(bytes, field.width, policy.PatientName());
      break;
    // For an integer field, clearing every byte gives 0, so Zero needs no setter per type.
    case Change::Zero:
    case Change::Blank:
      std::memset(bytes, 0, field.width);
      break;
    case Change::Anonymized:
      WriteText(bytes, field.width, "ANONYMIZED");
      break;
  }
}

// This is the order of application: a later level overwrites what an earlier level wrote to the
// same field.
constexpr Mode Levels[] = {AnonymizationPolicy::None, AnonymizationPolicy::Partial,
                           AnonymizationPolicy::Full};

void RunRecord(AnonymizationPolicy const& policy, RecordTable const& table, unsigned char* record)
{
  // Each level the policy applies runs the whole table with that level's column. For example, with
  // None and Full both applying, ex_no is first set only if a number was given, and then Full sets
  // it unconditionally.
  for (Mode const level : Levels)
  {
    if (policy.Apply(level))
    {
      for (AnonymizedField const* field = table.first; field != table.last; ++field)
      {
        Perform(policy, *field, field->At(level), record);
      }
    }
  }
}

template <typename Select>
void DumpFields(std::ostream& os, RecordTable const& table, unsigned char const* record,
                Select select)
{
  for (AnonymizedField const* field = table.first; field != table.last; ++field)
  {
    if (select(*field))
    {
      field->dump(os, field->name, record + field->offset);
    }
  }
}

void DumpRecord(std::ostream& os, AnonymizationPolicy const& policy, RecordTable const& table,
                unsigned char const* record)
{
  // Id and Name rows are printed ahead of the level-specific rows at every level, whether or not
  // Partial applies.
  auto const patientText = [](Change change)
  {
    return change == Change::Id || change == Change::Name;
  };
  os << std::endl;
  os << table.title << std::endl;
  // Exam-number rows print first; the static_assert guarantees that each table has at least one.
  DumpFields(os, table, record, [](AnonymizedField const& f) { return f.atFull == Change::Exam; });
  DumpFields(os, table, record, [&](AnonymizedField const& f) { return patientText(f.atPartial); });
  // Rows changed at Partial, other than the patient rows already printed, appear only when the
  // policy applies Partial.
  if (policy.Apply(AnonymizationPolicy::Partial))
  {
    DumpFields(os, table, record,
               [&](AnonymizedField const& f)
               { return f.atPartial != Change::Keep && !patientText(f.atPartial); });
  }
  if (policy.Apply(AnonymizationPolicy::Full))
  {
    // These are the rows changed at Full, minus the exam-number rows that were already printed.
    DumpFields(os, table, record,
               [](AnonymizedField const& f)
               { return f.atFull != Change::Keep && f.atFull != Change::Exam; });
  }
}

template <typename Record>
unsigned char* Bytes(Record& record)
{
  // Gives a byte view of the record, so each table's offsetof values address fields directly.
  return reinterpret_cast<unsigned char*>(&record);
}

template <typename Record>
unsigned char const* Bytes(Record const& record)
{
  return reinterpret_cast<unsigned char const*>(&record);
}

}  // namespace

PoolHeaderAnonymizer::PoolHeaderAnonymizer(unsigned short examNumber,
                                           AnonymizationPolicy const& policy)
    : myPolicy(policy)
{
  myPolicy.ExistingExamNumber(examNumber);
}

PoolHeaderAnonymizer::~PoolHeaderAnonymizer() {}

// The three records are changed in turn, each through its own table.
void PoolHeaderAnonymizer::Run(_POOL_HEADER& header) const
{
  Run(header.rdb_hdr_exam);
  Run(header.rdb_hdr_series);
  Run(header.rdb_hdr_image);
}

void PoolHeaderAnonymizer::Run(_EXAMDATATYPE& exam) const
{
  RunRecord(myPolicy, ExamTable, Bytes(exam));
}

void PoolHeaderAnonymizer::Run(_SERIESDATATYPE& series) const
{
  RunRecord(myPolicy, SeriesTable, Bytes(series));
}

void PoolHeaderAnonymizer::Run(_MRIMAGEDATATYPE& image) const
{
  RunRecord(myPolicy, ImageTable, Bytes(image));
}

// The three records are printed in the order Run changes them, each under its own title.
void PoolHeaderAnonymizer::Dump(std::ostream& os, _POOL_HEADER const& header) const
{
  Dump(os, header.rdb_hdr_exam);
  Dump(os, header.rdb_hdr_series);
  Dump(os, header.rdb_hdr_image);
}

void PoolHeaderAnonymizer::Dump(std::ostream& os, _EXAMDATATYPE const& exam) const
{
  DumpRecord(os, myPolicy, ExamTable, Bytes(exam));
}

void PoolHeaderAnonymizer::Dump(std::ostream& os, _SERIESDATATYPE const& series) const
{
  DumpRecord(os, myPolicy, SeriesTable, Bytes(series));
}

void PoolHeaderAnonymizer::Dump(std::ostream& os, _MRIMAGEDATATYPE const& image) const
{
  DumpRecord(os, myPolicy, ImageTable, Bytes(image));
}

unsigned long PoolHeaderAnonymizer::MaxPatientNameLength()
{
  // The patient name is written into this field by WriteText, so a longer name is cut to this many
  // bytes.
  return sizeof(_EXAMDATATYPE::patnameff);
}

unsigned long PoolHeaderAnonymizer::MaxPatientIDLength()
{
  // Likewise, a patient identifier longer than this field is cut by WriteText to its width.
  return sizeof(_EXAMDATATYPE::patidff);
}

void DumpValue(std::ostream& os, std::string const& name, char const* value, unsigned long width)
{
  os << name << ":";
  // write() emits exactly width bytes, so any zero padding after the text reaches the stream too.
  os.write(value, static_cast<std::streamsize>(width));
  os << std::endl;
}

}  // namespace Legacy
}  // namespace VoRecon
