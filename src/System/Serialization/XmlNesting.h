// Reading XML archive text that comes from outside. Boost 1.74's XML input archive compares
// an end tag with the element name it expects by first reading the expected name at the end
// tag's length: an end tag longer than the name reads past it, as far as the tag is long
// (later Boost releases compare the lengths first). Element names longer than LongestName are
// a fault here, which bounds that read; and the commonest damage, an end tag that does not
// close the element opened last (a cut or edited document), is found here first: the archive
// reads only the text before it, and the fault is reported with the archive's own
// tag-mismatch exception.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>

namespace VoSystem
{

class XmlNesting
{
public:
  // Element names longer than this are a fault too (no document of the system has one).
  static constexpr std::size_t LongestName = 128;

  explicit XmlNesting(std::string const& text);

  bool Intact() const { return myFault == std::string::npos; }
  // The text before the first fault; the whole text when intact. An archive that reads it
  // meets its end before the fault.
  std::string const& Readable() const { return myReadable; }
  // ThrowFault unless intact: called by a load that ended before the fault, while its
  // archive is still there (an archive with a header reads its closing tag when it goes).
  void Check() const;
  // boost::archive::xml_archive_exception (xml_archive_tag_mismatch) naming the element that
  // was open at the fault.
  [[noreturn]] void ThrowFault() const;

private:
  std::size_t myFault;
  std::string myOpen;
  std::string myReadable;
};

// Refuses, while the archive that read the document from the stream is still there, a
// document whose elements used up its closing root tag. An archive with a header reads that
// tag when it goes, and a stream that ends before it makes the archive's destructor throw,
// which ends the process; the archive does not compare the end tag of the outermost element
// with its name, so a document that lacks that element's end tag lends it the root's. Throws
// the archive's input-stream error.
void RequireClosingTag(std::istream& stream, std::string const& document);

// Loads through `load(readable, nesting)` from the readable part of the text; the load calls
// nesting.Check() when its archive has read the object. A document with a nesting fault
// fails with the fault, whether or not the load reached it; what was read before stays read.
template <class Load>
void ReadNested(std::string const& text, Load&& load)
{
  XmlNesting const nesting(text);
  if (nesting.Intact())
  {
    load(text, nesting);
    return;
  }
  try
  {
    load(nesting.Readable(), nesting);
  }
  catch (...)
  {
    nesting.ThrowFault();
  }
  nesting.ThrowFault();
}

}  // namespace VoSystem
