// The saved XML of a parameter store read by an outside reader (Python's ElementTree): the
// document nests as documented, and every value buffer is itself a well-formed document
// naming its holder's export key.
#include <sstream>
#include <string>

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include "Common/SliceInfoTable.h"
#include "Control/ProcessingControl.h"
#include "support/ChildProcess.h"
#include "support/TempDirectory.h"

namespace
{

using VoRecon::Control::ConstProcessingControlPointer;
using VoRecon::Control::Param;
using VoRecon::Control::ProcessingControl;

// The script receives the saved file as its first argument. It prints the root tag and MapSize,
// then the tags of all children of ProcessingControlParams in order. For each Key paired with the
// Param after it, it prints the key name and hash, the stored type code and name, and the
// class_name of the holder found by parsing the Value/Buffer text as its own XML document.
char const* const Reader = R"(
import sys
import xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
params = root.find('object/ProcessingControlParams')
print(root.tag, params.find('MapSize').text)
print(' '.join(child.tag for child in params))
for key, param in zip(params.findall('Key'), params.findall('Param')):
    stored = param.find('px')
    value = ET.fromstring(stored.find('Value/Buffer').text)
    holder = value.find('px')
    print(key.find('Name').text, key.find('Hash').text, stored.find('Type').text,
          stored.find('Name').text, holder.get('class_name'))
)";

TEST(ParamXmlReaderTest, OutsideReaderSeesTheDocumentedForm)
{
  boost::shared_ptr<ProcessingControl> const nested = ProcessingControl::Create();
  nested->Add(boost::make_shared<Param>("Inner", 1));
  boost::shared_ptr<ProcessingControl> const control = ProcessingControl::Create();
  control->Add(boost::make_shared<Param>("NumChannels", 8));
  control->Add(boost::make_shared<Param>("SliceTable", VoRecon::SliceInfoTable()));
  // A nested store as a value, so one buffer holds a serialized store inside the outer one.
  control->Add(boost::make_shared<Param>("TransformXRes", ConstProcessingControlPointer(nested)));

  VoTest::TempDirectory const directory;
  control->SaveAsXml(directory / "control.xml");
  VoTest::ProcessResult const result =
      VoTest::RunPython(Reader, {(directory / "control.xml").string()});
  // Printing the output on failure shows the Python error.
  ASSERT_EQ(0, result.exitCode) << result.output;

  // Renders a hash as decimal text, the form in which the Hash element is compared.
  auto hash = [](char const* name)
  {
    return std::to_string(VoSystem::StringHashKey::Hash(name));
  };
  std::ostringstream expected;
  // Entries appear in hash order (TransformXRes, NumChannels, SliceTable), not in the order they
  // were added. The codes are 66 for the nested store and the slice table and 900 for the int, and
  // MapSize 3 counts the three Key and Param pairs.
  expected << "boost_serialization 3\n"
           << "MapSize Key Param Key Param Key Param\n"
           << "TransformXRes " << hash("TransformXRes") << " 66 TransformXRes "
           << "VoSystem::Any::Holder<VoRecon::Control::ConstProcessingControlPointer>\n"
           << "NumChannels " << hash("NumChannels")
           << " 900 NumChannels VoSystem::Any::Holder<int>\n"
           << "SliceTable " << hash("SliceTable") << " 66 SliceTable "
           << "VoSystem::Any::Holder<VoRecon::SliceInfoTable>\n";
  EXPECT_EQ(expected.str(), result.output);
}

}  // namespace
