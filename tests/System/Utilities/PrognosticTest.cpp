// Prognostic records: construction, stamps, text form, sizes and sending.

#include <stdexcept>
#include <string>
#include <vector>

#include <boost/date_time/gregorian/gregorian_types.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>
#include <gtest/gtest.h>

#include "System/Utilities/Prognostic.h"
#include "support/TraceCapture.h"

namespace
{

using boost::posix_time::ptime;
using VoSystem::Prognostic;
using VoSystem::PrognosticInterface;
using VoTest::TraceCapture;
using Type = VoSystem::Prognostic::PrognosticType;

// Test sink that counts deliveries and keeps each record's tag and type; with fail set it throws
// before touching the counters, so a failed delivery leaves no trace in them.
class CountingSink : public PrognosticInterface
{
public:
  int delivered = 0;
  bool fail = false;
  std::vector<std::string> tags;
  std::vector<Type> types;

protected:
  void DoSend(Prognostic const& record) override
  {
    if (fail)
    {
      throw std::runtime_error("sink failed");
    }
    ++delivered;
    tags.push_back(record.Tag());
    types.push_back(record.Type());
  }
};

// Binds a fresh CountingSink for its scope and, on destruction, binds back what New() returned.
// former_ is filled in the initializer list, before the body binds the new sink.
class ScopedSink
{
public:
  ScopedSink() : former_(PrognosticInterface::New()), sink_(new CountingSink)
  {
    PrognosticInterface::BindImplementation(sink_);
  }
  ~ScopedSink() { PrognosticInterface::BindImplementation(former_); }
  // Lets tests read and set the sink's fields through the guard.
  CountingSink* operator->() const { return sink_.get(); }

private:
  boost::shared_ptr<PrognosticInterface> former_;
  boost::shared_ptr<CountingSink> sink_;
};

// Value a stamp keeps when it was not taken.
ptime const Epoch(boost::gregorian::date(1970, 1, 1));

// Whether the stamp was taken between `since` and now.
bool IsNow(ptime const& t, ptime const& since)
{
  // True when t lies between since and the moment of this call, both ends included.
  return since <= t && t <= boost::posix_time::microsec_clock::universal_time();
}

TEST(PrognosticTest, TextForm)
{
  // Two text values are joined with a comma; the stamp flags add nothing to the text.
  EXPECT_EQ(Prognostic(Prognostic::ReconID(), "N", "string", "a", "b", true, false).ToString(),
            "ID: reconID Name: N Unit: string Value: a,b");
  // A default record prints each label with empty content.
  EXPECT_EQ(Prognostic().ToString(), "ID:  Name:  Unit:  Value: ");
  EXPECT_EQ(Prognostic("id", "Count", "n", 12, false, false).ToString(),
            "ID: id Name: Count Unit: n Value: 12");
  EXPECT_EQ(Prognostic::ReconID(), "reconID");
  EXPECT_EQ(Prognostic::PrescanID(), "prescnID");
}

TEST(PrognosticTest, ConstructedFieldsAndStamps)
{
  ptime const since = boost::posix_time::microsec_clock::universal_time();
  Prognostic const note(Prognostic::ReconID(), "ReconNote", "string", std::string("options"), true,
                        false);
  // The fifth argument asks for the first stamp and the sixth for the second; a stamp not asked
  // for stays at Epoch.
  EXPECT_TRUE(IsNow(note.FirstTime(), since));
  EXPECT_EQ(note.SecondTime(), Epoch);
  EXPECT_EQ(note.Type(), Type::Default);
  EXPECT_EQ(static_cast<int>(note.Type()), 2336);
  EXPECT_EQ(static_cast<int>(Type::ScanInfo), 9219);
  EXPECT_TRUE(note.Tag().empty());
  EXPECT_FALSE(note.Sent());
  ASSERT_EQ(note.Values().size(), 1u);
  EXPECT_EQ(note.Values()[0].As<std::string>(), "options");
  EXPECT_TRUE(note.Sink());

  Prognostic const neither("i", "n", "u", "v", false, false);
  EXPECT_EQ(neither.FirstTime(), Epoch);
  EXPECT_EQ(neither.SecondTime(), Epoch);
  EXPECT_EQ(neither.Values()[0].As<std::string>(), "v");  // text is held as std::string

  Prognostic const both("i", "n", "u", "v", true, true);
  EXPECT_TRUE(IsNow(both.FirstTime(), since));
  EXPECT_TRUE(IsNow(both.SecondTime(), since));

  // The default constructor takes both stamps and holds no values.
  Prognostic const plain;
  EXPECT_TRUE(IsNow(plain.FirstTime(), since));
  EXPECT_TRUE(IsNow(plain.SecondTime(), since));
  EXPECT_TRUE(plain.Values().empty());
}

TEST(PrognosticTest, DataSize)
{
  struct Case
  {
    char const* label;
    Prognostic record;
    std::uint64_t size;
  };
  // Expected size per value type: text counts its characters, so "ab" and "cdef" give 2 + 4 = 6, a
  // char gives 1 and a record without values 0.
  Case const cases[] = {
      {"text", Prognostic("i", "n", "u", std::string("abc"), false, false), 3},
      {"two texts", Prognostic("i", "n", "u", "ab", "cdef", false, false), 6},
      {"int", Prognostic("i", "n", "u", 7, false, false), 4},
      {"long", Prognostic("i", "n", "u", 7L, false, false), 4},
      {"short", Prognostic("i", "n", "u", short(7), false, false), 4},
      {"unsigned int", Prognostic("i", "n", "u", 7u, false, false), 4},
      {"unsigned long", Prognostic("i", "n", "u", 7UL, false, false), 4},
      {"float", Prognostic("i", "n", "u", 7.0f, false, false), 4},
      {"double", Prognostic("i", "n", "u", 7.0, false, false), 0},
      {"char", Prognostic("i", "n", "u", 'x', false, false), 1},
      {"none", Prognostic(), 0},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(c.record.DataSize(), c.size);
  }
}

TEST(PrognosticTest, SecondsFromEpoch)
{
  struct Case
  {
    ptime time;
    int seconds;
    int nanoseconds;
  };
  // Each time splits into whole seconds and nanoseconds, both carrying the sign: 1.5 s before the
  // epoch gives -1 and -500000000. not_a_date_time and pos_infin give 0 and 0.
  Case const cases[] = {
      {Epoch + boost::posix_time::milliseconds(1500), 1, 500000000},
      {Epoch, 0, 0},
      {Epoch - boost::posix_time::milliseconds(1500), -1, -500000000},
      {ptime(boost::gregorian::date(2020, 1, 1)), 1577836800, 0},
      {ptime(boost::posix_time::not_a_date_time), 0, 0},
      {ptime(boost::posix_time::pos_infin), 0, 0},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(boost::posix_time::to_simple_string(c.time));
    // Both start at 99 so the checks show that the call writes both outputs in every case.
    int seconds = 99;
    int nanoseconds = 99;
    Prognostic::SecondsFromEpoch(seconds, nanoseconds, c.time);
    EXPECT_EQ(seconds, c.seconds);
    EXPECT_EQ(nanoseconds, c.nanoseconds);
  }
}

TEST(PrognosticTest, BuiltInSinkTracesTwoLines)
{
  // The built-in sink writes to a shared trace buffer of 50 entries of 512 bytes each.
  VoSystem::TraceBuffer const& buffer = PrognosticInterface::SharedTrace()->Buffer();
  EXPECT_STREQ(buffer.Name(), "PrognosticLog");
  EXPECT_EQ(buffer.NumberEntries(), 50u);
  EXPECT_EQ(buffer.BytesPerEntry(), 512u);

  // With an empty pointer bound there is no custom sink, so the send goes to the built-in one,
  // which writes two entries: the record's text after "Sent Prognostic entry : " and again after
  // "Simulated Prognostic entry sent :  ".
  PrognosticInterface::BindImplementation(boost::shared_ptr<PrognosticInterface>());
  TraceCapture const capture(buffer);
  Prognostic record(Prognostic::ReconID(), "N", "string", "a", "b", true, false);
  record.Send(Type::ScanInfo);
  std::vector<std::string> const bodies = capture.Bodies();
  ASSERT_EQ(bodies.size(), 2u);
  EXPECT_EQ(bodies[0], "Sent Prognostic entry : ID: reconID Name: N Unit: string Value: a,b");
  EXPECT_EQ(bodies[1],
            "Simulated Prognostic entry sent :  ID: reconID Name: N Unit: string Value: a,b");
}

TEST(PrognosticTest, TypedSendsSendOnce)
{
  ScopedSink const sink;
  Prognostic record("i", "n", "u", "v", true, false);
  // A typed send delivers once and marks the record sent; a second typed send of a sent record
  // delivers nothing.
  record.Send(Type::ScanInfo);
  EXPECT_EQ(sink->delivered, 1);
  EXPECT_EQ(sink->types.back(), Type::ScanInfo);
  EXPECT_TRUE(sink->tags.back().empty());
  EXPECT_TRUE(record.Sent());
  record.Send(Type::ScanInfo);
  EXPECT_EQ(sink->delivered, 1);

  // Type and tag change even on a record that was sent.
  record.Send("Echo", 3, Type::Default);
  EXPECT_EQ(sink->delivered, 1);
  // The tagged send joins tag and number with an underscore.
  EXPECT_EQ(record.Tag(), "Echo_3");
  EXPECT_EQ(record.Type(), Type::Default);
  record.Send(Type::ScanInfo);
  // A typed send without a tag clears the tag again.
  EXPECT_TRUE(record.Tag().empty());

  static_cast<Prognostic const&>(record).Send();
  EXPECT_EQ(sink->delivered, 1);  // sent already
  // Resend delivers even though the record is marked sent.
  record.Resend();
  EXPECT_EQ(sink->delivered, 2);

  Prognostic tagged("i", "n", "u", "v", true, false);
  tagged.Send("Slice", 12, Type::ScanInfo);
  EXPECT_EQ(sink->tags.back(), "Slice_12");
  EXPECT_EQ(sink->types.back(), Type::ScanInfo);
}

TEST(PrognosticTest, ConstSendSendsEveryTimeUntilATypedSend)
{
  ScopedSink const sink;
  Prognostic record("i", "n", "u", "v", true, false);
  Prognostic const& constant = record;
  // The const Send delivers every time but does not mark the record sent; after a typed send marks
  // it, the const Send delivers nothing more.
  constant.Send();
  constant.Send();
  EXPECT_EQ(sink->delivered, 2);
  EXPECT_FALSE(record.Sent());
  record.Send(Type::Default);
  constant.Send();
  EXPECT_EQ(sink->delivered, 3);
  {
    // Destroying an unsent record sends nothing.
    Prognostic const dropped("i", "n", "u", "v", true, false);
  }
  EXPECT_EQ(sink->delivered, 3);
}

TEST(PrognosticTest, RecordsKeepTheirSinkAndFailuresLeaveThemUnsent)
{
  // early is made while first is bound and late while second is; each goes to the sink bound when
  // it was made, so early reaches first although second is bound at send time.
  ScopedSink const first;
  Prognostic early("i", "n", "u", "v", true, false);
  ScopedSink const second;
  second->fail = true;
  Prognostic late("i", "n", "u", "v", true, false);
  early.Send(Type::Default);
  EXPECT_EQ(first->delivered, 1);
  // The sink's exception passes out of Send; the record stays unsent but keeps the new type, so a
  // later send tries again.
  EXPECT_THROW(late.Send(Type::ScanInfo), std::runtime_error);
  EXPECT_FALSE(late.Sent());
  EXPECT_EQ(late.Type(), Type::ScanInfo);
  second->fail = false;
  late.Send(Type::ScanInfo);
  EXPECT_TRUE(late.Sent());
  EXPECT_EQ(second->delivered, 1);
}

}  // namespace
