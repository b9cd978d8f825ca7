// The stored text of an acquisition update map, as the acquisition storage keeps it beside the
// raw data: an XML archive whose outer element is "Update", read by an outside reader and read
// back into a map.
#include <sstream>
#include <string>

#include "System/Serialization/XmlInputArchive.h"
#include <boost/archive/xml_oarchive.hpp>
#include <gtest/gtest.h>

#include "Common/AcquisitionUpdate.h"
#include "support/ChildProcess.h"
#include "support/TempDirectory.h"
#include "support/TestFiles.h"

namespace
{

// Python reader standing in for outside software. It prints the tags under Update, the tags under
// Map, then the count and item_version texts. For each item it then prints its child tags, its
// key's child tags, and the key's name, hash and mapped text.
char const* const UpdateReader = R"(
import sys
import xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
update = root.find('Update')
print(' '.join(child.tag for child in update))
entries = update.find('Map')
print(' '.join(child.tag for child in entries))
print(entries.find('count').text, entries.find('item_version').text)
for item in entries.findall('item'):
    first = item.find('first')
    print(' '.join(child.tag for child in item), ' '.join(child.tag for child in first),
          first.find('Name').text, first.find('Hash').text, item.find('second').text)
)";

TEST(AcquisitionUpdateMapFormTest, StoredTextHasTheDocumentedFormAndReadsBack)
{
  VoRecon::AcquisitionUpdateMap map;
  // One mapped value holds XML markup, which the archive has to escape on writing and give back
  // unchanged on reading.
  map.Entries()[VoSystem::StringHashKey("RealtimeRotation")] = "<rotation>2</rotation>";
  map.Entries()[VoSystem::StringHashKey("Snapshot")] = "7";

  std::ostringstream text;
  {
    // The archive writes its closing tags when destroyed, so the text is complete only after this
    // block ends.
    boost::archive::xml_oarchive archive(text);
    archive << boost::serialization::make_nvp("Update", map);
  }

  VoTest::TempDirectory const directory;
  boost::filesystem::path const file = directory / "update.xml";
  VoTest::WriteFile(file, text.str());
  // The exit code is checked first; on failure the reader's output, including any Python
  // traceback, is shown.
  VoTest::ProcessResult const result = VoTest::RunPython(UpdateReader, {file.string()});
  ASSERT_EQ(0, result.exitCode) << result.output;

  // Entries follow the ascending hash of their names.
  std::string rows;
  for (auto const& entry : map.Entries())
  {
    // One expected row per entry, built in the map's own iteration order, with the hash recomputed
    // from the name by StringHashKey::Hash.
    rows += "first second Name Hash " + entry.first.Name() + " " +
            std::to_string(VoSystem::StringHashKey::Hash(entry.first.Name())) + " " + entry.second +
            "\n";
  }
  // Map is the only child of Update. For the two entries, count is 2 and item_version is 0,
  // followed by one item element each.
  EXPECT_EQ("Map\ncount item_version item item\n2 0\n" + rows, result.output);

  std::istringstream stream(text.str());
  // Read back through the project's XML input archive under the same outer name, Update, used when
  // writing.
  VoSystem::XmlInputArchive archive(stream);
  VoRecon::AcquisitionUpdateMap loaded;
  archive >> boost::serialization::make_nvp("Update", loaded);
  ASSERT_EQ(2u, loaded.Entries().size());
  EXPECT_EQ("<rotation>2</rotation>",
            loaded.Entries()[VoSystem::StringHashKey("RealtimeRotation")]);
  EXPECT_EQ("7", loaded.Entries()[VoSystem::StringHashKey("Snapshot")]);
}

}  // namespace
