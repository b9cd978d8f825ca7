/*
 * Runs two outside DICOM readers as child processes and hands their output back in a form the
 * tests can compare. ReadWithPydicom passes the file path and the tags to an embedded Python
 * script, which prints one "tag=VR value" line per tag; those lines are then split into a map
 * keyed by tag. Dcmdump runs /usr/bin/dcmdump on the file and returns its exit code and its output
 * without parsing.
 */
#include "Dicom/DicomReaders.h"

#include <gtest/gtest.h>

#include <sstream>

#include "support/ChildProcess.h"

namespace VoDicomTest
{

namespace
{

// Tags in group 2 are looked up in pydicom's file meta header, which it keeps apart from the data
// set. Every other tag is looked up in the data set itself.
char const* const PydicomScript = R"(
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
for t in sys.argv[2:]:
    g, el = t.split(",")
    tag = pydicom.tag.Tag(int(g, 16), int(el, 16))
    e = ds.file_meta.get(tag) if tag.group == 2 else ds.get(tag)
    print("%s=%s" % (t, "<absent>" if e is None else show(e)))
)";

}  // namespace

std::map<std::string, std::string> ReadWithPydicom(boost::filesystem::path const& file,
                                                   std::vector<std::string> const& tags)
{
  std::vector<std::string> arguments{file.string()};
  arguments.insert(arguments.end(), tags.begin(), tags.end());
  VoTest::ProcessResult const result = VoTest::RunPython(PydicomScript, arguments);
  // A nonzero exit fails the test, but parsing still goes on. A caller that then looks up a tag
  // the script never printed gets no entry for it.
  EXPECT_EQ(0, result.exitCode) << result.output;
  std::map<std::string, std::string> values;
  std::istringstream lines(result.output);
  for (std::string line; std::getline(lines, line);)
  {
    // Lines are split at the first '=', so an '=' inside a value stays in the value. Lines without
    // any '=' are skipped.
    std::string::size_type const equals = line.find('=');
    if (equals != std::string::npos)
    {
      values[line.substr(0, equals)] = line.substr(equals + 1);
    }
  }
  return values;
}

Listing Dcmdump(boost::filesystem::path const& file)
{
  VoTest::ProcessResult const result = VoTest::RunProgram({"/usr/bin/dcmdump", file.string()});
  return {result.exitCode, result.output};
}

}  // namespace VoDicomTest
