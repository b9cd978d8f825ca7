// XML object files: documents in files and strings, and the archive form of paths.
#include "System/Serialization/PathSerialization.h"
#include "System/Serialization/SerializerBase.h"

#include "System/Trace/Trace.h"
#include "System/Trace/TraceTestSupport.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <boost/archive/archive_exception.hpp>
#include "System/Serialization/XmlInputArchive.h"
#include <boost/archive/xml_oarchive.hpp>
#include <boost/filesystem.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/set.hpp>
#include <boost/serialization/string.hpp>

#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>

namespace
{

// An archived-file entry as the key-path archives keep them: ordered by entry alone.
struct FileEntry
{
  // Key text of the entry; it plays no part in ordering, so two entries that differ only here
  // count as one in the set.
  std::string PathKey;
  boost::filesystem::path FileName;
  boost::filesystem::path ArchiveEntry;

  // Orders by ArchiveEntry alone, so std::set treats entries with equal ArchiveEntry as duplicates
  // and keeps whichever was inserted first.
  bool operator<(FileEntry const& other) const { return ArchiveEntry < other.ArchiveEntry; }

  // The element names PathKey, FileName and ArchiveEntry are what the tests search for and corrupt
  // in the written text, for example "</PathKey>" in the corrupt-document test.
  template <class Archive>
  void serialize(Archive& archive, unsigned int)
  {
    archive& boost::serialization::make_nvp("PathKey", PathKey);
    archive& boost::serialization::make_nvp("FileName", FileName);
    archive& boost::serialization::make_nvp("ArchiveEntry", ArchiveEntry);
  }
};

using FileList = std::set<FileEntry>;
using Serializer =
    VoSystem::SerializerBase<VoSystem::XmlInputArchive, boost::archive::xml_oarchive, FileList>;

// Listed out of order on purpose: the set sorts by ArchiveEntry, so "/files/a" comes first and the
// backslash entry "/files/b" is last, which is the one the tests reach with rbegin().
FileList TwoFiles()
{
  return FileList{{"VoRecon.Path.InputAppData", "sub\\vrgf.dat", "/files/b"},
                  {"", "ref.h5", "/files/a"}};
}

// Reads the body of the newest entry in the trace buffer, which is where the serializer reports
// files it cannot open.
std::string NewestTraceBody()
{
  return VoSystemTest::Body(VoSystemTest::NewestEntry(VoSystem::Trace::Instance()->Buffer()));
}

// FileEntry has no operator==, so std::set equality is not available; both sets are walked in
// lockstep, which pairs entries of equal rank because both are sorted by ArchiveEntry.
bool SameList(FileList const& a, FileList const& b)
{
  if (a.size() != b.size())
  {
    return false;
  }
  for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j)
  {
    if (i->PathKey != j->PathKey || i->FileName != j->FileName ||
        i->ArchiveEntry != j->ArchiveEntry)
    {
      return false;
    }
  }
  return true;
}

}  // namespace

TEST(SerializerBaseTest, BufferIsACompleteDocumentThatLoadsBack)
{
  std::string const text = Serializer::BuildBuffer(TwoFiles());
  EXPECT_EQ(0u, text.find("<?xml"));
  EXPECT_NE(std::string::npos, text.find("<!DOCTYPE boost_serialization>"));
  EXPECT_NE(std::string::npos, text.find("<object class_id=")) << text;
  std::string const closing = "</boost_serialization>";
  std::size_t const objectEnd = text.rfind("</object>");
  ASSERT_NE(std::string::npos, objectEnd);
  // "</object>" has 9 characters, so objectEnd + 10 means exactly one newline sits between the
  // object's end tag and the root's end tag.
  EXPECT_EQ(objectEnd + 10, text.find(closing)) << text;
  // Only newlines may follow the closing root tag.
  EXPECT_EQ(std::string::npos, text.find_first_not_of("\n", text.find(closing) + closing.size()));
  // Entries in the set's order, paths with forward slashes.
  EXPECT_LT(text.find("/files/a"), text.find("/files/b"));
  EXPECT_NE(std::string::npos, text.find("<Path>sub/vrgf.dat</Path>")) << text;

  // Starts non-empty so the test shows that loading replaces the set's content instead of adding
  // to it.
  FileList loaded{{"old", "x", "/x"}};
  Serializer::LoadObject(loaded, text);
  FileList expected = TwoFiles();
  // The stored path comes back as stored, with its slash.
  FileEntry changed = *expected.rbegin();
  expected.erase(std::prev(expected.end()));
  changed.FileName = "sub/vrgf.dat";
  expected.insert(changed);
  EXPECT_TRUE(SameList(expected, loaded));

  // Documents stored without the closing root tag load as well.
  FileList fromShort;
  // Cutting at objectEnd + 10 keeps the object and its newline and drops "</boost_serialization>".
  Serializer::LoadObject(fromShort, text.substr(0, objectEnd + 10));
  EXPECT_TRUE(SameList(expected, fromShort));
}

TEST(SerializerBaseTest, OpenDocumentsOfANamedElementEndWithTheElement)
{
  std::string const text = Serializer::BuildOpenDocument(TwoFiles(), "Files");
  EXPECT_EQ(0u, text.find("<?xml"));
  EXPECT_NE(std::string::npos, text.find("<Files class_id=")) << text;
  EXPECT_EQ(std::string::npos, text.find("<object"));
  // Taken before the archive closes: the element ends the text, the root stays open.
  std::size_t const end = text.rfind("</Files>");
  ASSERT_NE(std::string::npos, end);
  // end + 8 is just past "</Files>", which is 8 characters long.
  EXPECT_EQ(std::string::npos, text.find_first_not_of("\n", end + 8)) << text;
  EXPECT_EQ(std::string::npos, text.find("</boost_serialization>"));

  FileList expected = TwoFiles();
  FileEntry changed = *expected.rbegin();
  expected.erase(std::prev(expected.end()));
  changed.FileName = "sub/vrgf.dat";
  expected.insert(changed);
  // The open document must load whether or not a closing root tag was appended to it.
  for (std::string const& stored : {text, text + "</boost_serialization>\n"})
  {
    FileList loaded;
    Serializer::LoadObject(loaded, stored, "Files");
    EXPECT_TRUE(SameList(expected, loaded));
  }
  // A text cut inside the element fails with the archive's error.
  FileList loaded;
  // Cutting 20 characters before "</Files>" ends the text inside the element's last item.
  EXPECT_THROW(Serializer::LoadObject(loaded, text.substr(0, end - 20), "Files"),
               boost::archive::archive_exception);
  // Read under another element name: whatever the archive makes of it, the process goes on
  // (a missing root end tag read as the archive closes would end it).
  try
  {
    Serializer::LoadObject(loaded, text);
  }
  catch (boost::archive::archive_exception const&)
  {
  }
}

TEST(SerializerBaseTest, EmptyAndDuplicateLists)
{
  std::string const empty = Serializer::BuildBuffer(FileList());
  // An empty set is still written with its count and item version, just with no item elements.
  EXPECT_NE(std::string::npos, empty.find("<count>0</count>")) << empty;
  EXPECT_NE(std::string::npos, empty.find("<item_version>0</item_version>")) << empty;
  EXPECT_EQ(std::string::npos, empty.find("<item>"));
  // The preloaded entry has to be gone after the load.
  FileList loaded{{"k", "f", "/e"}};
  Serializer::LoadObject(loaded, empty);
  EXPECT_TRUE(loaded.empty());

  // Two items with one entry key: the first stays.
  std::string text = Serializer::BuildBuffer(TwoFiles());
  std::size_t const b = text.find("/files/b");
  // "/files/b" and "/files/a" are both 8 characters, so the replacement keeps every other offset
  // in the text unchanged.
  text.replace(b, 8, "/files/a");
  FileList duplicates;
  Serializer::LoadObject(duplicates, text);
  ASSERT_EQ(1u, duplicates.size());
  // Items load in written order: the entry with the empty PathKey comes first, and the renamed
  // "VoRecon.Path.InputAppData" entry, which now shares its key, is refused by the set.
  EXPECT_EQ("", duplicates.begin()->PathKey);
}

TEST(SerializerBaseTest, FilesAreWrittenWholeAndReadBack)
{
  VoSystemTest::TempDir directory;
  boost::filesystem::path const file = directory.Path() / "list.xml";
  {
    // The old content is longer than nothing so that an untruncated file would show leftover bytes
    // after the new document.
    std::ofstream old(file.string());
    old << "previous content that is much longer than nothing";
  }
  Serializer::SaveToFile(TwoFiles(), file);
  std::string const written = VoTest::ReadFile(file);
  // The file must hold exactly what BuildBuffer produces, with no bytes left over from the
  // previous content.
  EXPECT_EQ(Serializer::BuildBuffer(TwoFiles()), written);

  FileList loaded;
  Serializer::LoadFromFile(loaded, file);
  EXPECT_EQ(2u, loaded.size());

  // Nothing but the file itself is left in the directory.
  int entries = 0;
  // Counts every entry in the directory, which would include any temporary file left behind by the
  // save.
  for (boost::filesystem::directory_iterator it(directory.Path()), end; it != end; ++it)
  {
    ++entries;
  }
  EXPECT_EQ(1, entries);
}

TEST(SerializerBaseTest, FilesThatCannotBeOpenedAreTracedOnly)
{
  VoSystemTest::TempDir directory;
  boost::filesystem::path const missing = directory.Path() / "missing.xml";
  FileList list{{"k", "f", "/e"}};
  // A missing file is reported only through the trace; the list keeps its single entry.
  EXPECT_NO_THROW(Serializer::LoadFromFile(list, missing));
  EXPECT_EQ(1u, list.size());
  EXPECT_EQ("Cannot open " + missing.string() + " for reading.", NewestTraceBody());

  boost::filesystem::path const unwritable = directory.Path() / "no" / "such" / "dir.xml";
  // The parent directories do not exist and are not created, so nothing is written.
  EXPECT_NO_THROW(Serializer::SaveToFile(list, unwritable));
  EXPECT_FALSE(boost::filesystem::exists(unwritable));
  EXPECT_EQ("Cannot open " + unwritable.string() + " for writing.", NewestTraceBody());
}

TEST(SerializerBaseTest, CorruptDocumentsRaiseTheArchiveError)
{
  VoSystemTest::TempDir directory;
  std::string const text = Serializer::BuildBuffer(TwoFiles());
  FileList list;
  EXPECT_THROW(Serializer::LoadObject(list, "not a document"), boost::archive::archive_exception);
  // Half a document may fail in more than one way, so only std::exception is required here.
  EXPECT_THROW(Serializer::LoadObject(list, text.substr(0, text.size() / 2)), std::exception);
  std::string renamed = text;
  // "</PathKey>" is 10 characters, so the replacement renames just that end tag.
  renamed.replace(renamed.find("</PathKey>"), 10, "</PathKex>");
  EXPECT_THROW(Serializer::LoadObject(list, renamed), std::exception);
  // Without the object's end tag the archive takes the closing root tag for it, and would
  // find nothing to read when it closes.
  std::string unended = text;
  // Removes the 9 characters of the last "</object>".
  unended.erase(unended.rfind("</object>"), 9);
  EXPECT_THROW(Serializer::LoadObject(list, unended), boost::archive::archive_exception);

  boost::filesystem::path const file = directory.Path() / "broken.xml";
  {
    std::ofstream out(file.string());
    // The first 200 characters make a truncated document on disk.
    out << text.substr(0, 200);
  }
  EXPECT_THROW(Serializer::LoadFromFile(list, file), std::exception);
}

TEST(PathSerializationTest, PathsAreWrittenWithSlashesAndReadAsStored)
{
  struct Case
  {
    char const* name;
    std::string stored;
    std::string written;
  };
  Case const cases[] = {
      {"backslashes", "a\\b\\c", "a/b/c"},
      {"empty", "", ""},
      {"absolute", "/recon/ref.h5", "/recon/ref.h5"},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.name);
    std::ostringstream out;
    {
      boost::archive::xml_oarchive archive(out);
      // The path is built from the stored text, so on POSIX the backslashes stay part of the name.
      boost::filesystem::path const path(c.stored);
      archive << boost::serialization::make_nvp("File", path);
    }
    EXPECT_NE(std::string::npos, out.str().find("<Path>" + c.written + "</Path>")) << out.str();

    // A stored text with backslashes loads unchanged.
    std::string document = out.str();
    // Skipping 6 characters steps past "<Path>" to the written value.
    std::size_t const at = document.find("<Path>") + 6;
    // Puts the stored form back into the text; for "a\b\c" both forms are 5 characters, so only
    // the slashes change.
    document.replace(at, c.written.size(), c.stored);
    std::istringstream in(document);
    VoSystem::XmlInputArchive archive(in);
    boost::filesystem::path loaded("previous");
    archive >> boost::serialization::make_nvp("File", loaded);
    // Reading performs no conversion: the path comes back with the backslashes it was stored with.
    EXPECT_EQ(c.stored, loaded.string());
  }
}
