// The archive form of Any: every basic kind through XML and binary archives, the exact
// texts and bytes of the value, and what corrupt archives do.
#include "System/Utilities/Any.h"
#include "System/Utilities/AnySerialization.h"

#include "System/Exceptions/ExceptionBase.h"
#include "System/Trace/Trace.h"
#include "System/Trace/TraceTestSupport.h"
#include "support/AnyArchive.h"

#include <gtest/gtest.h>

#include <boost/archive/archive_exception.hpp>
#include "System/Serialization/BinaryInputArchive.h"
#include <boost/archive/binary_oarchive.hpp>
#include "System/Serialization/XmlInputArchive.h"
#include <boost/archive/xml_oarchive.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/shared_ptr.hpp>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <typeindex>
#include <vector>

using VoSystem::Any;

namespace
{

using boost::serialization::make_nvp;

using VoTest::AnyArchive::LoadBinary;
using VoTest::AnyArchive::LoadXml;
using VoTest::AnyArchive::SaveBinary;
using VoTest::AnyArchive::SaveXml;

// The archive library's XML text escapes.
std::string Escape(std::string const& text)
{
  std::string out;
  // Applied twice, it gives a text's form inside the outer document: < becomes &lt; and then
  // &amp;lt;.
  for (char c : text)
  {
    switch (c)
    {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string Unescape(std::string text)
{
  struct Entity
  {
    char const* from;
    char const* to;
  };
  // &amp; is replaced last, so one call removes exactly one layer of escaping: &amp;lt; turns into
  // &lt; and not into <.
  for (Entity const& e : {Entity{"&lt;", "<"}, Entity{"&gt;", ">"}, Entity{"&quot;", "\""},
                          Entity{"&apos;", "'"}, Entity{"&amp;", "&"}})
  {
    std::size_t at = 0;
    while ((at = text.find(e.from, at)) != std::string::npos)
    {
      text.replace(at, std::strlen(e.from), e.to);
      // The search resumes after the inserted text, so a replacement is never scanned again in the
      // same pass.
      at += std::strlen(e.to);
    }
  }
  return text;
}

std::size_t Count(std::string const& text, std::string const& part)
{
  std::size_t count = 0;
  // The search restarts one character after each match, so overlapping occurrences are counted
  // too.
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
  {
    ++count;
  }
  return count;
}

template <class T>
bool SameValue(Any const& a, Any const& b)
{
  return a.As<T>() == b.As<T>();
}

// Floating point compared bit for bit (NaN included).
template <class F>
bool SameBits(Any const& a, Any const& b)
{
  F const x = a.As<F>();
  F const y = b.As<F>();
  // Comparing bytes makes -0.0 differ from 0.0 and lets a NaN equal itself, unlike ==.
  return std::memcmp(&x, &y, sizeof x) == 0;
}

// One basic kind under test: a label for the failure trace, the registration key it must be saved
// under, a sample value, and the comparison used after loading.
struct KindCase
{
  char const* name;
  char const* key;
  Any value;
  bool (*same)(Any const&, Any const&);
};

std::vector<KindCase> BasicKindCases()
{
  float const third = 1.0f / 3.0f;
  // Each case holds a limit or a value that is hard to print exactly. long and unsigned long are
  // expected under the int64_t and uint64_t keys, not under their own names.
  return {
      {"bool", "VoSystem::Any::Holder<bool>", Any(true), SameValue<bool>},
      {"char", "VoSystem::Any::Holder<char>", Any(static_cast<char>(-56)), SameValue<char>},
      {"unsigned char", "VoSystem::Any::Holder<unsigned char>",
       Any(static_cast<unsigned char>(255)), SameValue<unsigned char>},
      {"short", "VoSystem::Any::Holder<short>", Any(std::numeric_limits<short>::min()),
       SameValue<short>},
      {"unsigned short", "VoSystem::Any::Holder<unsigned short>",
       Any(std::numeric_limits<unsigned short>::max()), SameValue<unsigned short>},
      {"int", "VoSystem::Any::Holder<int>", Any(std::numeric_limits<int>::min()), SameValue<int>},
      {"unsigned int", "VoSystem::Any::Holder<unsigned int>",
       Any(std::numeric_limits<unsigned int>::max()), SameValue<unsigned int>},
      {"long", "VoSystem::Any::Holder<int64_t>", Any(std::numeric_limits<long>::min()),
       SameValue<long>},
      {"unsigned long", "VoSystem::Any::Holder<uint64_t>",
       Any(std::numeric_limits<unsigned long>::max()), SameValue<unsigned long>},
      {"float third", "VoSystem::Any::Holder<float>", Any(third), SameBits<float>},
      {"float next after third", "VoSystem::Any::Holder<float>", Any(std::nextafter(third, 1.0f)),
       SameBits<float>},
      {"float denormal", "VoSystem::Any::Holder<float>",
       Any(std::numeric_limits<float>::denorm_min()), SameBits<float>},
      {"float max", "VoSystem::Any::Holder<float>", Any(std::numeric_limits<float>::max()),
       SameBits<float>},
      {"double 0.1", "VoSystem::Any::Holder<double>", Any(0.1), SameBits<double>},
      {"double third", "VoSystem::Any::Holder<double>", Any(1.0 / 3.0), SameBits<double>},
      {"double negative zero", "VoSystem::Any::Holder<double>", Any(-0.0), SameBits<double>},
      {"double infinity", "VoSystem::Any::Holder<double>",
       Any(-std::numeric_limits<double>::infinity()), SameBits<double>},
      {"double lowest", "VoSystem::Any::Holder<double>", Any(std::numeric_limits<double>::lowest()),
       SameBits<double>},
      {"string", "VoSystem::Any::Holder<std::string>", Any(std::string("a<b>&\"c' \xc3\xa9")),
       SameValue<std::string>},
      {"empty string", "VoSystem::Any::Holder<std::string>", Any(std::string()),
       SameValue<std::string>},
      {"vector<unsigned char>", "VoSystem::Any::Holder<std::vector<unsigned char> >",
       Any(std::vector<unsigned char>{0, 65, 255}), SameValue<std::vector<unsigned char>>},
      {"vector<char>", "VoSystem::Any::Holder<std::vector<char> >",
       Any(std::vector<char>{'A', -1, 0}), SameValue<std::vector<char>>},
      {"vector<unsigned short>", "VoSystem::Any::Holder<std::vector<unsigned short> >",
       Any(std::vector<unsigned short>{1, 65535}), SameValue<std::vector<unsigned short>>},
      {"vector<short>", "VoSystem::Any::Holder<std::vector<short> >",
       Any(std::vector<short>{-1, 2}), SameValue<std::vector<short>>},
      {"vector<unsigned int>", "VoSystem::Any::Holder<std::vector<unsigned int> >",
       Any(std::vector<unsigned int>{4000000000u}), SameValue<std::vector<unsigned int>>},
      {"vector<int>", "VoSystem::Any::Holder<std::vector<int> >", Any(std::vector<int>{1, -2, 3}),
       SameValue<std::vector<int>>},
      {"empty vector<int>", "VoSystem::Any::Holder<std::vector<int> >", Any(std::vector<int>{}),
       SameValue<std::vector<int>>},
      {"vector<unsigned long>", "VoSystem::Any::Holder<std::vector<uint64_t> >",
       Any(std::vector<unsigned long>{std::numeric_limits<unsigned long>::max()}),
       SameValue<std::vector<unsigned long>>},
      {"vector<long>", "VoSystem::Any::Holder<std::vector<int64_t> >",
       Any(std::vector<long>{std::numeric_limits<long>::min(), 0}), SameValue<std::vector<long>>},
      {"vector<float>", "VoSystem::Any::Holder<std::vector<float> >",
       Any(std::vector<float>{third, 0.1f, -0.0f}), SameValue<std::vector<float>>},
      {"vector<double>", "VoSystem::Any::Holder<std::vector<double> >",
       Any(std::vector<double>{0.1, 1.0 / 3.0, 1e300}), SameValue<std::vector<double>>},
      {"vector<string>", "VoSystem::Any::Holder<std::vector<std::string> >",
       Any(std::vector<std::string>{"", "x<y", "z"}), SameValue<std::vector<std::string>>},
      {"empty vector<string>", "VoSystem::Any::Holder<std::vector<std::string> >",
       Any(std::vector<std::string>{}), SameValue<std::vector<std::string>>},
  };
}

// The last n bytes of an archive, as numbers.
std::vector<unsigned char> Tail(std::string const& bytes, std::size_t n)
{
  // n must not exceed the archive's size; the tests pick n from the known layout of the value's
  // end.
  return std::vector<unsigned char>(bytes.end() - static_cast<std::ptrdiff_t>(n), bytes.end());
}

template <class T>
std::vector<unsigned char> BytesOf(T value)
{
  std::vector<unsigned char> bytes(sizeof value);
  // The bytes follow the machine's byte order, which is what the binary archive writes, so the
  // tails compare directly.
  std::memcpy(bytes.data(), &value, sizeof value);
  return bytes;
}

// Offset of the 8-byte length of the value buffer that ends the binary archive.
std::size_t BufferLengthOffset(std::string const& bytes)
{
  // Uses the same search as the registration test: the first length L whose 8-byte number at size
  // - L - 8 equals L. The result is npos when no such length exists.
  for (std::size_t length = 1; length + 8 <= bytes.size(); ++length)
  {
    std::uint64_t stored = 0;
    std::memcpy(&stored, bytes.data() + bytes.size() - length - 8, 8);
    if (stored == length)
    {
      return bytes.size() - length - 8;
    }
  }
  return std::string::npos;
}

std::string AnyNewestTraceBody()
{
  // The body of the entry recorded most recently in the process-wide trace ring, used to see which
  // key a failed load reported.
  return VoSystemTest::Body(VoSystemTest::NewestEntry(VoSystem::Trace::Instance()->Buffer()));
}

}  // namespace

TEST(AnySerializationTest, EveryBasicKindRoundTripsInBothArchivesUnderItsKey)
{
  for (KindCase const& c : BasicKindCases())
  {
    SCOPED_TRACE(c.name);

    std::string const xml = SaveXml(c.value);
    // The key stands in the inner document, which the outer one escapes once more.
    EXPECT_EQ(1u, Count(xml, Escape("class_name=\"" + Escape(c.key) + "\""))) << xml;
    Any const fromXml = LoadXml(xml);
    ASSERT_FALSE(fromXml.IsEmpty());
    EXPECT_TRUE(c.same(c.value, fromXml)) << xml;

    std::string const binary = SaveBinary(c.value);
    // The binary form carries the key as plain characters, once for a single value.
    EXPECT_EQ(1u, Count(binary, c.key));
    Any const fromBinary = LoadBinary(binary);
    ASSERT_FALSE(fromBinary.IsEmpty());
    EXPECT_TRUE(c.same(c.value, fromBinary));
  }
}

// Every listed basic type must be registered under its key with the binary flag set, and must
// appear only once. Comparing the maps at the end also catches types that are missing; signed char
// is checked here although the round-trip cases leave it out.
TEST(AnySerializationTest, BasicKindsAreRegisteredUnderTheirKeys)
{
  std::map<std::type_index, std::string> expected = {
      {typeid(bool), "VoSystem::Any::Holder<bool>"},
      {typeid(char), "VoSystem::Any::Holder<char>"},
      {typeid(unsigned char), "VoSystem::Any::Holder<unsigned char>"},
      {typeid(signed char), "VoSystem::Any::Holder<signed char>"},
      {typeid(short), "VoSystem::Any::Holder<short>"},
      {typeid(unsigned short), "VoSystem::Any::Holder<unsigned short>"},
      {typeid(int), "VoSystem::Any::Holder<int>"},
      {typeid(unsigned int), "VoSystem::Any::Holder<unsigned int>"},
      {typeid(long), "VoSystem::Any::Holder<int64_t>"},
      {typeid(unsigned long), "VoSystem::Any::Holder<uint64_t>"},
      {typeid(float), "VoSystem::Any::Holder<float>"},
      {typeid(double), "VoSystem::Any::Holder<double>"},
      {typeid(std::string), "VoSystem::Any::Holder<std::string>"},
      {typeid(std::vector<char>), "VoSystem::Any::Holder<std::vector<char> >"},
      {typeid(std::vector<unsigned char>), "VoSystem::Any::Holder<std::vector<unsigned char> >"},
      {typeid(std::vector<short>), "VoSystem::Any::Holder<std::vector<short> >"},
      {typeid(std::vector<unsigned short>), "VoSystem::Any::Holder<std::vector<unsigned short> >"},
      {typeid(std::vector<int>), "VoSystem::Any::Holder<std::vector<int> >"},
      {typeid(std::vector<unsigned int>), "VoSystem::Any::Holder<std::vector<unsigned int> >"},
      {typeid(std::vector<long>), "VoSystem::Any::Holder<std::vector<int64_t> >"},
      {typeid(std::vector<unsigned long>), "VoSystem::Any::Holder<std::vector<uint64_t> >"},
      {typeid(std::vector<float>), "VoSystem::Any::Holder<std::vector<float> >"},
      {typeid(std::vector<double>), "VoSystem::Any::Holder<std::vector<double> >"},
      {typeid(std::vector<std::string>), "VoSystem::Any::Holder<std::vector<std::string> >"},
  };
  std::map<std::type_index, std::string> found;
  for (VoSystem::AnyHolderKey const& key : VoSystem::AnyHolderKeys())
  {
    if (expected.count(key.type) != 0)
    {
      EXPECT_TRUE(key.binary) << key.key;
      // emplace returns false for a type that is already in the map, which marks a duplicate
      // registration.
      EXPECT_TRUE(found.emplace(key.type, key.key).second) << "registered twice: " << key.key;
    }
  }
  EXPECT_EQ(expected, found);
}

TEST(AnySerializationTest, EmptyValueRoundTripsEmpty)
{
  // An empty value writes no class_name at all, and both archives read it back as empty.
  std::string const xml = SaveXml(Any());
  EXPECT_EQ(0u, Count(xml, "class_name")) << xml;
  EXPECT_TRUE(LoadXml(xml).IsEmpty());
  EXPECT_TRUE(LoadBinary(SaveBinary(Any())).IsEmpty());
}

TEST(AnySerializationTest, XmlTextOfTheValue)
{
  struct Case
  {
    char const* name;
    Any value;
    std::string element;
  };
  // Doubles are written with 17 significant digits and floats with 9, so 0.1 appears as
  // 0.10000000000000001. Chars and bools are written as numbers, and vectors as a count, an item
  // version and their items.
  Case const cases[] = {
      {"char A", Any('A'), "<Value>65</Value>"},
      {"negative char", Any(static_cast<char>(-56)), "<Value>-56</Value>"},
      {"unsigned char", Any(static_cast<unsigned char>(200)), "<Value>200</Value>"},
      {"bool", Any(true), "<Value>1</Value>"},
      {"double 0.1", Any(0.1), "<Value>0.10000000000000001</Value>"},
      {"double third", Any(1.0 / 3.0), "<Value>0.33333333333333331</Value>"},
      {"float third", Any(1.0f / 3.0f), "<Value>0.333333343</Value>"},
      {"double 1e300", Any(1e300), "<Value>1.0000000000000001e+300</Value>"},
      {"empty string", Any(std::string()), "<Value></Value>"},
      {"empty vector", Any(std::vector<int>{}),
       "<Value><count>0</count><item_version>0</item_version></Value>"},
      {"vector of char", Any(std::vector<char>{'A'}),
       "<Value><count>1</count><item_version>0</item_version><item>65</item></Value>"},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.name);
    // Removing one layer of escaping turns the outer document's text back into the inner
    // document's markup.
    std::string inner = Unescape(SaveXml(c.value));
    // Layout whitespace between elements is the library's; compare without it.
    std::string compact;
    for (std::size_t i = 0; i < inner.size(); ++i)
    {
      // Newlines and tabs are dropped, and so are spaces that follow a '>', a newline or a tab,
      // which removes the indentation. A space inside text such as "a b" is kept.
      if ((inner[i] == '\n' || inner[i] == '\t') ||
          (inner[i] == ' ' && i > 0 &&
           (inner[i - 1] == '>' || inner[i - 1] == '\n' || inner[i - 1] == '\t')))
      {
        continue;
      }
      compact += inner[i];
    }
    EXPECT_NE(std::string::npos, compact.find(c.element)) << compact;
  }
}

TEST(AnySerializationTest, TextIsEscapedOnceByEachArchive)
{
  std::string const xml = SaveXml(Any(std::string("a<b")));
  // The inner archive writes "a&lt;b", the outer one escapes its ampersand again.
  EXPECT_NE(std::string::npos, xml.find("a&amp;lt;b")) << xml;
  // The inner markup itself is escaped once.
  EXPECT_NE(std::string::npos, xml.find("&lt;Base")) << xml;
  EXPECT_EQ("a<b", LoadXml(xml).As<std::string>());
}

TEST(AnySerializationTest, BinaryBytesOfTheValue)
{
  // The tail of each archive is the value itself: 4 bytes for an int, 1 for a char, 8 for a
  // double, and an 8-byte zero count for an empty vector or an empty string.
  EXPECT_EQ(BytesOf<std::int32_t>(1001), Tail(SaveBinary(Any(1001)), 4));
  EXPECT_EQ(std::vector<unsigned char>{0x41}, Tail(SaveBinary(Any('A')), 1));
  EXPECT_EQ(BytesOf(0.1), Tail(SaveBinary(Any(0.1)), 8));
  EXPECT_EQ(BytesOf<std::uint64_t>(0), Tail(SaveBinary(Any(std::vector<int>{})), 8));
  EXPECT_EQ(BytesOf<std::uint64_t>(0), Tail(SaveBinary(Any(std::string())), 8));

  // Arithmetic vectors: the count, then the elements as one block.
  std::vector<unsigned char> expected = BytesOf<std::uint64_t>(2);
  for (auto b : BytesOf<std::int16_t>(-1))
    expected.push_back(b);
  for (auto b : BytesOf<std::int16_t>(2))
    expected.push_back(b);
  // 8 bytes of count plus two 2-byte shorts give the 12 bytes compared.
  EXPECT_EQ(expected, Tail(SaveBinary(Any(std::vector<short>{-1, 2})), 12));
}

TEST(AnySerializationTest, TwoValuesOfOneKindEachCarryTheKey)
{
  std::ostringstream stream;
  {
    // The archive lives in its own scope so that its destructor writes the closing tags before the
    // stream is read.
    boost::archive::xml_oarchive archive(stream);
    Any const first(1);
    Any const second(2);
    archive << make_nvp("First", first) << make_nvp("Second", second);
  }
  // Both values carry the full key, escaped twice; the second one does not just refer back to the
  // first.
  EXPECT_EQ(2u, Count(stream.str(), Escape(Escape("VoSystem::Any::Holder<int>")))) << stream.str();
}

namespace
{

// Two ints "First" and "Second" in one XML document, the first then altered by edit.
std::string TwoValuesEdited(std::string (*edit)(std::string const&, std::string))
{
  // The split at "<Second" passes the First part and the rest to edit separately, so only First
  // can be corrupted; the text must contain "<Second".
  std::ostringstream stream;
  {
    boost::archive::xml_oarchive archive(stream);
    Any const first(1);
    Any const second(2);
    archive << make_nvp("First", first) << make_nvp("Second", second);
  }
  std::string text = stream.str();
  std::size_t const split = text.find("<Second");
  return edit(text.substr(0, split), text.substr(split));
}

std::string ReplaceAll(std::string text, std::string const& from, std::string const& to)
{
  // The search resumes after the inserted text, so a replacement that contains from is not
  // rescanned.
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size()))
  {
    text.replace(at, from.size(), to);
  }
  return text;
}

void LoadTwo(std::string const& text, Any& first, Any& second)
{
  std::istringstream stream(text);
  VoSystem::XmlInputArchive archive(stream);
  archive >> make_nvp("First", first) >> make_nvp("Second", second);
}

}  // namespace

TEST(AnySerializationTest, UnreadableValuesLoadEmptyAndTheArchiveGoesOn)
{
  struct Case
  {
    char const* name;
    std::string (*edit)(std::string const&, std::string);
    char const* tracedKey;
  };
  // Holder<long> is not a registered key, because long is registered as int64_t. The other edits
  // rename the inner Base element, put a word where the number stands, or cut the inner document
  // from its Base element up to the end of the buffer.
  Case const cases[] = {
      {"unregistered key",
       [](std::string const& head, std::string tail) {
         // The key sits in an attribute of the inner document, which the outer one escapes, so it
         // is matched escaped twice.
         return ReplaceAll(head, Escape(Escape("Holder<int>")), Escape(Escape("Holder<long>"))) +
                tail;
       },
       "VoSystem::Any::Holder<long>"},
      {"renamed Base element",
       [](std::string const& head, std::string tail)
       {
         return ReplaceAll(ReplaceAll(head, "&lt;Base ", "&lt;Bxse "), "&lt;/Base&gt;",
                           "&lt;/Bxse&gt;") +
                tail;
       },
       "VoSystem::Any::Holder<int>"},
      {"value that is no number",
       [](std::string const& head, std::string tail)
       { return ReplaceAll(head, "&gt;1&lt;/Value&gt;", "&gt;one&lt;/Value&gt;") + tail; },
       "VoSystem::Any::Holder<int>"},
      {"truncated inner document",
       [](std::string const& head, std::string tail)
       {
         std::size_t const at = head.find("&lt;Base");
         std::size_t const end = head.find("</Buffer>");
         return head.substr(0, at) + head.substr(end) + tail;
       },
       "VoSystem::Any::Holder<int>"},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.name);
    std::string const text = TwoValuesEdited(c.edit);
    // First starts out holding 99, so an empty result proves that the failed load cleared it.
    Any first(99);
    Any second;
    ASSERT_NO_THROW(LoadTwo(text, first, second)) << text;
    EXPECT_TRUE(first.IsEmpty()) << text;
    EXPECT_EQ(2, second.As<int>());
    // Only the first value failed, so the newest entry is about it.
    EXPECT_NE(std::string::npos, AnyNewestTraceBody().find(c.tracedKey)) << AnyNewestTraceBody();
  }
}

TEST(AnySerializationTest, StoredCountsBeyondTheBufferAreRefused)
{
  // XML: a count far beyond what the value buffer can hold.
  std::string xml = SaveXml(Any(std::vector<int>{1, 2, 3}));
  // 4000000000000 items could never fit in the value's buffer, so the load must refuse the count
  // and leave the value empty.
  xml = ReplaceAll(xml, "&lt;count&gt;3&lt;/count&gt;", "&lt;count&gt;4000000000000&lt;/count&gt;");
  ASSERT_NE(std::string::npos, xml.find("4000000000000"));
  EXPECT_TRUE(LoadXml(xml).IsEmpty());

  // Binary: the count stands 8 + 12 bytes before the end.
  std::string binary = SaveBinary(Any(std::vector<int>{1, 2, 3}));
  // 2 to the power 40 is 1099511627776, far more than any of these small buffers holds.
  std::uint64_t const huge = std::uint64_t(1) << 40;
  std::memcpy(&binary[binary.size() - 20], &huge, 8);
  EXPECT_TRUE(LoadBinary(binary).IsEmpty());

  std::string strings = SaveBinary(Any(std::vector<std::string>{"a"}));
  // count (8), item version (4), then "a" (8 + 1).
  std::string countCorrupt = strings;
  std::memcpy(&countCorrupt[countCorrupt.size() - 21], &huge, 8);
  // The corrupt vector count and the corrupt string length inside the vector are each refused, and
  // each leaves the value empty.
  EXPECT_TRUE(LoadBinary(countCorrupt).IsEmpty());
  std::string lengthCorrupt = strings;
  std::memcpy(&lengthCorrupt[lengthCorrupt.size() - 9], &huge, 8);
  EXPECT_TRUE(LoadBinary(lengthCorrupt).IsEmpty());

  // A text's length: the last 8 + 3 bytes hold it and "abc".
  std::string text = SaveBinary(Any(std::string("abc")));
  std::memcpy(&text[text.size() - 11], &huge, 8);
  EXPECT_TRUE(LoadBinary(text).IsEmpty());
  // The refused text length is traced under the std::string key.
  EXPECT_NE(std::string::npos, AnyNewestTraceBody().find("VoSystem::Any::Holder<std::string>"))
      << AnyNewestTraceBody();
}

TEST(AnySerializationTest, CorruptOuterArchivesFailWithAnError)
{
  std::string const xml = SaveXml(Any(5));
  // The XML is cut four characters past the start of the Buffer element, which fails with some
  // std::exception. Renaming the Buffer element fails as an archive_exception.
  EXPECT_THROW(LoadXml(xml.substr(0, xml.find("<Buffer>") + 12)), std::exception);
  EXPECT_THROW(LoadXml(ReplaceAll(xml, "Buffer>", "Bucket>")), boost::archive::archive_exception);

  std::string const binary = SaveBinary(Any(5));
  // Dropping the last 3 bytes cuts the value's buffer short, which the binary archive reports as
  // an error.
  EXPECT_THROW(LoadBinary(binary.substr(0, binary.size() - 3)), boost::archive::archive_exception);

  // A buffer length beyond any sane size is refused before it is allocated.
  std::string huge = binary;
  std::size_t const at = BufferLengthOffset(huge);
  ASSERT_NE(std::string::npos, at);
  std::uint64_t const length = std::uint64_t(1) << 62;
  std::memcpy(&huge[at], &length, 8);
  EXPECT_THROW(LoadBinary(huge), VoSystem::ExceptionBase);

  // A length within the limit but beyond the archive fails at the archive's end.
  std::uint64_t const beyond = std::uint64_t(1) << 30;
  // 2 to the power 30 passes the size limit, but the archive ends long before that many bytes.
  std::memcpy(&huge[at], &beyond, 8);
  EXPECT_THROW(LoadBinary(huge), boost::archive::archive_exception);
}

TEST(AnySerializationTest, ReadsTheOldFormWithItsInnerHeader)
{
  // Version 0 stored the inner document with the archive header.
  boost::shared_ptr<Any::HolderBase> holder = boost::make_shared<Any::Holder<int>>(5);
  std::ostringstream inner;
  {
    boost::archive::xml_oarchive archive(inner);
    archive << make_nvp("Value", holder);
  }
  std::string const current = SaveXml(Any(5));
  // The first version="1" attribute, 11 characters long, is rewritten to version 0 so that the
  // reader expects the old inner form.
  std::size_t const versionAt = current.find("version=\"1\"");
  ASSERT_NE(std::string::npos, versionAt);
  std::string old = current;
  old.replace(versionAt, 11, "version=\"0\"");
  // The content of the Buffer element starts right after the 8-character opening tag.
  std::size_t const begin = old.find("<Buffer>") + 8;
  std::size_t const end = old.find("</Buffer>");
  std::string withHeader = old;
  withHeader.replace(begin, end - begin, Escape(inner.str()));
  EXPECT_EQ(5, LoadXml(withHeader).As<int>());

  // Old documents without the closing root tag, or with a broken value, still read
  // (the latter as empty) instead of failing while the inner archive closes.
  std::string const document = inner.str();
  // The cut keeps everything through the 8-character </Value> and drops what follows, including
  // the closing root tag.
  std::string const cut = document.substr(0, document.rfind("</Value>") + 8);
  std::string withoutEnd = old;
  withoutEnd.replace(begin, end - begin, Escape(cut));
  EXPECT_EQ(5, LoadXml(withoutEnd).As<int>());
  std::string broken = document;
  // The 5 between the tags becomes x, so the inner value no longer parses as an int.
  broken.replace(broken.find(">5<"), 3, ">x<");
  std::string withBrokenValue = old;
  withBrokenValue.replace(begin, end - begin, Escape(broken));
  EXPECT_TRUE(LoadXml(withBrokenValue).IsEmpty());

  // Without its header, an old-form value fails the whole read.
  EXPECT_THROW(LoadXml(old), boost::archive::archive_exception);
}
