// Writes one object as a complete XML archive document whose single object element is
// "object", into a file or a string, and reads it back. Stored texts whose object element has
// another name are read and written by the forms that take the element's name.
#pragma once

#include "System/Serialization/LoadBound.h"
#include "System/Serialization/XmlNesting.h"
#include "System/Trace/Trace.h"
#include "System/Utilities/CodeLocation.h"
#include "System/Utilities/RegularInputFile.h"
#include "System/Utilities/TemporarySiblingFile.h"

#include <boost/filesystem/exception.hpp>
#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>
#include <boost/serialization/nvp.hpp>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace VoSystem
{

namespace SerializerDetail
{
// The document cut after its "object" element and closed with the root tag, so that texts
// with and without the closing root tag read alike. A text without an "object" element gets
// the root tag when it lacks one (reading a broken text then fails inside the archive with
// its exception, not when the archive closes).
std::string WithClosingRootTag(std::string const& text);
// The same for an object element of another name.
std::string WithClosingRootTag(std::string const& text, std::string const& element);
}  // namespace SerializerDetail

// IArchive and OArchive are the XML input and output archives; T is the object's type.
template <class IArchive, class OArchive, class T>
class SerializerBase
{
public:
  // Fills the object from the document in the file. A file that cannot be opened is
  // traced ("Cannot open %s for reading.", with the reason when it is no regular file) and
  // leaves the object untouched; archive errors propagate.
  static void LoadFromFile(T& object, boost::filesystem::path const& path)
  {
    // Looked at without waiting for a writer: a FIFO or a directory is not read.
    RegularInputFile const checked(path);
    if (checked.NotRegular())
    {
      Trace::Instance()->Buffer().Trace(
          TraceLevel::Error, FixedCodeLocation("SerializerBase", 171, "LoadFromFile"),
          "Cannot open %s for reading: %s.", path.string(), checked.Problem());
      return;
    }
    std::ifstream stream(path.string().c_str());
    if (stream.fail())
    {
      // Logged at the fixed location of LoadFromFile, which log readers match.
      Trace::Instance()->Buffer().Trace(TraceLevel::Error,
                                        FixedCodeLocation("SerializerBase", 171, "LoadFromFile"),
                                        "Cannot open %s for reading.", path.string());
      return;
    }
    std::ostringstream text;
    text << stream.rdbuf();
    stream.close();
    LoadObject(object, text.str());
  }

  // Writes the object as a document to the file, replacing it. A file that cannot be
  // opened is traced ("Cannot open %s for writing."); archive errors propagate and leave
  // the previous file in place.
  static void SaveToFile(T const& object, boost::filesystem::path const& path)
  {
    TemporarySiblingFile temporary(path);
    if (!temporary.IsOpen())
    {
      TraceCannotWrite(path);
      return;
    }
    // Archive errors propagate; the temporary file goes with `temporary`.
    if (!temporary.Write(BuildBuffer(object)) || !temporary.Close())
    {
      TraceCannotWrite(path);
      return;
    }
    if (!temporary.Commit())
    {
      throw boost::filesystem::filesystem_error("boost::filesystem::rename", temporary.Path(), path,
                                                temporary.Error());
    }
  }

  // Fills the object from a document held in the text; a document with or without the
  // closing root tag is accepted.
  static void LoadObject(T& object, std::string const& text) { LoadObject(object, text, "object"); }

  // The same for a document whose object element is named `element`.
  static void LoadObject(T& object, std::string const& text, char const* element)
  {
    // The input archive reads the closing root tag in its destructor, where a failure
    // would end the process: the document is given a well-formed end first.
    ReadNested(SerializerDetail::WithClosingRootTag(text, element),
               [&](std::string const& document, XmlNesting const& nesting)
               {
                 std::istringstream stream(document);
                 IArchive archive(stream);
                 LoadBound::Set(archive, text.size());
                 archive >> boost::serialization::make_nvp(element, object);
                 nesting.Check();
                 RequireClosingTag(stream, document);
               });
  }

  // The complete document of the object, closing root tag included.
  static std::string BuildBuffer(T const& object)
  {
    std::ostringstream stream;
    {
      OArchive archive(stream);
      archive << boost::serialization::make_nvp("object", object);
    }
    return stream.str();
  }

  // The document up to the end of the object's element, named `element`, taken while the
  // archive is still open: the closing root tag is missing. Files that store such texts
  // keep this form; LoadObject reads it.
  static std::string BuildOpenDocument(T const& object, char const* element)
  {
    std::ostringstream stream;
    OArchive archive(stream);
    archive << boost::serialization::make_nvp(element, object);
    stream.flush();
    return stream.str();
  }

private:
  static void TraceCannotWrite(boost::filesystem::path const& path)
  {
    // Open and close failures share the fixed location of SaveToFile that log readers match.
    Trace::Instance()->Buffer().Trace(TraceLevel::Error,
                                      FixedCodeLocation("SerializerBase", 150, "SaveToFile"),
                                      "Cannot open %s for writing.", path.string());
  }
};

}  // namespace VoSystem
