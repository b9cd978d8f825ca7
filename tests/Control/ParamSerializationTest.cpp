// The archive forms of the parameter store: every registered value kind round-trips through
// XML and binary archives, the XML document has the documented form, and damaged or
// unwritable content is handled as the store promises.
#include <complex>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

#include "System/Serialization/BinaryInputArchive.h"
#include <boost/archive/binary_oarchive.hpp>
#include "System/Serialization/XmlInputArchive.h"
#include <boost/archive/xml_oarchive.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/filesystem.hpp>
#include <boost/make_shared.hpp>
#include "support/TempDirectory.h"
#include "support/TestFiles.h"
#include "support/TextChecks.h"

#include <gtest/gtest.h>

#include "Arrays/ArrayArchive.h"
#include "Arrays/ArrayHolders.h"
#include "Common/ChannelTranslationTable.h"
#include "Common/DownloadData.h"
#include "Common/EnhancerType.h"
#include "Common/GradwarpMode.h"
#include "Common/PrescanHardwareValues.h"
#include "Common/ProjectionTypes.h"
#include "Common/SliceCorners.h"
#include "Common/SliceInfoTable.h"
#include "Common/SliceOrientation.h"
#include "Control/ProcessingControl.h"
#include "System/Serialization/SerializerBase.h"
#include "System/Trace/Trace.h"
#include "System/Utilities/ProgramOptions.h"
#include "System/Utilities/TraceCapture.h"

namespace
{

using VoRecon::Control::ConstProcessingControlPointer;
using VoRecon::Control::Param;
using VoRecon::Control::ParamCollection;
using VoRecon::Control::ParamKey;
using VoRecon::Control::ProcessingControl;
// Shared pointer to a mutable control, which is what Create returns.
typedef boost::shared_ptr<ProcessingControl> ControlPointer;
// Pairs the project's XML input archive with the boost XML output archive; the tests use its
// BuildBuffer to produce text and LoadObject to read it back.
typedef VoSystem::SerializerBase<VoSystem::XmlInputArchive, boost::archive::xml_oarchive,
                                 ProcessingControl>
    Serializer;

using TemporaryDirectory = VoTest::TempDirectory;
using VoTest::ReadFile;
using VoTest::ReplacedFirst;

// Goes through a real file and the path-taking Create, not the in-memory buffer, so the file save
// and load code is what gets exercised.
ControlPointer XmlRoundTrip(ProcessingControl const& control)
{
  TemporaryDirectory const directory;
  control.SaveAsXml(directory / "control.xml");
  return ProcessingControl::Create(directory / "control.xml");
}

// The stream is opened for reading and writing so the same buffer can be read back. The output
// archive lives in its own scope, so it is finished and destroyed before the input archive starts
// reading.
ControlPointer BinaryRoundTrip(ProcessingControl const& control)
{
  std::stringstream stream(std::ios::in | std::ios::out | std::ios::binary);
  {
    boost::archive::binary_oarchive out(stream);
    out << control;
  }
  ControlPointer const loaded = ProcessingControl::Create();
  VoSystem::BinaryInputArchive in(stream);
  in >> *loaded;
  return loaded;
}

std::vector<std::string> TraceLines(VoSystemTest::TraceCapture const& capture)
{
  return capture.Bodies();
}

// Substring match on each line; an empty list gives false.
bool AnyLineContains(std::vector<std::string> const& lines, std::string const& part)
{
  for (std::string const& line : lines)
  {
    if (line.find(part) != std::string::npos)
    {
      return true;
    }
  }
  return false;
}

// Whether a document names the holder key in one of its value buffers. The buffer is XML
// text inside XML: it is unescaped once, and the key then stands escaped in its attribute.
bool NamesHolder(std::string const& document, std::string const& key)
{
  // Each search resumes after the inserted text, so a replacement that itself contains the pattern
  // is not scanned again.
  auto replaceAll = [](std::string text, std::string const& from, std::string const& to)
  {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
    {
      text.replace(at, from.size(), to);
    }
    return text;
  };
  std::string inner = document;
  // "&amp;" is replaced last, so doubly escaped text is unescaped exactly once. For example,
  // "Holder&amp;lt;int&amp;gt;" becomes "Holder&lt;int&gt;" rather than "Holder<int>".
  for (auto const& entity : {std::make_pair("&lt;", "<"), std::make_pair("&gt;", ">"),
                             std::make_pair("&quot;", "\""), std::make_pair("&amp;", "&")})
  {
    inner = replaceAll(inner, entity.first, entity.second);
  }
  // Only the angle brackets are escaped in the key, to match how they appear in the attribute
  // after one unescape.
  std::string attribute = replaceAll(replaceAll(key, "<", "&lt;"), ">", "&gt;");
  return inner.find("class_name=\"" + attribute + "\"") != std::string::npos;
}

// One value kind of the store: how to add it and how to check it after a round trip.
struct Kind
{
  // Serves both as the label in failure traces and as the parameter name inside the control.
  std::string name;
  // Adds this kind's value to a control before the round trip.
  std::function<void(ProcessingControl&)> add;
  // Checks the loaded control after the round trip, using gtest assertions.
  std::function<void(ProcessingControl const&)> check;
};

// The check requires both the stored type code to equal TypeCode<T>::value and the strictly typed
// value to compare equal with operator==.
template <class T>
Kind Plain(std::string const& name, T const& value)
{
  return {name,
          [name, value](ProcessingControl& control)
          { control.Add(boost::make_shared<Param>(name, value)); },
          [name, value](ProcessingControl const& control)
          {
            EXPECT_EQ(VoRecon::Control::Details::TypeCode<T>::value, control.Get(name)->Type());
            EXPECT_TRUE(control.ValueStrict<T>(name) == value);
          }};
}

// An array kind, filled with distinct values and stored in a layout of its own.
template <class T, int N>
Kind ArrayKind(std::string const& name)
{
  // Extents are 2, 3, 4 by dimension, so the three-dimensional array is 2x3x4 with 24 elements.
  blitz::TinyVector<int, N> extents;
  for (int d = 0; d < N; ++d)
  {
    extents(d) = 2 + d;
  }
  // Column-major storage gives the array a memory layout other than blitz's default row-major one,
  // so the round trip must keep the layout as well as the values.
  blitz::Array<T, N> value(extents, blitz::ColumnMajorArray<N>());
  // Filling in memory order gives 1, 4, 7, …, so no two elements are equal and a transposed or
  // shifted load would show up.
  T* data = value.data();
  for (blitz::sizeType i = 0; i < value.numElements(); ++i)
  {
    data[i] = static_cast<T>(3 * i + 1);
  }
  return {name,
          [name, value](ProcessingControl& control)
          { control.Add(boost::make_shared<Param>(name, value)); },
          [name, value](ProcessingControl const& control)
          {
            blitz::Array<T, N> const& loaded = control.ValueStrict<blitz::Array<T, N>>(name);
            // ASSERT stops this check on a shape mismatch before the elementwise comparison, which
            // needs equal shapes.
            ASSERT_TRUE(blitz::all(loaded.shape() == value.shape()));
            EXPECT_TRUE(blitz::all(loaded == value));
          }};
}

template <class T, int N>
Kind TinyKind(std::string const& name)
{
  blitz::TinyVector<T, N> value;
  for (int d = 0; d < N; ++d)
  {
    // Elements are 2, 9 and then 16, so each position holds a different value.
    value(d) = static_cast<T>(7 * d + 2);
  }
  return {name,
          [name, value](ProcessingControl& control)
          { control.Add(boost::make_shared<Param>(name, value)); },
          [name, value](ProcessingControl const& control)
          {
            EXPECT_TRUE(blitz::all(control.ValueStrict<blitz::TinyVector<T, N>>(name) == value));
          }};
}

// The 31 array and tiny-vector kinds.
template <class T>
void AddArrayFamily(std::vector<Kind>& kinds, std::string const& word)
{
  // Five kinds per element type: two tiny vectors and arrays of rank 1 to 3.
  kinds.push_back(TinyKind<T, 2>(word + "Pair"));
  kinds.push_back(TinyKind<T, 3>(word + "Triple"));
  kinds.push_back(ArrayKind<T, 1>(word + "Vector"));
  kinds.push_back(ArrayKind<T, 2>(word + "Matrix"));
  kinds.push_back(ArrayKind<T, 3>(word + "Cube"));
}

// The three points move with the offset along x, so each offset gives distinct corners. The same
// call builds the stored value and the expected one in the checks.
boost::shared_ptr<VoRecon::SliceCorners> Corners(float offset)
{
  return boost::make_shared<VoRecon::SliceCorners>(
      VoRecon::Point3D(offset, 0.0f, 0.0f, VoRecon::Point3D::Units::Millimeters),
      VoRecon::Point3D(offset + 1.0f, 0.0f, 0.0f, VoRecon::Point3D::Units::Millimeters),
      VoRecon::Point3D(offset, 1.0f, 0.5f, VoRecon::Point3D::Units::Millimeters));
}

VoRecon::SliceInfoTable TwoSliceTable()
{
  VoRecon::SliceInfoTable table;
  for (unsigned int slice = 0; slice < 2; ++slice)
  {
    // The third argument runs opposite to the second (1 for slice 0, 0 for slice 1), which is what
    // the GeometricSliceNumber check relies on.
    table.AddSlice(0, slice, 1 - slice, Corners(static_cast<float>(slice)),
                   boost::make_shared<VoRecon::SliceOrientation>(VoRecon::Rotation::Rotate90,
                                                                 VoRecon::Transpose::Code1, 1, 0),
                   boost::make_shared<VoRecon::Point3D>(0.0f, 0.0f, 0.0f,
                                                        VoRecon::Point3D::Units::Millimeters),
                   1.0f, 1.0f, 1.0f);
  }
  return table;
}

VoRecon::ChannelTranslationTable TwoConfigTable()
{
  typedef VoRecon::ChannelConfiguration::ActiveChannelInfo Channel;
  VoRecon::ChannelTranslationTable table;
  // Entry 0 is fully populated, with one active channel and one default-constructed channel.
  table[0] = VoRecon::ChannelConfiguration(
      "Logical", "Clinical", 77, true,
      {Channel(1, 2, Channel::PositionValue::Position2, true, true, 0.5f, 90.0f), Channel()});
  // Indexing creates entry 3 with only the clinical name set, so the table's keys are not
  // contiguous.
  table[3].ClinicalName = "Other";
  return table;
}

std::vector<Kind> EveryKind()
{
  // Built once and captured by value in the SliceTable kind's add function.
  VoRecon::SliceInfoTable const table = TwoSliceTable();
  // Values sit at or near type limits: 65535, 4000000000, the largest unsigned 64-bit value and a
  // long beyond 32 bits. 0.1f and 1/3 are not exact in binary, the string holds XML special
  // characters, and the string vector has an empty element.
  std::vector<Kind> kinds = {
      Plain("UnsignedChar", static_cast<unsigned char>(200)),
      Plain("Short", static_cast<short>(-12)),
      Plain("UnsignedShort", static_cast<unsigned short>(65535)),
      Plain("UnsignedInt", 4000000000u),
      Plain("Int", -7),
      Plain("Float", 0.1f),
      Plain("UnsignedLong", 18446744073709551615ul),
      Plain("Long", -9000000000l),
      Plain("Double", 1.0 / 3.0),
      Plain("Bool", true),
      Plain("Char", 'q'),
      Plain("String", std::string("a <text> & \"quotes\"")),
      Plain("StdIntVector", std::vector<int>{1, -2, 3}),
      Plain("StdFloatVector", std::vector<float>{0.5f, -1.25f}),
      Plain("StdCharVector", std::vector<char>{'a', 'b'}),
      Plain("StdStringVector", std::vector<std::string>{"x", ""}),
      Plain("Time",
            boost::posix_time::ptime(boost::gregorian::date(2026, 12, 14),
                                     boost::posix_time::hours(10) + boost::posix_time::seconds(7))),
      Plain("CTT", TwoConfigTable()),
      Plain("DataSampleType", VoRecon::DataSampleType::Sample32),
      Plain("GradwarpMode", VoRecon::GradwarpMode::TwoD),
      Plain("EnhancerType", VoRecon::EnhancerType::Define3D),
      Plain("PatientPosition", VoRecon::PatientPosition::Position4),
      Plain("PrescanValues", VoRecon::PrescanHardwareValues(
                                 VoRecon::PrescanHardwareValues::ExciterTypes::BroadBandExciter, 1,
                                 2, 3, 63000000u, true, -4, std::vector<int>{5, -6})),
      Plain("Rotation", VoRecon::Rotation::Rotate270),
      Plain("Rotations", std::vector<VoRecon::Rotation>{VoRecon::Rotation::Rotate0,
                                                        VoRecon::Rotation::Rotate180}),
      Plain("ScanPlane", VoRecon::ScanPlane::Plane3),
      Plain("SliceCorners", *Corners(2.0f)),
      Plain("SliceCornersVector",
            std::vector<VoRecon::SliceCorners>{*Corners(1.0f), *Corners(3.0f)}),
      Plain("SliceOrder", VoRecon::SliceOrder::Order6),
      Plain("Transposes",
            std::vector<VoRecon::Transpose>{VoRecon::Transpose::Code0, VoRecon::Transpose::Code1}),
      {"SliceOrientation",
       [](ProcessingControl& control)
       {
         // SliceOrientation, SliceTable and Nested have hand-written checks that compare selected
         // fields rather than the whole value with ==.
         control.Add(boost::make_shared<Param>(
             "SliceOrientation", VoRecon::SliceOrientation(VoRecon::Rotation::Rotate180,
                                                           VoRecon::Transpose::Code3, 0, 0)));
       },
       [](ProcessingControl const& control)
       {
         VoRecon::SliceOrientation const& orientation =
             control.ValueStrict<VoRecon::SliceOrientation>("SliceOrientation");
         EXPECT_EQ(VoRecon::Rotation::Rotate180, orientation.RotationType());
         EXPECT_EQ(VoRecon::Transpose::Code3, orientation.TransposeType());
       }},
      {"SliceTable",
       [table](ProcessingControl& control)
       { control.Add(boost::make_shared<Param>("SliceTable", table)); },
       [](ProcessingControl const& control)
       {
         VoRecon::SliceInfoTable const& loaded =
             control.ValueStrict<VoRecon::SliceInfoTable>("SliceTable");
         EXPECT_EQ(2u, loaded.SliceCount());
         EXPECT_EQ(1u, loaded.GeometricSliceNumber(0u, 0u));
         EXPECT_TRUE(loaded.SliceCorners(0u, 1u) == *Corners(1.0f));
         EXPECT_EQ(VoRecon::Rotation::Rotate90, loaded.SliceOrientation(0u).RotationType());
       }},
      {"Nested",
       [](ProcessingControl& control)
       {
         ControlPointer const nested = ProcessingControl::Create();
         nested->Add(boost::make_shared<Param>("Inner", 5));
         nested->Add(boost::make_shared<Param>("InnerText", std::string("deep")));
         // Stored as a pointer to a const control, which is the type the check reads back
         // strictly.
         control.Add(boost::make_shared<Param>("Nested", ConstProcessingControlPointer(nested)));
       },
       [](ProcessingControl const& control)
       {
         ConstProcessingControlPointer const& nested =
             control.ValueStrict<ConstProcessingControlPointer>("Nested");
         ASSERT_TRUE(nested);
         // The nested control must come back with exactly its two entries and nothing more.
         EXPECT_EQ(2u, nested->Collection().Entries().size());
         EXPECT_EQ(5, nested->Value<int>("Inner"));
         EXPECT_EQ("deep", nested->ValueStrict<std::string>("InnerText"));
       }},
  };
  AddArrayFamily<short>(kinds, "Short");
  AddArrayFamily<unsigned short>(kinds, "UnsignedShort");
  AddArrayFamily<int>(kinds, "Int");
  AddArrayFamily<unsigned int>(kinds, "UnsignedInt");
  AddArrayFamily<float>(kinds, "Float");
  AddArrayFamily<double>(kinds, "Double");
  // Complex elements appear only as a one-dimensional array; together with the six families this
  // gives the 31 array kinds.
  kinds.push_back(ArrayKind<std::complex<float>, 1>("ComplexFloatVector"));
  return kinds;
}

TEST(ParamSerializationTest, EveryValueKindRoundTripsThroughXmlAndBinary)
{
  // Registration must succeed before any array value is saved; ASSERT stops the test otherwise.
  ASSERT_TRUE(MDArray::RegisterArrayHolders());
  std::vector<Kind> const kinds = EveryKind();
  ControlPointer const control = ProcessingControl::Create();
  for (Kind const& kind : kinds)
  {
    kind.add(*control);
  }
  struct Form
  {
    char const* name;
    std::function<ControlPointer(ProcessingControl const&)> roundTrip;
  };
  Form const forms[] = {{"xml", &XmlRoundTrip}, {"binary", &BinaryRoundTrip}};
  for (Form const& form : forms)
  {
    SCOPED_TRACE(form.name);
    ControlPointer const loaded = form.roundTrip(*control);
    // The entry count matching the kind count also shows that no two kinds share a name.
    EXPECT_EQ(kinds.size(), loaded->Collection().Entries().size());
    for (Kind const& kind : kinds)
    {
      SCOPED_TRACE(kind.name);
      // The loaded parameter's own name must equal the name it is filed under.
      EXPECT_EQ(kind.name, loaded->Get(kind.name)->Name());
      kind.check(*loaded);
    }
  }
}

// The parts are searched in sequence, each search starting after the previous match. The order is
// therefore enforced, and it is neither insertion nor alphabetical order: TransformXRes comes
// first, then NumChannels, SliceTable and AcquiredYRes.
TEST(ParamSerializationTest, XmlDocumentHasTheDocumentedForm)
{
  ControlPointer const control = ProcessingControl::Create();
  for (char const* name : {"AcquiredYRes", "NumChannels", "SliceTable", "TransformXRes"})
  {
    control->Add(boost::make_shared<Param>(name, 3));
  }
  std::string const text = Serializer::BuildBuffer(*control);
  std::vector<std::string> const inOrder = {"<object",
                                            "<ProcessingControlParams",
                                            "<MapSize>4</MapSize>",
                                            "<Key",
                                            "<Name>TransformXRes</Name>",
                                            "<Hash>",
                                            "<Param",
                                            "<Value",
                                            "<Buffer>",
                                            "<Type>900</Type>",
                                            "<Name>TransformXRes</Name>",
                                            "<Name>NumChannels</Name>",
                                            "<Name>SliceTable</Name>",
                                            "<Name>AcquiredYRes</Name>"};
  std::size_t at = 0;
  for (std::string const& part : inOrder)
  {
    std::size_t const found = text.find(part, at);
    ASSERT_NE(std::string::npos, found) << part << " missing after offset " << at << " in\n"
                                        << text;
    at = found + part.size();
  }
  // The stored hash is StringHashKey::Hash of the key's name.
  EXPECT_NE(std::string::npos,
            text.find("<Hash>" + std::to_string(VoSystem::StringHashKey::Hash("TransformXRes")) +
                      "</Hash>"));
  // Each value carries its holder's export key inside its own (escaped) buffer text.
  EXPECT_TRUE(NamesHolder(text, "VoSystem::Any::Holder<int>"));

  // An empty control still writes its map, with a size of 0 and no keys.
  ControlPointer const empty = ProcessingControl::Create();
  std::string const emptyText = Serializer::BuildBuffer(*empty);
  EXPECT_NE(std::string::npos, emptyText.find("<MapSize>0</MapSize>"));
  EXPECT_EQ(std::string::npos, emptyText.find("<Key"));
}

// Values that contain other structures still name their holder key in their own buffer.
TEST(ParamSerializationTest, ValueBuffersNameTheirHolderKeys)
{
  ControlPointer const control = ProcessingControl::Create();
  control->Add(boost::make_shared<Param>("SliceTable", TwoSliceTable()));
  ControlPointer const nested = ProcessingControl::Create();
  nested->Add(boost::make_shared<Param>("Inner", 1));
  control->Add(boost::make_shared<Param>("Nested", ConstProcessingControlPointer(nested)));
  std::string const text = Serializer::BuildBuffer(*control);
  EXPECT_TRUE(NamesHolder(text, "VoSystem::Any::Holder<VoRecon::SliceInfoTable>"));
  EXPECT_TRUE(
      NamesHolder(text, "VoSystem::Any::Holder<VoRecon::Control::ConstProcessingControlPointer>"));
  // The nested control's own collection sits inside the value text.
  EXPECT_NE(std::string::npos, text.find("&lt;MapSize&gt;1&lt;/MapSize&gt;"));
}

// A type with no registered holder key, so any attempt to write it fails.
struct Unregistered
{
  int value;
};

TEST(ParamSerializationTest, ArrayKindsCarryTheirOwnKeys)
{
  ASSERT_TRUE(MDArray::RegisterArrayHolders());
  ControlPointer const control = ProcessingControl::Create();
  control->Add(boost::make_shared<Param>("First", MDArray::FloatMatrix(2, 2)));
  control->Add(boost::make_shared<Param>("Second", MDArray::FloatMatrix(3, 1)));
  control->Add(boost::make_shared<Param>("Triple", MDArray::FloatTriple(1.0f, 2.0f, 3.0f)));
  std::string const text = Serializer::BuildBuffer(*control);
  // Registration is skipped here; the test relies on the registration done earlier in the same
  // process.
  EXPECT_TRUE(NamesHolder(text, "VoSystem::Any::Holder<MDArray::FloatTriple>"));
  // Every value is an archive of its own: each matrix names the key in its own buffer.
  std::string const key = "VoSystem::Any::Holder&amp;lt;MDArray::FloatMatrix&amp;gt;";
  std::size_t const first = text.find(key);
  ASSERT_NE(std::string::npos, first);
  // A second match after the first proves that each matrix wrote the key in its own buffer.
  EXPECT_NE(std::string::npos, text.find(key, first + key.size()));

  // A two-dimensional complex array has no key: the plain save fails.
  control->Add(boost::make_shared<Param>("Complex", blitz::Array<std::complex<float>, 2>(2, 2)));
  EXPECT_THROW(Serializer::BuildBuffer(*control), std::exception);
}

// A failing save throws and leaves the earlier file byte-for-byte the same and still loadable,
// with no other file left beside it. The trace names the failing parameter and its typeid name.
TEST(ParamSerializationTest, UnwritableValueFailsThePlainSaveAndKeepsThePreviousFile)
{
  TemporaryDirectory const directory;
  boost::filesystem::path const file = directory / "control.xml";
  ControlPointer const good = ProcessingControl::Create();
  good->Add(boost::make_shared<Param>("Kept", 1));
  good->SaveAsXml(file);
  std::string const before = ReadFile(file);

  ControlPointer const bad = ProcessingControl::Create();
  bad->Add(boost::make_shared<Param>("Kept", 2));
  bad->Add(boost::make_shared<Param>("Stranger", Unregistered{3}));
  // Captures the global trace where the save failure is logged.
  VoSystemTest::TraceCapture const trace(VoSystem::Trace::Instance()->Buffer());
  EXPECT_THROW(bad->SaveAsXml(file), std::exception);
  EXPECT_TRUE(AnyLineContains(TraceLines(trace), "Failed to save Parameter: Stranger, Type " +
                                                     std::string(typeid(Unregistered).name())));
  EXPECT_EQ(before, ReadFile(file));
  EXPECT_EQ(1, ProcessingControl::Create(file)->Value<int>("Kept"));
  // Nothing but the target is left in the directory.
  EXPECT_EQ(1, std::distance(boost::filesystem::directory_iterator(file.parent_path()),
                             boost::filesystem::directory_iterator()));
}

// The map is filled directly so that one key can hold a null Param. BuildBuffer writes it without
// error, and loading logs "Failed to load Parameter: Hollow", drops that entry and keeps the
// other.
TEST(ParamSerializationTest, NullEntryIsWrittenAndSkippedOnLoad)
{
  ParamCollection::Map map;
  map[ParamKey("Hollow")] = boost::shared_ptr<Param>();
  map[ParamKey("Solid")] = boost::make_shared<Param>("Solid", 4);
  ControlPointer const control = ProcessingControl::Create();
  control->Add(ParamCollection(map));
  std::string const text = Serializer::BuildBuffer(*control);
  ControlPointer const loaded = ProcessingControl::Create();
  // Opened after BuildBuffer, so only messages from the load are captured.
  VoSystemTest::TraceCapture const trace(VoSystem::Trace::Instance()->Buffer());
  Serializer::LoadObject(*loaded, text);
  EXPECT_TRUE(AnyLineContains(TraceLines(trace), "Failed to load Parameter: Hollow"));
  EXPECT_EQ(1u, loaded->Collection().Entries().size());
  EXPECT_EQ(4, loaded->Value<int>("Solid"));
}

// Each case edits the first occurrence of a pattern in the same written text.
TEST(ParamSerializationTest, LoadingTrustsNamesAndMergesByKey)
{
  ControlPointer const control = ProcessingControl::Create();
  control->Add(boost::make_shared<Param>("NumChannels", 8));
  control->Add(boost::make_shared<Param>("SliceTable", 1));
  std::string const text = Serializer::BuildBuffer(*control);

  // A wrong stored hash is replaced by the hash of the name.
  std::string const hash = std::to_string(VoSystem::StringHashKey::Hash("NumChannels"));
  ControlPointer const edited = ProcessingControl::Create();
  // The key still resolves by name when its stored hash is set to 0.
  Serializer::LoadObject(*edited,
                         ReplacedFirst(text, "<Hash>" + hash + "</Hash>", "<Hash>0</Hash>"));
  EXPECT_EQ(8, edited->Value<int>("NumChannels"));

  // A parameter whose own name differs from its key's is filed under the key.
  ControlPointer const renamed = ProcessingControl::Create();
  // Four tabs before Name match the parameter's own name; the key's name is followed by three tabs
  // and Hash. Only the parameter's name changes, and Get by the key's name finds it.
  Serializer::LoadObject(*renamed, ReplacedFirst(text, "</Type>\n\t\t\t\t<Name>NumChannels</Name>",
                                                 "</Type>\n\t\t\t\t<Name>Channels</Name>"));
  EXPECT_EQ("Channels", renamed->Get("NumChannels")->Name());

  // A name given twice: the later entry wins ("SliceTable" follows "NumChannels").
  ControlPointer const twice = ProcessingControl::Create();
  // Renames the SliceTable key to NumChannels, so the two entries share one key. The later entry's
  // value of 1 replaces the earlier 8, leaving a single entry.
  Serializer::LoadObject(*twice, ReplacedFirst(text, "<Name>SliceTable</Name>\n\t\t\t<Hash>",
                                               "<Name>NumChannels</Name>\n\t\t\t<Hash>"));
  EXPECT_EQ(1u, twice->Collection().Entries().size());
  EXPECT_EQ(1, twice->Value<int>("NumChannels"));

  // Loading into a control that holds parameters merges.
  ControlPointer const target = ProcessingControl::Create();
  target->Add(boost::make_shared<Param>("NumChannels", 1));
  target->Add(boost::make_shared<Param>("Untouched", 2));
  // Loading overwrites NumChannels (1 becomes 8), adds SliceTable and keeps Untouched, which the
  // document does not mention.
  Serializer::LoadObject(*target, text);
  EXPECT_EQ(8, target->Value<int>("NumChannels"));
  EXPECT_EQ(2, target->Value<int>("Untouched"));
  EXPECT_EQ(1, target->Value<int>("SliceTable"));
}

TEST(ParamSerializationTest, UnknownHolderKeyLeavesThatValueEmpty)
{
  ControlPointer const control = ProcessingControl::Create();
  control->Add(boost::make_shared<Param>("Mode", VoRecon::GradwarpMode::TwoD));
  control->Add(boost::make_shared<Param>("Other", 3));
  // The key is replaced in its doubly escaped document form with a name that has no registered
  // holder.
  std::string const text =
      ReplacedFirst(Serializer::BuildBuffer(*control),
                    "VoSystem::Any::Holder&amp;lt;VoRecon::GradwarpMode&amp;gt;",
                    "VoSystem::Any::Holder&amp;lt;VoRecon::NoSuchKind&amp;gt;");
  ControlPointer const loaded = ProcessingControl::Create();
  Serializer::LoadObject(*loaded, text);
  EXPECT_EQ(3, loaded->Value<int>("Other"));
  // The entry survives with an empty value but keeps the type code written in the document, while
  // the other parameter loads normally.
  EXPECT_TRUE(loaded->Get("Mode")->RawValue().IsEmpty());
  EXPECT_EQ(66, loaded->Get("Mode")->Type());
}

TEST(ParamSerializationTest, DamagedDocumentThrowsAndKeepsWhatWasRead)
{
  ControlPointer const control = ProcessingControl::Create();
  control->Add(boost::make_shared<Param>("TransformXRes", 1));
  control->Add(boost::make_shared<Param>("NumChannels", 2));
  std::string const text = Serializer::BuildBuffer(*control);
  // Cutting at the first NumChannels name leaves TransformXRes complete, since it is written
  // first, and the second entry unfinished.
  std::string const truncated = text.substr(0, text.find("<Name>NumChannels</Name>"));
  ControlPointer const loaded = ProcessingControl::Create();
  EXPECT_ANY_THROW(Serializer::LoadObject(*loaded, truncated));
  // The throw does not roll back what was already read.
  EXPECT_EQ(1, loaded->Value<int>("TransformXRes"));
}

TEST(ParamSerializationTest, MissingFileGivesAnEmptyControl)
{
  TemporaryDirectory const directory;
  VoSystemTest::TraceCapture const trace(VoSystem::Trace::Instance()->Buffer());
  // A missing file neither throws nor fills the control; it only traces "Cannot open".
  ControlPointer const control = ProcessingControl::Create(directory / "absent.xml");
  EXPECT_TRUE(control->Collection().Entries().empty());
  EXPECT_TRUE(AnyLineContains(TraceLines(trace), "Cannot open"));
}

// Runs in a process of its own whose command line turns safe serialization on: the switch
// is read once per process.
void SaveWithSafeSerialization()
{
  char const* const argv[] = {"test", "--VoRecon.SafeParamCollectionSerialization"};
  // The switch is set before any serialization in this process.
  VoSystem::ProgramOptions().SetupCommandLine(2, argv);
  ControlPointer const control = ProcessingControl::Create();
  control->Add(boost::make_shared<Param>("A", 1));
  control->Add(boost::make_shared<Param>("B", Unregistered{2}));
  control->Add(boost::make_shared<Param>("C", 3));
  std::string const text = Serializer::BuildBuffer(*control);
  // All four conditions are folded into one result, and std::exit passes it to the parent as the
  // exit code. With the switch on, the unwritable B is left out, the map size counts only A and C,
  // and no exception is thrown.
  bool const ok = text.find("<MapSize>2</MapSize>") != std::string::npos &&
                  text.find("<Name>B</Name>") == std::string::npos &&
                  text.find("<Name>A</Name>") != std::string::npos &&
                  text.find("<Name>C</Name>") != std::string::npos;
  std::exit(ok ? 0 : 1);
}

TEST(ParamSerializationDeathTest, SafeSerializationDropsUnwritableParameters)
{
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  // The empty pattern accepts any stderr output; only exit code 0 counts.
  EXPECT_EXIT(SaveWithSafeSerialization(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
