// Code locations: site macro, copies of loaded locations, XML and binary archive forms.
#include <cstring>
#include <sstream>
#include <string>

#include "System/Serialization/BinaryInputArchive.h"
#include <boost/archive/binary_oarchive.hpp>
#include "System/Serialization/XmlInputArchive.h"
#include <boost/archive/xml_oarchive.hpp>
#include <boost/optional.hpp>
#include <boost/serialization/extended_type_info.hpp>
#include <boost/serialization/nvp.hpp>
#include <gtest/gtest.h>

#include "System/Utilities/CodeLocation.h"
#include "System/Utilities/CodeLocationSerialization.h"
#include "support/BinaryRoundTrip.h"
#include "support/XmlRoundTrip.h"

namespace
{

using VoSystem::CodeLocation;

// Without the archive header: the location's own items are the whole text.
std::string LocationSaveXml(CodeLocation const& location)
{
  return VoTest::SaveXml(location, "Location", boost::archive::no_header);
}

// Uses the same element name and header setting as LocationSaveXml; the two must match.
CodeLocation LocationLoadXml(std::string const& text)
{
  return VoTest::FromXml<CodeLocation>(text, "Location", boost::archive::no_header);
}

std::string LocationSaveBinary(CodeLocation const& location)
{
  return VoTest::SaveBinary(location, boost::archive::no_header);
}

// Reads the headerless form written by LocationSaveBinary.
CodeLocation LocationLoadBinary(std::string const& bytes)
{
  return VoTest::FromBinary<CodeLocation>(bytes, boost::archive::no_header);
}

// A default location reads "Unknown", 0, "Unknown" and keeps those through an XML round trip.
TEST(CodeLocationTest, DefaultIsUnknown)
{
  CodeLocation const location;
  EXPECT_STREQ("Unknown", location.FileName());
  EXPECT_EQ(0, location.LineNumber());
  EXPECT_STREQ("Unknown", location.FunctionName());
  CodeLocation const loaded = LocationLoadXml(LocationSaveXml(location));
  EXPECT_STREQ("Unknown", loaded.FileName());
  EXPECT_EQ(0, loaded.LineNumber());
  EXPECT_STREQ("Unknown", loaded.FunctionName());
}

TEST(CodeLocationTest, SiteMacroGivesFileStemLineAndPlainFunctionName)
{
  int const line = __LINE__ + 1;
  CodeLocation const location = VO_CODE_LOCATION;
  // The file name is this source file's stem, without directory or extension, and the function is
  // the plain TestBody name of the gtest body, not a decorated signature.
  EXPECT_STREQ("CodeLocationTest", location.FileName());
  EXPECT_EQ(line, location.LineNumber());
  EXPECT_STREQ("TestBody", location.FunctionName());
  // The file name is computed once into static storage: the same site gives the same text.
  char const* first = nullptr;
  // Two passes through one macro site: the second must return the very pointer the first did.
  for (int i = 0; i < 2; ++i)
  {
    CodeLocation const again = VO_CODE_LOCATION;
    if (first == nullptr)
    {
      first = again.FileName();
    }
    EXPECT_EQ(first, again.FileName());
  }
}

TEST(CodeLocationTest, FileStemDropsDirectoryAndExtension)
{
  // MakeSiteFileName works in constant expressions. The stem runs from after the last '/' to
  // before the last '.', so a dot in a directory ("dir.d") is ignored, only the last extension
  // goes ("b.c.cpp" gives "b.c"), and a leading dot (".hidden") is not taken as an extension.
  static constexpr auto a =
      VoSystem::Detail::MakeSiteFileName("/work/src/System/Trace/TraceBuffer.cpp");
  static constexpr auto b = VoSystem::Detail::MakeSiteFileName("Foo.h");
  static constexpr auto c = VoSystem::Detail::MakeSiteFileName("dir.d/NoExtension");
  static constexpr auto d = VoSystem::Detail::MakeSiteFileName("a/b.c.cpp");
  static constexpr auto e = VoSystem::Detail::MakeSiteFileName("dir/.hidden");
  EXPECT_STREQ("TraceBuffer", a.text);
  EXPECT_STREQ("Foo", b.text);
  EXPECT_STREQ("NoExtension", c.text);
  EXPECT_STREQ("b.c", d.text);
  EXPECT_STREQ(".hidden", e.text);
}

TEST(CodeLocationTest, LiteralLocationsAreCopiedByPointer)
{
  static char const file[] = "SomeFile";
  static char const function[] = "SomeFunction";
  // A location built from static texts keeps their pointers: copy and assignment share the same
  // addresses instead of copying the characters.
  CodeLocation const original(file, 12, function);
  EXPECT_EQ(file, original.FileName());
  CodeLocation assigned;
  assigned = original;
  EXPECT_EQ(file, assigned.FileName());
  EXPECT_EQ(function, assigned.FunctionName());
  EXPECT_EQ(12, assigned.LineNumber());
  CodeLocation const copied(original);
  EXPECT_EQ(file, copied.FileName());
  EXPECT_EQ(function, copied.FunctionName());
}

TEST(CodeLocationTest, XmlFormHasTheThreeElementsInOrder)
{
  // XML archives read elements in the order written, so both the names and their order are checked
  // on the text.
  std::string const xml = LocationSaveXml(CodeLocation("TraceBuffer", 118, "Create"));
  std::size_t const file = xml.find("<FileName>TraceBuffer</FileName>");
  std::size_t const line = xml.find("<LineNumber>118</LineNumber>");
  std::size_t const function = xml.find("<FunctionName>Create</FunctionName>");
  ASSERT_NE(std::string::npos, file) << xml;
  ASSERT_NE(std::string::npos, line) << xml;
  ASSERT_NE(std::string::npos, function) << xml;
  EXPECT_LT(file, line);
  EXPECT_LT(line, function);
}

TEST(CodeLocationTest, RoundTripsInBothArchives)
{
  struct Case
  {
    char const* kind;
    // Function pointers let one loop cover both archives with the same cases.
    std::string (*save)(CodeLocation const&);
    CodeLocation (*load)(std::string const&);
  };
  Case const cases[] = {{"xml", &LocationSaveXml, &LocationLoadXml},
                        {"binary", &LocationSaveBinary, &LocationLoadBinary}};
  for (Case const& archive : cases)
  {
    // The file name holds the XML special characters '&' and '<', and the lines cover zero,
    // positive and negative.
    for (int line : {0, 42, -7})
    {
      SCOPED_TRACE(std::string(archive.kind) + " line " + std::to_string(line));
      CodeLocation const loaded =
          archive.load(archive.save(CodeLocation("File & <Name>", line, "Fn")));
      EXPECT_STREQ("File & <Name>", loaded.FileName());
      EXPECT_EQ(line, loaded.LineNumber());
      EXPECT_STREQ("Fn", loaded.FunctionName());
    }
  }
}

TEST(CodeLocationTest, CopyOfLoadedLocationOutlivesTheSource)
{
  // Loaded locations own their texts, unlike literal ones: a copy or assignment must point into
  // its own store and stay readable once the loaded source is destroyed. These names are long
  // enough to leave any in-object buffer.
  std::string const xml =
      LocationSaveXml(CodeLocation("A rather long file name beyond any short buffer", 9,
                                   "AndAFunctionNameThatIsLongEnoughToLiveOnTheHeap"));
  CodeLocation copy;
  boost::optional<CodeLocation> assigned;
  {
    CodeLocation const loaded = LocationLoadXml(xml);
    copy = loaded;
    assigned = loaded;
    EXPECT_NE(loaded.FileName(), copy.FileName());  // the copy points into its own store
  }
  EXPECT_STREQ("A rather long file name beyond any short buffer", copy.FileName());
  EXPECT_STREQ("AndAFunctionNameThatIsLongEnoughToLiveOnTheHeap", copy.FunctionName());
  EXPECT_EQ(9, copy.LineNumber());
  EXPECT_STREQ("A rather long file name beyond any short buffer", assigned->FileName());
  // And a short text kept in the object itself survives a copy as well.
  boost::optional<CodeLocation> shortLoaded(
      LocationLoadXml(LocationSaveXml(CodeLocation("F", 1, "G"))));
  CodeLocation const shortCopy(*shortLoaded);
  // Destroys the loaded original before the copy is read.
  shortLoaded.reset();
  EXPECT_STREQ("F", shortCopy.FileName());
  EXPECT_STREQ("G", shortCopy.FunctionName());
}

TEST(CodeLocationTest, BinaryFormIsThreeUnnamedValues)
{
  std::string const bytes = LocationSaveBinary(CodeLocation("Fi", -2, "Fun"));
  // After the archive's class preamble: string (length, characters), the line as 4 bytes,
  // string; no element names, no padding.
  std::size_t const lengthSize = sizeof(std::size_t);
  // A size_t length and 2 characters for "Fi", 4 bytes for -2, then a length and 3 characters for
  // "Fun"; with an 8-byte size_t that is 8 + 2 + 4 + 8 + 3 = 25 bytes at the end.
  std::size_t const valuesSize = lengthSize + 2 + 4 + lengthSize + 3;
  ASSERT_GE(bytes.size(), valuesSize);
  std::string const values = bytes.substr(bytes.size() - valuesSize);
  std::size_t length = 0;
  std::memcpy(&length, values.data(), lengthSize);
  EXPECT_EQ(2u, length);
  EXPECT_EQ("Fi", values.substr(lengthSize, 2));
  int line = 0;
  std::memcpy(&line, values.data() + lengthSize + 2, 4);
  EXPECT_EQ(-2, line);
  std::memcpy(&length, values.data() + lengthSize + 2 + 4, lengthSize);
  EXPECT_EQ(3u, length);
  EXPECT_EQ("Fun", values.substr(lengthSize + 2 + 4 + lengthSize));
  // No element name reaches the binary archive.
  EXPECT_EQ(std::string::npos, bytes.find("FileName"));
}

TEST(CodeLocationTest, RegisteredUnderItsExportKeyAndLoadableThroughAPointer)
{
  // Registration reports success and enters the type in the archive library's registry under the
  // key "VoSystem::CodeLocation", which the pointer round trip below relies on.
  EXPECT_TRUE(VoSystem::RegisterCodeLocationSerialization());
  EXPECT_NE(nullptr, boost::serialization::extended_type_info::find("VoSystem::CodeLocation"));

  CodeLocation* saved = new CodeLocation("PointerFile", 5, "PointerFunction");
  std::ostringstream stream;
  {
    boost::archive::xml_oarchive archive(stream);
    // Saving through a pointer writes the object together with its class information; the inner
    // scope closes the archive so that the stream is complete before it is read.
    archive << boost::serialization::make_nvp("Pointer", saved);
  }
  // The original is deleted before loading, so the loaded object cannot be it.
  delete saved;
  CodeLocation* loaded = nullptr;
  {
    std::istringstream input(stream.str());
    VoSystem::XmlInputArchive archive(input);
    // Loading into a null pointer makes the archive allocate a new CodeLocation, which the test
    // then owns and deletes.
    archive >> boost::serialization::make_nvp("Pointer", loaded);
  }
  ASSERT_NE(nullptr, loaded);
  EXPECT_STREQ("PointerFile", loaded->FileName());
  EXPECT_EQ(5, loaded->LineNumber());
  EXPECT_STREQ("PointerFunction", loaded->FunctionName());
  delete loaded;
}

}  // namespace
