// The formatted string's fields and its archive forms.
#include "System/Utilities/FormattedString.h"

#include "support/BinaryRoundTrip.h"
#include "support/XmlRoundTrip.h"

#include <gtest/gtest.h>

#include <string>

using VoSystem::FormattedString;

// A default string is not valid but is format-valid, with an empty message; one made from a
// message is valid.
TEST(FormattedStringTest, ConstructionSetsTheFlags)
{
  FormattedString const none;
  EXPECT_FALSE(none.IsValid());
  EXPECT_TRUE(none.IsFormatValid());
  EXPECT_EQ("", none.Message());
  FormattedString const full("disk full");
  EXPECT_TRUE(full.IsValid());
  EXPECT_TRUE(full.IsFormatValid());
  EXPECT_EQ("disk full", full.Message());
}

// Each value is saved under the element name String and checked by fragment. It is then loaded
// into a string first made from "other", so every field must be overwritten by the load. The
// binary form is checked the same way.
TEST(FormattedStringTest, RoundTripsThroughBothArchives)
{
  struct Case
  {
    FormattedString value;
    char const* xml;
  };
  // The second message holds angle brackets, which the XML must escape and the load must restore.
  Case const cases[] = {
      {FormattedString(),
       "<Valid>0</Valid>\n\t<FormatValid>1</FormatValid>\n\t<Message></Message>"},
      {FormattedString("disk <full>"),
       "<Valid>1</Valid>\n\t<FormatValid>1</FormatValid>\n\t<Message>disk &lt;full&gt;</Message>"},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.value.Message());
    std::string const xml = VoTest::SaveXml(c.value, "String");
    EXPECT_NE(std::string::npos, xml.find(c.xml)) << xml;
    FormattedString fromXml("other");
    VoTest::LoadXml(xml, fromXml, "String");
    EXPECT_EQ(c.value.IsValid(), fromXml.IsValid());
    EXPECT_EQ(c.value.IsFormatValid(), fromXml.IsFormatValid());
    EXPECT_EQ(c.value.Message(), fromXml.Message());

    FormattedString fromBinary("other");
    VoTest::LoadBinary(VoTest::SaveBinary(c.value), fromBinary);
    EXPECT_EQ(c.value.IsValid(), fromBinary.IsValid());
    EXPECT_EQ(c.value.Message(), fromBinary.Message());
  }
}
