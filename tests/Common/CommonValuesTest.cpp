// Prescan hardware values, acquisition and realtime updates, and the download-data base.
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "System/Serialization/BinaryInputArchive.h"
#include <boost/archive/binary_oarchive.hpp>
#include "System/Serialization/XmlInputArchive.h"
#include <boost/archive/xml_oarchive.hpp>
#include <boost/make_shared.hpp>
#include <boost/serialization/shared_ptr.hpp>
#include <gtest/gtest.h>

#include "Common/AcquisitionUpdate.h"
#include "Common/DownloadData.h"
#include "Common/PrepData.h"
#include "Common/PrescanHardwareValues.h"
#include "Common/Scan.h"
#include "Control/RealtimeUpdate.h"
#include "System/Utilities/FieldMap.h"
#include "support/ExceptionKinds.h"
#include "support/TextChecks.h"

namespace
{

using VoRecon::PrescanHardwareValues;
typedef PrescanHardwareValues::ExciterTypes Exciter;

// Writes the value as one XML document under the name object.
template <class T>
std::string XmlOf(T const& value)
{
  std::ostringstream stream;
  {
    // The archive lives in an inner scope because its destructor writes the closing tags; the
    // string is taken only after that.
    boost::archive::xml_oarchive archive(stream);
    archive << boost::serialization::make_nvp("object", value);
  }
  return stream.str();
}

using VoTest::ExpectInOrder;

// Every field, so that a comparison shows which one differs: DeltaTGs, Exciter, TA, R1, R2,
// CF, DualTransmitQChannelOffset, DualTransmitEnabled, SetupHW, SetCenterFrequency, SetTA.
using PrescanFields =
    std::tuple<std::vector<int>, int, int, int, int, unsigned, int, bool, bool, bool, bool>;

// The exciter is cast to int so that the tuple compares and prints as plain numbers.
PrescanFields Fields(PrescanHardwareValues const& v)
{
  return PrescanFields(v.DeltaTGs, static_cast<int>(v.Exciter), v.TA, v.R1, v.R2, v.CF,
                       v.DualTransmitQChannelOffset, v.DualTransmitEnabled, v.SetupHW,
                       v.SetCenterFrequency, v.SetTA);
}

// Which settings are to be applied follows from the constructor used; the long constructors
// take the dual-transmit flag before the offset, while the fields keep the offset first. Every
// argument differs from the others, so that an exchanged pair shows.
TEST(PrescanHardwareValuesTest, ConstructorsDeriveTheApplyFlags)
{
  struct Case
  {
    char const* name;
    PrescanHardwareValues value;
    PrescanFields expected;
  };
  // The exciter appears as the integer Fields casts it to. Per the expectations, the
  // three-argument form turns on SetupHW alone and the seven-argument forms turn on all three
  // apply flags. A CF of 4000000000 lies beyond int range, so the unsigned field is checked.
  Case const cases[] = {
      {"default: nothing to apply",
       PrescanHardwareValues(),
       {{}, 76, 0, 0, 0, 0u, 0, false, false, false, false}},
      {"receive gains only: the hardware set-up alone",
       PrescanHardwareValues(Exciter::BroadBandExciter, 11, 12),
       {{}, 90, 0, 11, 12, 0u, 0, false, true, false, false}},
      {"everything but the deltas, dual transmit on",
       PrescanHardwareValues(Exciter::StandardExciter, 1, 2, 3, 4000000000u, true, -5),
       {{}, 76, 1, 2, 3, 4000000000u, -5, true, true, true, true}},
      {"everything but the deltas, dual transmit off",
       PrescanHardwareValues(Exciter::BroadBandExciter, 1, 2, 3, 4u, false, 7),
       {{}, 90, 1, 2, 3, 4u, 7, false, true, true, true}},
      {"with the deltas",
       PrescanHardwareValues(Exciter::StandardExciter, -1, 2, 3, 4u, true, 9, {6, -7, 8}),
       {{6, -7, 8}, 76, -1, 2, 3, 4u, 9, true, true, true, true}},
  };
  for (Case const& c : cases)
  {
    // SCOPED_TRACE names the case in any failure of this iteration.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Fields(c.value), c.expected);
  }
}

// A copy owns its deltas: changing them leaves the original alone.
TEST(PrescanHardwareValuesTest, CopiesOwnTheirDeltas)
{
  PrescanHardwareValues const original(Exciter::StandardExciter, 1, 2, 3, 4u, true, 5, {6, 7});
  PrescanHardwareValues copy(original);
  PrescanHardwareValues assigned;
  assigned = original;
  EXPECT_EQ(Fields(copy), Fields(original));
  EXPECT_EQ(Fields(assigned), Fields(original));
  // Both a copy-constructed and an assigned object are changed, so neither the copy constructor
  // nor assignment may share the deltas.
  copy.DeltaTGs[0] = 60;
  assigned.DeltaTGs.push_back(8);
  EXPECT_EQ((std::vector<int>{6, 7}), original.DeltaTGs);
}

// Equality weighs every field, so that a round trip that loses any one of them is seen.
TEST(PrescanHardwareValuesTest, EqualityWeighsEveryField)
{
  PrescanHardwareValues const base(Exciter::StandardExciter, 1, 2, 3, 4u, true, 5, {6, 7});
  EXPECT_TRUE(base == PrescanHardwareValues(base));

  // Copies of the base, each with one field changed.
  std::vector<std::pair<std::string, PrescanHardwareValues>> changed;
  // The returned reference is valid only until the next emplace_back, since the vector may
  // reallocate; each line below finishes its change before calling again.
  auto change = [&](char const* field) -> PrescanHardwareValues&
  {
    changed.emplace_back(field, base);
    return changed.back().second;
  };
  change("DeltaTGs").DeltaTGs.pop_back();
  change("Exciter").Exciter = Exciter::BroadBandExciter;
  change("TA").TA += 1;
  change("R1").R1 += 1;
  change("R2").R2 += 1;
  change("CF").CF += 1;
  change("DualTransmitQChannelOffset").DualTransmitQChannelOffset += 1;
  change("DualTransmitEnabled").DualTransmitEnabled = false;
  change("SetupHW").SetupHW = false;
  change("SetCenterFrequency").SetCenterFrequency = false;
  change("SetTA").SetTA = false;
  for (auto const& c : changed)
  {
    SCOPED_TRACE(c.first);
    // Comparing in both directions catches an equality that is not symmetric.
    EXPECT_FALSE(c.second == base);
    EXPECT_FALSE(base == c.second);
  }
}

TEST(PrescanHardwareValuesTest, ArchiveFormAndRoundTrip)
{
  // A default object gives the fields in this order, with the exciter written as an integer.
  ExpectInOrder(XmlOf(PrescanHardwareValues()),
                {"<DeltaTGs", "<Exciter>76</Exciter>", "<TA>0</TA>", "<R1>", "<R2>", "<CF>",
                 "<DualTransmitQChannelOffset>", "<DualTransmitEnabled>0", "<SetupHW>0",
                 "<SetCenterFrequency>0", "<SetTA>0"});

  PrescanHardwareValues const saved(Exciter::BroadBandExciter, -1, 2, 3, 4000000000u, true, 9,
                                    {1, -2, 3});
  // The writer is closed by its scope before the reader is made, so the stream holds the whole
  // archive before reading starts.
  std::stringstream stream(std::ios::in | std::ios::out | std::ios::binary);
  {
    boost::archive::binary_oarchive out(stream);
    out << saved;
  }
  PrescanHardwareValues loaded;
  // The system's binary input archive reads what Boost's binary output archive wrote.
  VoSystem::BinaryInputArchive in(stream);
  in >> loaded;
  EXPECT_TRUE(loaded == saved);
}

TEST(AcquisitionUpdateTest, RealtimeUpdateThroughItsBase)
{
  EXPECT_EQ(0u, VoRecon::Control::RealtimeUpdate().SnapshotID());
  // The update is held through the base pointer, so the document carries the derived class's
  // export name, then its base part, then the snapshot ID. Loading through the same base pointer
  // rebuilds a RealtimeUpdate, which the As call below reads.
  boost::shared_ptr<VoRecon::AcquisitionUpdate> const saved =
      boost::make_shared<VoRecon::Control::RealtimeUpdate>(42);
  std::string const text = XmlOf(saved);
  ExpectInOrder(text, {"VoRecon::Control::RealtimeUpdate", "<Base", "<SnapshotID>42</SnapshotID>"});

  std::istringstream stream(text);
  VoSystem::XmlInputArchive archive(stream);
  boost::shared_ptr<VoRecon::AcquisitionUpdate> loaded;
  archive >> boost::serialization::make_nvp("object", loaded);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(42u, loaded->As<VoRecon::Control::RealtimeUpdate>().SnapshotID());
}

// Keys by name in a sorted std::map, so two maps compare by content regardless of the order their
// entries come in.
std::map<std::string, std::string> ByName(VoRecon::AcquisitionUpdateMap const& map)
{
  std::map<std::string, std::string> byName;
  for (auto const& entry : map.Entries())
  {
    byName[entry.first.Name()] = entry.second;
  }
  return byName;
}

TEST(AcquisitionUpdateTest, MapAddKeepsPresentEntries)
{
  VoRecon::AcquisitionUpdateMap target;
  target.Entries()[VoSystem::StringHashKey("a")] = "z";
  VoRecon::AcquisitionUpdateMap other;
  other.Entries()[VoSystem::StringHashKey("a")] = "x";
  other.Entries()[VoSystem::StringHashKey("b")] = "y";
  // Add keeps a value the target already has: a stays z rather than taking x, b is added, and the
  // source keeps both its entries.
  target.Add(other);
  EXPECT_EQ("z", target.Entries()[VoSystem::StringHashKey("a")]);
  EXPECT_EQ("y", target.Entries()[VoSystem::StringHashKey("b")]);
  EXPECT_EQ(2u, other.Entries().size());

  VoRecon::AcquisitionUpdateMap empty;
  // Adding into an empty map copies every entry; adding an empty map changes nothing.
  empty.Add(other);
  EXPECT_EQ(ByName(other), ByName(empty));
  target.Add(VoRecon::AcquisitionUpdateMap());
  EXPECT_EQ(2u, target.Entries().size());

  // The merged map then round-trips through XML with its names and values intact.
  std::string const text = XmlOf(target);
  std::istringstream stream(text);
  VoSystem::XmlInputArchive archive(stream);
  VoRecon::AcquisitionUpdateMap loaded;
  archive >> boost::serialization::make_nvp("object", loaded);
  EXPECT_EQ(ByName(target), ByName(loaded));
}

// Overrides only CreateScan, so every other answer in the test below comes from the base class.
class MinimalDownloadData : public VoRecon::DownloadData
{
public:
  boost::shared_ptr<VoRecon::Scan> CreateScan(
      boost::shared_ptr<VoRecon::PrepData const> const&) const override
  {
    return boost::make_shared<VoRecon::Scan>();
  }
};

TEST(DownloadDataTest, BaseAnswersNeutralDefaults)
{
  MinimalDownloadData data;
  EXPECT_EQ("", data.ScanType());
  EXPECT_EQ("", data.StudyUID());
  EXPECT_EQ(0, data.ExamNumber());
  EXPECT_EQ(0, data.SeriesNumber());
  EXPECT_EQ(0, data.SequenceNumber());
  EXPECT_EQ(0u, data.ChannelCount());
  EXPECT_EQ("C-unknown", data.Coil());
  EXPECT_EQ("Unknown", data.SeriesDescription());
  EXPECT_FALSE(data.EnableScanArchive());
  EXPECT_FALSE(data.SupportsRawDataServer());
  EXPECT_TRUE(data.StructMap());
  EXPECT_TRUE(data.ScanDonePacketExpected());
  VoRecon::ChannelTranslationTable table;
  table[0].ClinicalName = "coil";
  // The base ignores the table it is given: Configs stays empty afterwards, just as overriding the
  // entry points leaves them as the single scan entry.
  data.CTT(table);
  EXPECT_TRUE(data.CTT().Configs().empty());
  data.OverrideEntryPoints({"a", "b"});
  EXPECT_EQ(std::vector<std::string>{"scan"}, data.EntryPoints());
}

TEST(DownloadDataTest, DataSampleSize)
{
  // The two named sample types map to 4 and 8; 0 and 3 fall outside them and must throw with the
  // offending number in the message.
  EXPECT_EQ(4u, VoRecon::DataSampleSize(VoRecon::DataSampleType::Sample16));
  EXPECT_EQ(8u, VoRecon::DataSampleSize(VoRecon::DataSampleType::Sample32));
  for (int value : {0, 3})
  {
    try
    {
      VoRecon::DataSampleSize(static_cast<VoRecon::DataSampleType>(value));
      FAIL() << value;
    }
    catch (VoTest::ReconException const& error)
    {
      EXPECT_NE(std::string::npos,
                std::string(error.what())
                    .find("Unknown acquisition sample type: " + std::to_string(value)));
    }
  }
}

}  // namespace
