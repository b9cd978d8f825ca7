// Reading XML archive text that comes from outside. Boost 1.74's XML input archive compares
// an end tag with the element name it expects by reading that name at the end tag's length:
// a longer end tag reads past the expected name (later Boost releases compare lengths
// first). Readers therefore check the text's element nesting here and open the archive with
// XmlInputFlags, without the archive's own end-tag check.
#pragma once

#include <string>

#include <boost/archive/basic_archive.hpp>

namespace VoSystem
{

// Every end tag closes the element opened last. Elements left open at the end are not
// refused here (the archive fails on what it misses). A stray or mismatched end tag throws
// boost::archive::xml_archive_exception (xml_archive_tag_mismatch), naming the element that
// was open, as the archive's own check would.
void CheckXmlNesting(std::string const& text);

// The flags of an XML input archive over checked text.
constexpr unsigned int XmlInputFlags = boost::archive::no_xml_tag_checking;

}  // namespace VoSystem
