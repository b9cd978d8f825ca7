// The formatted string's fields and its archive forms.
#include "System/Utilities/FormattedString.h"

#include <gtest/gtest.h>

#include <boost/archive/binary_iarchive.hpp>
#include <boost/archive/binary_oarchive.hpp>
#include <boost/archive/xml_iarchive.hpp>
#include <boost/archive/xml_oarchive.hpp>
#include <boost/serialization/nvp.hpp>

#include <sstream>
#include <string>

using VoSystem::FormattedString;
using boost::serialization::make_nvp;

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

TEST(FormattedStringTest, RoundTripsThroughBothArchives)
{
    struct Case
    {
        FormattedString value;
        char const* xml;
    };
    Case const cases[] = {
        {FormattedString(), "<Valid>0</Valid>\n\t<FormatValid>1</FormatValid>\n\t<Message></Message>"},
        {FormattedString("disk <full>"),
         "<Valid>1</Valid>\n\t<FormatValid>1</FormatValid>\n\t<Message>disk &lt;full&gt;</Message>"},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.value.Message());
        std::ostringstream xml;
        {
            boost::archive::xml_oarchive archive(xml);
            archive << make_nvp("String", c.value);
        }
        EXPECT_NE(std::string::npos, xml.str().find(c.xml)) << xml.str();
        FormattedString fromXml("other");
        {
            std::istringstream in(xml.str());
            boost::archive::xml_iarchive archive(in);
            archive >> make_nvp("String", fromXml);
        }
        EXPECT_EQ(c.value.IsValid(), fromXml.IsValid());
        EXPECT_EQ(c.value.IsFormatValid(), fromXml.IsFormatValid());
        EXPECT_EQ(c.value.Message(), fromXml.Message());

        std::ostringstream binary(std::ios::binary);
        {
            boost::archive::binary_oarchive archive(binary);
            archive << c.value;
        }
        FormattedString fromBinary("other");
        {
            std::istringstream in(binary.str(), std::ios::binary);
            boost::archive::binary_iarchive archive(in);
            archive >> fromBinary;
        }
        EXPECT_EQ(c.value.IsValid(), fromBinary.IsValid());
        EXPECT_EQ(c.value.Message(), fromBinary.Message());
    }
}
