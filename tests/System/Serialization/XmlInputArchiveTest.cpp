// The XML input archive's check of end tags: an end tag must name its element whole, whether
// its name is longer or shorter than the element's (the longer one once made the check read
// past the end of the expected name).
#include "System/Serialization/XmlInputArchive.h"

#include <gtest/gtest.h>

#include <boost/archive/xml_archive_exception.hpp>
#include <boost/archive/xml_oarchive.hpp>
#include <boost/serialization/nvp.hpp>

#include <sstream>
#include <string>

namespace
{

struct IntPair
{
  int first = 0;
  int second = 0;
  template <class Archive>
  void serialize(Archive& archive, unsigned int)
  {
    archive& BOOST_SERIALIZATION_NVP(first);
    archive& BOOST_SERIALIZATION_NVP(second);
  }
};

std::string XmlWritten()
{
  std::ostringstream stream;
  {
    boost::archive::xml_oarchive archive(stream);
    IntPair const pair{1, 2};
    archive << boost::serialization::make_nvp("pair", pair);
  }
  return stream.str();
}

// The text of the XML archive exception the load threw; empty when it loaded.
std::string LoadFailure(std::string const& text, IntPair& pair)
{
  try
  {
    std::istringstream stream(text);
    VoSystem::XmlInputArchive archive(stream);
    archive >> boost::serialization::make_nvp("pair", pair);
  }
  catch (boost::archive::xml_archive_exception const& error)
  {
    return error.what();
  }
  return std::string();
}

TEST(XmlInputArchive, EndTagsMustNameTheirElementWhole)
{
  std::string const text = XmlWritten();
  struct Case
  {
    char const* name;
    char const* endTag;
    bool loads;
  };
  Case const cases[] = {
      {"as written", "</first>", true},
      {"longer name", "</firstfirstfirstfirstfirst>", false},
      {"shorter name", "</firs>", false},
      {"other name", "</secnd>", false},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.name);
    std::string changed = text;
    std::size_t const at = changed.find("</first>");
    ASSERT_NE(std::string::npos, at);
    changed.replace(at, 8, c.endTag);
    IntPair pair;
    std::string const failure = LoadFailure(changed, pair);
    if (c.loads)
    {
      EXPECT_EQ("", failure);
      EXPECT_EQ(1, pair.first);
      EXPECT_EQ(2, pair.second);
    }
    else
    {
      EXPECT_NE(std::string::npos, failure.find("mismatch")) << failure;
    }
  }
}

}  // namespace
