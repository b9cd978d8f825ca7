// Writes one object as a complete XML archive document whose single object element is
// "object", into a file or a string, and reads it back.
#pragma once

#include "System/Trace/Trace.h"
#include "System/Utilities/CodeLocation.h"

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
// A sibling of the target used while a document is written, so that a failed write never
// leaves a half-written document under the target's name.
boost::filesystem::path TemporarySibling(boost::filesystem::path const& target);

// The document cut after its "object" element and closed with the root tag, so that texts
// with and without the closing root tag read alike. A text without an "object" element is
// returned unchanged (reading it fails inside the archive).
std::string WithClosingRootTag(std::string const& text);
}  // namespace SerializerDetail

// IArchive and OArchive are the XML input and output archives; T is the object's type.
template <class IArchive, class OArchive, class T>
class SerializerBase
{
public:
  // Fills the object from the document in the file. A file that cannot be opened is
  // traced ("Cannot open %s for reading.") and leaves the object untouched; archive errors
  // propagate.
  static void LoadFromFile(T& object, boost::filesystem::path const& path)
  {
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
    boost::filesystem::path const temporary = SerializerDetail::TemporarySibling(path);
    std::ofstream stream(temporary.string().c_str(), std::ios::out | std::ios::trunc);
    if (stream.fail())
    {
      // Open and close failures share the fixed location of SaveToFile that log readers match.
      Trace::Instance()->Buffer().Trace(TraceLevel::Error,
                                        FixedCodeLocation("SerializerBase", 150, "SaveToFile"),
                                        "Cannot open %s for writing.", path.string());
      return;
    }
    try
    {
      {
        OArchive archive(stream);
        archive << boost::serialization::make_nvp("object", object);
        stream.flush();
      }
      stream.close();
      if (stream.fail())
      {
        // Open and close failures share the fixed location of SaveToFile that log readers match.
        Trace::Instance()->Buffer().Trace(TraceLevel::Error,
                                          FixedCodeLocation("SerializerBase", 150, "SaveToFile"),
                                          "Cannot open %s for writing.", path.string());
        boost::system::error_code ignored;
        boost::filesystem::remove(temporary, ignored);
        return;
      }
      boost::filesystem::rename(temporary, path);
    }
    catch (...)
    {
      // Only the clean-up of our own temporary file; the failure itself propagates.
      boost::system::error_code ignored;
      boost::filesystem::remove(temporary, ignored);
      throw;
    }
  }

  // Fills the object from a document held in the text; a document with or without the
  // closing root tag is accepted.
  static void LoadObject(T& object, std::string const& text)
  {
    // The input archive reads the closing root tag in its destructor, where a failure
    // would end the process: the document is given a well-formed end first.
    std::istringstream stream(SerializerDetail::WithClosingRootTag(text));
    IArchive archive(stream);
    archive >> boost::serialization::make_nvp("object", object);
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
};

}  // namespace VoSystem
