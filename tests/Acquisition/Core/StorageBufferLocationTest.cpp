// Element locations (text and archive forms) and the acquisition trace buffers.
#include <cstdint>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "System/Serialization/BinaryInputArchive.h"
#include <boost/archive/binary_oarchive.hpp>
#include "System/Serialization/XmlInputArchive.h"
#include <boost/archive/xml_oarchive.hpp>

#include "Acquisition/Core/StorageBufferLocation.h"
#include "Acquisition/Core/Trace.h"
#include "support/ChildProcess.h"
#include "support/TempDirectory.h"
#include "support/TestFiles.h"
#include "support/XmlRoundTrip.h"
#include "support/BinaryRoundTrip.h"

namespace
{

using VoRecon::Acquisition::StorageBufferLocation;

// Checks that a storage buffer location (block, segment and buffer handles) prints as a text form
// naming the handles in that order. It also checks that the location keeps that order in its XML
// form and reads back unchanged from both the XML and the binary archive forms. A Python script
// reads the saved XML with a standard parser, so the element names checked are the ones an outside
// reader sees. Finally it checks that each acquisition trace accessor returns one buffer with the
// expected name, entry count and 128-byte entries.
TEST(StorageBufferLocation, TextForm)
{
  // A default location prints every handle as 4294967295, the largest 32-bit unsigned value.
  EXPECT_EQ("Block4294967295Segment4294967295Buffer4294967295", StorageBufferLocation().AsString());
  EXPECT_EQ("Block0Segment3Buffer128", StorageBufferLocation(0, 3, 128).AsString());
}

TEST(StorageBufferLocation, XmlHoldsTheThreeHandlesInOrderAndBothFormsReadBack)
{
  // The segment handle needs more than 16 bits and the buffer handle is one below the 32-bit
  // maximum, so narrowing in either archive form would change the text form.
  StorageBufferLocation const location(2, 70000, 4294967294u);
  std::string const xml = VoTest::SaveXml(location);
  VoTest::TempDirectory directory;
  VoTest::WriteFile(directory / "location.xml", xml);
  // The script prints tag=text for each child of the first 'object' element under the root, in
  // document order.
  VoTest::ProcessResult const result = VoTest::RunPython(
      "import sys, xml.etree.ElementTree as ET\n"
      "o = ET.parse(sys.argv[1]).getroot().find('object')\n"
      "print(' '.join(c.tag + '=' + c.text for c in o))\n",
      {(directory / "location.xml").string()});
  ASSERT_EQ(0, result.exitCode) << result.output;
  EXPECT_EQ("BlockHandle=2 SegmentHandle=70000 BufferHandle=4294967294\n", result.output);

  EXPECT_EQ(location.AsString(), VoTest::FromXml<StorageBufferLocation>(xml).AsString());
  StorageBufferLocation fromBinary;
  VoTest::LoadBinary(VoTest::SaveBinary(location), fromBinary);
  EXPECT_EQ(location.AsString(), fromBinary.AsString());
}

TEST(AcquisitionTrace, EachAccessorHandsOutOneBufferOfItsNameAndSize)
{
  struct Row
  {
    // The accessor returns a reference to a shared pointer, so comparing the addresses of two
    // results checks that both calls return the same object.
    boost::shared_ptr<VoSystem::Trace> const& (*accessor)();
    char const* name;
    unsigned long entries;
  };
  using VoRecon::Acquisition::Trace;
  Row const rows[] = {{&Trace::ClientStorage, "ClientStorage", 1000},
                      {&Trace::ServerStorage, "ServerStorage", 30000},
                      {&Trace::Storage, "Storage", 1000},
                      {&Trace::Scan, "AcquisitionScan", 4000},
                      {&Trace::Prep, "AcquisitionPrep", 300},
                      {&Trace::ArchiveStorage, "ArchiveStorage", 1000}};
  for (Row const& row : rows)
  {
    SCOPED_TRACE(row.name);
    boost::shared_ptr<VoSystem::Trace> const& handle = row.accessor();
    ASSERT_TRUE(handle);
    // A second call must return the very same shared pointer, not a new one.
    EXPECT_EQ(&handle, &row.accessor());
    EXPECT_EQ(std::string(row.name), handle->Buffer().Name());
    EXPECT_EQ(row.entries, handle->Buffer().NumberEntries());
    EXPECT_EQ(128u, handle->Buffer().BytesPerEntry());
  }
}

}  // namespace
