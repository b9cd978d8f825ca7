/*
 * Runs outside DICOM readers on a file and turns their text output into maps or lists. The pydicom
 * scripts go through RunPython with the file first in sys.argv and the query after it; dciodvfy
 * and dcmdump go through RunProgram. Both pydicom scripts print "key=value" lines, which ReadLines
 * collects.
 */
#include "support/DicomReaders.h"

#include <gtest/gtest.h>

#include <sstream>

#include "support/ChildProcess.h"

namespace VoDicomTest
{

namespace
{

// Reads the file named first and defines how both scripts print an element.
char const* const PydicomShow = R"(
import sys
import pydicom
from pydicom.multival import MultiValue
ds = pydicom.dcmread(sys.argv[1])
def show(e):
    v = e.value
    if e.VR == "SQ":
        return "SQ items=%d" % len(v)
    if isinstance(v, (list, MultiValue)):
        v = "\\".join(str(x) for x in v)
    elif isinstance(v, bytes):
        v = v.hex()
    elif v is None:
        v = ""
    return "%s %s" % (e.VR, v)
)";

// Tags of group 2 are looked up in the file meta information, which dcmread keeps apart from the
// data set.
std::string const PydicomScript = std::string(PydicomShow) + R"(
for t in sys.argv[2:]:
    g, el = t.split(",")
    tag = pydicom.tag.Tag(int(g, 16), int(el, 16))
    e = ds.file_meta.get(tag) if tag.group == 2 else ds.get(tag)
    print("%s=%s" % (t, "<absent>" if e is None else show(e)))
)";

// A creator that is not found exits with 0 and prints nothing, giving an empty map rather than a
// failed test. block_start holds the block number in the element's high byte: 0x1000 gives the
// creator element 0x0010.
std::string const PrivateBlockScript = std::string(PydicomShow) + R"(
group = int(sys.argv[2], 16)
try:
    block = ds.private_block(group, sys.argv[3])
except KeyError:
    sys.exit(0)
creator = pydicom.tag.Tag(group, block.block_start >> 8)
print("%04X,%04X=%s" % (group, creator.element, show(ds[creator])))
for e in ds.group_dataset(group):
    if e.tag.element & 0xFF00 == block.block_start:
        print("%04X,%04X=%s" % (e.tag.group, e.tag.element, show(e)))
)";

// Splits "key=value" lines.
std::map<std::string, std::string> ReadLines(std::string const& output)
{
  // Splits at the first '=' only, so values may hold '='. Lines without one, such as interpreter
  // warnings, are skipped, and a repeated key keeps its last value.
  std::map<std::string, std::string> values;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);)
  {
    std::string::size_type const equals = line.find('=');
    if (equals != std::string::npos)
    {
      values[line.substr(0, equals)] = line.substr(equals + 1);
    }
  }
  return values;
}

}  // namespace

std::map<std::string, std::string> ReadWithPydicom(boost::filesystem::path const& file,
                                                   std::vector<std::string> const& tags)
{
  std::vector<std::string> arguments{file.string()};
  arguments.insert(arguments.end(), tags.begin(), tags.end());
  VoTest::ProcessResult const result = VoTest::RunPython(PydicomScript, arguments);
  EXPECT_EQ(0, result.exitCode) << result.output;
  return ReadLines(result.output);
}

std::map<std::string, std::string> ReadPrivateBlockWithPydicom(boost::filesystem::path const& file,
                                                               unsigned short group,
                                                               std::string const& creator)
{
  std::ostringstream hex;
  // Lower-case hexadecimal without leading zeros: 0x0029 gives "29", which int(..., 16) reads back
  // as the same group.
  hex << std::hex << group;
  VoTest::ProcessResult const result =
      VoTest::RunPython(PrivateBlockScript, {file.string(), hex.str(), creator});
  EXPECT_EQ(0, result.exitCode) << result.output;
  return ReadLines(result.output);
}

std::vector<std::string> DciodvfyErrors(boost::filesystem::path const& file)
{
  VoTest::ProcessResult const result = VoTest::RunProgram({"/usr/bin/dciodvfy", file.string()});
  // Only a run that could not start or did not exit normally fails here; the tool's other exit
  // codes are accepted.
  EXPECT_NE(-1, result.exitCode) << result.output;
  std::vector<std::string> errors;
  std::istringstream lines(result.output);
  for (std::string line; std::getline(lines, line);)
  {
    if (line.compare(0, 5, "Error") == 0)
    {
      errors.push_back(line);
    }
  }
  return errors;
}

Listing Dcmdump(boost::filesystem::path const& file)
{
  VoTest::ProcessResult const result = VoTest::RunProgram({"/usr/bin/dcmdump", file.string()});
  return {result.exitCode, result.output};
}

}  // namespace VoDicomTest
