// System-log entries: construction, text forms, sending through sinks and archive forms.

#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "System/Serialization/BinaryInputArchive.h"
#include <boost/archive/binary_oarchive.hpp>
#include "System/Serialization/XmlInputArchive.h"
#include <boost/archive/xml_oarchive.hpp>
#include <boost/serialization/nvp.hpp>
#include <gtest/gtest.h>

#include "System/Utilities/SyslogEntry.h"
#include "support/TraceCapture.h"
#include "support/XmlRoundTrip.h"

namespace
{

using VoSystem::CodeLocation;
using VoSystem::SyslogEntry;
using VoSystem::SyslogInterface;
using VoSystem::ValueKind;
using VoTest::TraceCapture;

// Converts a ValueKind to its integer form, so that the enumerators can be compared with what
// Argument::Type() returns and with the numbers that appear under <Type> in the archive forms
// below.
int SyslogKind(ValueKind kind)
{
  return static_cast<int>(kind);
}

// A sink that counts what reaches it, and can be told to fail.
class SyslogCountingSink : public SyslogInterface
{
public:
  // Counts the DoSend calls that returned normally; a call that throws leaves it unchanged.
  int delivered = 0;
  // When true, every DoSend throws std::runtime_error before counting, so tests can see how an
  // entry behaves when its sink fails.
  bool fail = false;

protected:
  // Called once for each delivery to this sink; the entry itself is not inspected.
  void DoSend(SyslogEntry const&) override
  {
    if (fail)
    {
      throw std::runtime_error("sink failed");
    }
    ++delivered;
  }
};

// Binds a counting sink for one scope and rebinds the former sink afterwards.
class SyslogScopedSink
{
public:
  // former_ is declared before sink_, so it is initialised first: New() captures the sink bound
  // before this scope, and only then is the counting sink made and bound.
  SyslogScopedSink() : former_(SyslogInterface::New()), sink_(new SyslogCountingSink)
  {
    SyslogInterface::BindImplementation(sink_);
  }
  // Rebinds the captured sink when the scope ends, even when a test fails midway, so later tests
  // do not deliver to this counter.
  ~SyslogScopedSink() { SyslogInterface::BindImplementation(former_); }
  // Gives tests the counter and the fail switch as *sink or sink->.
  SyslogCountingSink& operator*() const { return *sink_; }
  SyslogCountingSink* operator->() const { return sink_.get(); }

private:
  boost::shared_ptr<SyslogInterface> former_;
  boost::shared_ptr<SyslogCountingSink> sink_;
};

// The text form is "Code N. Operator advice code M", then ". Arg<i>: value" for each argument or
// ". Message text" for a formatted string. A default Argument still adds "Arg0: " with empty text,
// and the code 4294967295 is printed in full as an unsigned number.
TEST(SyslogEntryTest, TextForms)
{
  CodeLocation const site("Component", 10, "Check");
  EXPECT_EQ(SyslogEntry(site, 2227919, "abc", 7).ToString(),
            "Code 2227919. Operator advice code 0. Arg0: abc. Arg1: 7");
  EXPECT_EQ(SyslogEntry(site, 2227919).ToString(), "Code 2227919. Operator advice code 0");
  EXPECT_EQ(SyslogEntry(site, 5, VoSystem::FormattedString("disk full")).ToString(),
            "Code 5. Operator advice code 0. Message disk full");
  EXPECT_EQ(SyslogEntry(site, 5, SyslogEntry::Argument()).ToString(),
            "Code 5. Operator advice code 0. Arg0: ");
  EXPECT_EQ(SyslogEntry(site, 4294967295u, std::string("s"), short(-3)).ToString(),
            "Code 4294967295. Operator advice code 0. Arg0: s. Arg1: -3");
}

// Each case pairs an argument with its expected kind and text. Character kinds print as the
// character itself, so 65 gives "A". Floating values print with six significant digits, so
// 1234567.0 gives "1.23457e+06". A default argument has kind Other and empty text.
TEST(SyslogEntryTest, ArgumentKindsAndTexts)
{
  struct Case
  {
    SyslogEntry::Argument argument;
    ValueKind kind;
    std::string text;
  };
  Case const cases[] = {
      {SyslogEntry::Argument(static_cast<unsigned char>(65)), ValueKind::UnsignedChar, "A"},
      {SyslogEntry::Argument(static_cast<signed char>(66)), ValueKind::SignedChar, "B"},
      {SyslogEntry::Argument(static_cast<short>(-12)), ValueKind::Short, "-12"},
      {SyslogEntry::Argument(static_cast<unsigned short>(65535)), ValueKind::UnsignedShort,
       "65535"},
      {SyslogEntry::Argument(4000000000u), ValueKind::UnsignedInt, "4000000000"},
      {SyslogEntry::Argument(-7), ValueKind::Int, "-7"},
      {SyslogEntry::Argument(0.1f), ValueKind::Float, "0.1"},
      {SyslogEntry::Argument(18446744073709551615UL), ValueKind::UnsignedLong,
       "18446744073709551615"},
      {SyslogEntry::Argument(-1099511627776L), ValueKind::Long, "-1099511627776"},
      {SyslogEntry::Argument(1234567.0), ValueKind::Double, "1.23457e+06"},
      {SyslogEntry::Argument("text"), ValueKind::String, "text"},
      {SyslogEntry::Argument(std::string("more text")), ValueKind::String, "more text"},
      {SyslogEntry::Argument(), ValueKind::Other, ""},
  };
  for (Case const& c : cases)
  {
    // Labels each failure with the expected text, so the failing case can be told apart.
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.argument.Type(), SyslogKind(c.kind));
    EXPECT_EQ(c.argument.AsString(), c.text);
    // A copy must keep both the kind and the value.
    SyslogEntry::Argument const copy(c.argument);
    EXPECT_EQ(copy.Type(), c.argument.Type());
    EXPECT_EQ(copy.AsString(), c.text);
  }
  // Pins the number of each kind; these are the numbers written under <Type> in the XML form, as
  // XmlForm and SignedCharacterArgumentsRoundTripInBothArchives check.
  EXPECT_EQ(SyslogKind(ValueKind::UnsignedChar), 5);
  EXPECT_EQ(SyslogKind(ValueKind::SignedChar), 8);
  EXPECT_EQ(SyslogKind(ValueKind::Other), 66);
  EXPECT_EQ(SyslogKind(ValueKind::Short), 76);
  EXPECT_EQ(SyslogKind(ValueKind::UnsignedShort), 90);
  EXPECT_EQ(SyslogKind(ValueKind::UnsignedInt), 678);
  EXPECT_EQ(SyslogKind(ValueKind::Int), 900);
  EXPECT_EQ(SyslogKind(ValueKind::Float), 987);
  EXPECT_EQ(SyslogKind(ValueKind::UnsignedLong), 1000);
  EXPECT_EQ(SyslogKind(ValueKind::Long), 1090);
  EXPECT_EQ(SyslogKind(ValueKind::Double), 2000);
  EXPECT_EQ(SyslogKind(ValueKind::String), 3400);
}

// Checks what the constructors store: the location, the code, an advice code of 0, no formatted
// message, and the arguments in the order given, each with its own kind.
TEST(SyslogEntryTest, ConstructedFields)
{
  CodeLocation const site("Reader", 33, "Load");
  SyslogEntry const two(site, 2228304, "first text", "second");
  EXPECT_STREQ(two.Location().FileName(), "Reader");
  EXPECT_EQ(two.Location().LineNumber(), 33);
  EXPECT_EQ(two.ErrorCode(), 2228304u);
  EXPECT_EQ(two.OperatorAdviceCode(), 0u);
  EXPECT_FALSE(two.Sent());
  EXPECT_FALSE(two.UseFormattedString());
  EXPECT_FALSE(two.Message().IsValid());
  ASSERT_EQ(two.Arguments().size(), 2u);
  // 3400 is ValueKind::String; a string literal argument is held as std::string, so
  // Value().As<std::string>() reads it back.
  EXPECT_EQ(two.Arguments()[0].Type(), 3400);
  EXPECT_EQ(two.Arguments()[0].Value().As<std::string>(), "first text");
  EXPECT_EQ(two.Arguments()[1].Value().As<std::string>(), "second");

  SyslogEntry const mixed(site, 2227975, std::string("gain"), short(12));
  ASSERT_EQ(mixed.Arguments().size(), 2u);
  EXPECT_EQ(mixed.Arguments()[0].Type(), 3400);
  // 76 is ValueKind::Short, so the short keeps its own kind beside the string.
  EXPECT_EQ(mixed.Arguments()[1].Type(), 76);
  EXPECT_EQ(mixed.Arguments()[1].Value().As<short>(), 12);

  EXPECT_EQ(SyslogEntry(site, 1, "only").Arguments().size(), 1u);

  SyslogEntry const empty;
  EXPECT_STREQ(empty.Location().FileName(), "Unknown");
  EXPECT_EQ(empty.Location().LineNumber(), 0);
  EXPECT_EQ(empty.ErrorCode(), 0u);
  EXPECT_TRUE(empty.Arguments().empty());
  EXPECT_TRUE(empty.Sink());
}

// The shared "Syslog" trace buffer holds 50 entries of 512 bytes each. Binding a null pointer
// returns to the built-in sink, and each send through it traces three lines: the origin, the
// simulated send with the text form, and the closing "Sent" line.
TEST(SyslogEntryTest, BuiltInSinkTracesThreeLines)
{
  VoSystem::TraceBuffer const& buffer = SyslogInterface::SharedTrace()->Buffer();
  EXPECT_STREQ(buffer.Name(), "Syslog");
  EXPECT_EQ(buffer.NumberEntries(), 50u);
  EXPECT_EQ(buffer.BytesPerEntry(), 512u);

  SyslogInterface::BindImplementation(boost::shared_ptr<SyslogInterface>());  // built-in again
  TraceCapture const capture(buffer);
  SyslogEntry entry(CodeLocation("Origin", 42, "Report"), 2227919, "abc", 7);
  entry.Send();
  std::vector<std::string> const bodies = capture.Bodies();
  ASSERT_EQ(bodies.size(), 3u);
  EXPECT_EQ(bodies[0], "Sending SyslogEntry from Origin:42:Report.");
  EXPECT_EQ(bodies[1],
            "Simulated syslog message send: Code 2227919. Operator advice code 0. Arg0: abc. "
            "Arg1: 7.");
  EXPECT_EQ(bodies[2],
            "Sent SyslogEntry Code 2227919. Operator advice code 0. Arg0: abc. Arg1: 7.");
  EXPECT_TRUE(entry.Sent());
}

// Send on a non-const entry delivers and marks it, and later Sends do nothing. Send through a
// const reference delivers on each call while the entry is unmarked, but nothing once it is
// marked. Resend delivers in either case. Traced through: two const sends give 2, the first
// non-const send gives 3 and marks the entry, the next non-const and const sends leave 3, and
// Resend gives 4.
TEST(SyslogEntryTest, SendOnceConstSendAndResend)
{
  SyslogScopedSink const sink;
  SyslogEntry entry(VO_CODE_LOCATION, 1);
  SyslogEntry const& constant = entry;
  constant.Send();
  constant.Send();
  EXPECT_EQ(sink->delivered, 2);  // the constant form never marks
  EXPECT_FALSE(entry.Sent());
  entry.Send();
  entry.Send();
  EXPECT_EQ(sink->delivered, 3);
  EXPECT_TRUE(entry.Sent());
  constant.Send();
  EXPECT_EQ(sink->delivered, 3);
  entry.Resend();
  EXPECT_EQ(sink->delivered, 4);
  {
    // An unsent entry that goes out of scope delivers nothing.
    SyslogEntry const dropped(VO_CODE_LOCATION, 2);
  }
  EXPECT_EQ(sink->delivered, 4);  // never sent by its destructor
}

// Each entry uses the sink bound when it was constructed, so binding a new sink later does not
// redirect earlier entries. The scoped sinks are destroyed in reverse order: second rebinds first,
// then first rebinds the sink from before the test.
TEST(SyslogEntryTest, EntriesKeepTheSinkTheyWereMadeWith)
{
  SyslogScopedSink const first;
  SyslogEntry early(VO_CODE_LOCATION, 1);
  SyslogScopedSink const second;
  SyslogEntry late(VO_CODE_LOCATION, 2);
  early.Send();
  late.Send();
  EXPECT_EQ(first->delivered, 1);
  EXPECT_EQ(second->delivered, 1);
}

// The sink's exception passes out of Send, the entry stays unmarked, and only the opening trace
// line is written. Once fail is cleared, the same entry sends normally, and delivered counts just
// that one success.
TEST(SyslogEntryTest, FailingSinkLeavesTheEntryUnsent)
{
  SyslogScopedSink const sink;
  sink->fail = true;
  TraceCapture const capture(SyslogInterface::SharedTrace()->Buffer());
  SyslogEntry entry(CodeLocation("F", 1, "G"), 9);
  EXPECT_THROW(entry.Send(), std::runtime_error);
  EXPECT_FALSE(entry.Sent());
  std::vector<std::string> const bodies = capture.Bodies();
  ASSERT_EQ(bodies.size(), 1u);  // the closing line is not written
  EXPECT_EQ(bodies[0], "Sending SyslogEntry from F:1:G.");
  sink->fail = false;
  entry.Send();
  EXPECT_TRUE(entry.Sent());
  EXPECT_EQ(sink->delivered, 1);
}

// With no sink bound, eight threads call New() at the same time. All must get the same non-null
// sink, and it must be a new one, not the former one. The former sink is bound again at the end.
TEST(SyslogEntryTest, ConcurrentFirstUseMakesOneSink)
{
  boost::shared_ptr<SyslogInterface> const former = SyslogInterface::New();
  SyslogInterface::BindImplementation(boost::shared_ptr<SyslogInterface>());
  std::vector<boost::shared_ptr<SyslogInterface>> seen(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i)
  {
    threads.emplace_back([&seen, i] { seen[i] = SyslogInterface::New(); });
  }
  for (std::thread& thread : threads)
  {
    thread.join();
  }
  for (auto const& sink : seen)
  {
    EXPECT_TRUE(sink);
    EXPECT_EQ(sink.get(), seen[0].get());
  }
  EXPECT_NE(seen[0].get(), former.get());
  SyslogInterface::BindImplementation(former);
}

// Writes the entry with OArchive under the name "entry" and reads it back with IArchive; text is
// passed on so that tests can inspect the written form.
template <class OArchive, class IArchive>
SyslogEntry RoundTrip(SyslogEntry const& entry, std::string* text = nullptr)
{
  return VoTest::RoundTrip<OArchive, IArchive>(entry, text, "entry");
}

// Loads an entry under the element name "entry" from XML text that a test has edited.
SyslogEntry SyslogLoadXml(std::string const& text)
{
  return VoTest::FromXml<SyslogEntry>(text, "entry");
}

// The XML form names each field, each part of the location, the argument count and each argument's
// Type and Value, and writes the fields in declaration order. The loaded entry prints the same
// text and keeps the function name.
TEST(SyslogEntryTest, XmlForm)
{
  SyslogEntry entry(CodeLocation("Writer", 8, "Save"), 2227920, std::string("abc"), 7);
  std::string text;
  SyslogEntry const loaded =
      RoundTrip<boost::archive::xml_oarchive, VoSystem::XmlInputArchive>(entry, &text);
  // "<Type>3400</Type>" is the string argument and "<Type>900</Type>" is Int, for the argument 7.
  for (char const* element :
       {"<Location", "<FileName>Writer</FileName>", "<LineNumber>8</LineNumber>",
        "<FunctionName>Save</FunctionName>", "<ErrorCode>2227920</ErrorCode>",
        "<OperatorAdviceCode>0</OperatorAdviceCode>", "<Arguments", "<count>2</count>",
        "<item_version>0</item_version>", "<item", "<Type>3400</Type>", "<Type>900</Type>",
        "<Value", "<UseFormattedString>0</UseFormattedString>", "<FormattedString",
        "<Sent>0</Sent>"})
  {
    EXPECT_NE(text.find(element), std::string::npos) << element;
  }
  // The fields come in declaration order.
  EXPECT_LT(text.find("<Location"), text.find("<ErrorCode>"));
  EXPECT_LT(text.find("<Arguments"), text.find("<UseFormattedString>"));
  EXPECT_LT(text.find("<FormattedString"), text.find("<Sent>"));
  EXPECT_EQ(loaded.ToString(), entry.ToString());
  EXPECT_STREQ(loaded.Location().FunctionName(), "Save");
}

// The binary form keeps the formatted-message flag and the sent mark. A loaded entry that was sent
// is marked, so neither form of Send delivers it again, while Resend still reaches the counting
// sink.
TEST(SyslogEntryTest, BinaryFormAndSentMark)
{
  SyslogEntry entry(CodeLocation("Writer", 8, "Save"), 2227938,
                    VoSystem::FormattedString("ready message"));
  SyslogScopedSink const sink;
  // This entry is made after the scoped sink is bound, so its send reaches the counter; entry
  // above is only archived, never sent.
  SyslogEntry sent(VO_CODE_LOCATION, 77, 1.5f);
  sent.Send();
  EXPECT_EQ(sink->delivered, 1);

  SyslogEntry const loadedMessage =
      RoundTrip<boost::archive::binary_oarchive, VoSystem::BinaryInputArchive>(entry);
  EXPECT_TRUE(loadedMessage.UseFormattedString());
  EXPECT_EQ(loadedMessage.ToString(),
            "Code 2227938. Operator advice code 0. Message ready message");

  SyslogEntry loadedSent =
      RoundTrip<boost::archive::binary_oarchive, VoSystem::BinaryInputArchive>(sent);
  EXPECT_TRUE(loadedSent.Sent());
  EXPECT_EQ(loadedSent.ToString(), "Code 77. Operator advice code 0. Arg0: 1.5");
  loadedSent.Send();
  static_cast<SyslogEntry const&>(loadedSent).Send();
  EXPECT_EQ(sink->delivered, 1);  // a loaded sent entry is not sent again
  loadedSent.Resend();
  EXPECT_EQ(sink->delivered, 2);
}

// A negative signed char prints as that raw byte and must survive both archives; the XML form
// stores kind 8 (SignedChar), and the value reads back as -66.
TEST(SyslogEntryTest, SignedCharacterArgumentsRoundTripInBothArchives)
{
  SyslogEntry const entry(CodeLocation("Writer", 9, "Save"), 11, static_cast<signed char>(-66),
                          static_cast<signed char>('q'));
  // std::string(1, char(-66)) builds the one-byte text expected for Arg0.
  std::string const text =
      "Code 11. Operator advice code 0. Arg0: " + std::string(1, static_cast<char>(-66)) +
      ". Arg1: q";
  EXPECT_EQ(entry.ToString(), text);
  std::string xml;
  SyslogEntry const fromXml =
      RoundTrip<boost::archive::xml_oarchive, VoSystem::XmlInputArchive>(entry, &xml);
  EXPECT_NE(xml.find("<Type>8</Type>"), std::string::npos) << xml;
  EXPECT_EQ(fromXml.ToString(), text);
  EXPECT_EQ(fromXml.Arguments()[0].Value().As<signed char>(), -66);
  SyslogEntry const fromBinary =
      RoundTrip<boost::archive::binary_oarchive, VoSystem::BinaryInputArchive>(entry);
  EXPECT_EQ(fromBinary.ToString(), text);
}

// The XML text is edited so that an Int argument (900) is labelled Double (2000); loading still
// succeeds, but ToString throws AnyException.
TEST(SyslogEntryTest, ArchiveWithMismatchedKindFailsToPrint)
{
  std::string text;
  RoundTrip<boost::archive::xml_oarchive, VoSystem::XmlInputArchive>(
      SyslogEntry(VO_CODE_LOCATION, 3, 7), &text);
  std::string::size_type const at = text.find("<Type>900</Type>");
  ASSERT_NE(at, std::string::npos);
  // 16 is the length of "<Type>900</Type>", and the 17 below is the length of "<Type>2000</Type>".
  text.replace(at, 16, "<Type>2000</Type>");
  SyslogEntry const loaded = SyslogLoadXml(text);
  EXPECT_THROW(loaded.ToString(), VoSystem::AnyException);
  // An unknown kind prints as empty text instead.
  text.replace(text.find("<Type>2000</Type>"), 17, "<Type>12345</Type>");
  // A kind number outside the pinned ones prints as empty text instead of throwing.
  EXPECT_EQ(SyslogLoadXml(text).ToString(), "Code 3. Operator advice code 0. Arg0: ");
}

}  // namespace
