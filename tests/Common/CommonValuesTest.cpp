// Prescan hardware values, acquisition and realtime updates, and the download-data base.
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <boost/archive/binary_iarchive.hpp>
#include <boost/archive/binary_oarchive.hpp>
#include <boost/archive/xml_iarchive.hpp>
#include <boost/archive/xml_oarchive.hpp>
#include <boost/make_shared.hpp>
#include <boost/serialization/shared_ptr.hpp>
#include <gtest/gtest.h>

#include "Common/AcquisitionUpdate.h"
#include "Common/DownloadData.h"
#include "Common/PrepData.h"
#include "Common/PrescanHardwareValues.h"
#include "Common/ReconException.h"
#include "Common/Scan.h"
#include "Control/RealtimeUpdate.h"
#include "System/Utilities/FieldMap.h"

namespace
{

using VoRecon::PrescanHardwareValues;
typedef PrescanHardwareValues::ExciterTypes Exciter;

template <class T>
std::string XmlOf(T const& value)
{
  std::ostringstream stream;
  {
    boost::archive::xml_oarchive archive(stream);
    archive << boost::serialization::make_nvp("object", value);
  }
  return stream.str();
}

void ExpectInOrder(std::string const& text, std::vector<std::string> const& parts)
{
  std::size_t at = 0;
  for (std::string const& part : parts)
  {
    std::size_t const found = text.find(part, at);
    ASSERT_NE(std::string::npos, found) << part << "\n" << text;
    at = found + part.size();
  }
}

TEST(PrescanHardwareValuesTest, Constructors)
{
  PrescanHardwareValues const none;
  EXPECT_EQ(Exciter::StandardExciter, none.Exciter);
  EXPECT_TRUE(none.DeltaTGs.empty());
  EXPECT_FALSE(none.SetupHW || none.SetCenterFrequency || none.SetTA || none.DualTransmitEnabled);

  PrescanHardwareValues const gains(Exciter::BroadBandExciter, 11, 12);
  EXPECT_EQ(11, gains.R1);
  EXPECT_EQ(12, gains.R2);
  EXPECT_EQ(0, gains.TA);
  EXPECT_EQ(0u, gains.CF);
  EXPECT_TRUE(gains.SetupHW);
  EXPECT_FALSE(gains.SetCenterFrequency || gains.SetTA);

  PrescanHardwareValues const full(Exciter::StandardExciter, 1, 2, 3, 4u, true, -5, {6, 7});
  EXPECT_EQ(1, full.TA);
  EXPECT_EQ(4u, full.CF);
  EXPECT_TRUE(full.DualTransmitEnabled);
  EXPECT_EQ(-5, full.DualTransmitQChannelOffset);
  EXPECT_EQ((std::vector<int>{6, 7}), full.DeltaTGs);
  EXPECT_TRUE(full.SetupHW && full.SetCenterFrequency && full.SetTA);
  PrescanHardwareValues const noDeltas(Exciter::StandardExciter, 1, 2, 3, 4u, false, 0);
  EXPECT_TRUE(noDeltas.SetupHW && noDeltas.SetCenterFrequency && noDeltas.SetTA);
}

TEST(PrescanHardwareValuesTest, ArchiveFormAndRoundTrip)
{
  ExpectInOrder(XmlOf(PrescanHardwareValues()),
                {"<DeltaTGs", "<Exciter>76</Exciter>", "<TA>0</TA>", "<R1>", "<R2>", "<CF>",
                 "<DualTransmitQChannelOffset>", "<DualTransmitEnabled>0", "<SetupHW>0",
                 "<SetCenterFrequency>0", "<SetTA>0"});

  PrescanHardwareValues const saved(Exciter::BroadBandExciter, -1, 2, 3, 4000000000u, true, 9,
                                    {1, -2, 3});
  std::stringstream stream(std::ios::in | std::ios::out | std::ios::binary);
  {
    boost::archive::binary_oarchive out(stream);
    out << saved;
  }
  PrescanHardwareValues loaded;
  boost::archive::binary_iarchive in(stream);
  in >> loaded;
  EXPECT_TRUE(loaded == saved);
}

TEST(AcquisitionUpdateTest, RealtimeUpdateThroughItsBase)
{
  EXPECT_EQ(0u, VoRecon::Control::RealtimeUpdate().SnapshotID());
  boost::shared_ptr<VoRecon::AcquisitionUpdate> const saved =
      boost::make_shared<VoRecon::Control::RealtimeUpdate>(42);
  std::string const text = XmlOf(saved);
  ExpectInOrder(text, {"VoRecon::Control::RealtimeUpdate", "<Base", "<SnapshotID>42</SnapshotID>"});

  std::istringstream stream(text);
  boost::archive::xml_iarchive archive(stream);
  boost::shared_ptr<VoRecon::AcquisitionUpdate> loaded;
  archive >> boost::serialization::make_nvp("object", loaded);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(42u, loaded->As<VoRecon::Control::RealtimeUpdate>().SnapshotID());
}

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
  target.Add(other);
  EXPECT_EQ("z", target.Entries()[VoSystem::StringHashKey("a")]);
  EXPECT_EQ("y", target.Entries()[VoSystem::StringHashKey("b")]);
  EXPECT_EQ(2u, other.Entries().size());

  VoRecon::AcquisitionUpdateMap empty;
  empty.Add(other);
  EXPECT_EQ(ByName(other), ByName(empty));
  target.Add(VoRecon::AcquisitionUpdateMap());
  EXPECT_EQ(2u, target.Entries().size());

  std::string const text = XmlOf(target);
  std::istringstream stream(text);
  boost::archive::xml_iarchive archive(stream);
  VoRecon::AcquisitionUpdateMap loaded;
  archive >> boost::serialization::make_nvp("object", loaded);
  EXPECT_EQ(ByName(target), ByName(loaded));
}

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
  data.CTT(table);
  EXPECT_TRUE(data.CTT().Configs().empty());
  data.OverrideEntryPoints({"a", "b"});
  EXPECT_EQ(std::vector<std::string>{"scan"}, data.EntryPoints());
}

TEST(DownloadDataTest, DataSampleSize)
{
  EXPECT_EQ(4u, VoRecon::DataSampleSize(VoRecon::DataSampleType::Sample16));
  EXPECT_EQ(8u, VoRecon::DataSampleSize(VoRecon::DataSampleType::Sample32));
  for (int value : {0, 3})
  {
    try
    {
      VoRecon::DataSampleSize(static_cast<VoRecon::DataSampleType>(value));
      FAIL() << value;
    }
    catch (VoSystem::CommonExceptionBaseT<VoRecon::ReconExceptionInfo> const& error)
    {
      EXPECT_NE(std::string::npos,
                std::string(error.what())
                    .find("Unknown acquisition sample type: " + std::to_string(value)));
    }
  }
}

}  // namespace
