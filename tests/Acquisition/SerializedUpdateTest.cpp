// Serialized acquisition updates over element bytes: the text in the payload, its capacity,
// the dump and the update map.
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <boost/archive/xml_oarchive.hpp>
#include <boost/serialization/nvp.hpp>

#include "Acquisition/AcquisitionStreams.h"
#include "Acquisition/Core/AcquisitionException.h"
#include "Acquisition/Core/MemoryStore.h"
#include "Acquisition/SerializedUpdate.h"
#include "Common/AcquisitionUpdate.h"
#include "System/Utilities/StringHashKey.h"

namespace
{

using VoRecon::AcquisitionUpdateMap;
using VoRecon::Acquisition::AcquisitionException;
using VoRecon::Acquisition::SerializedUpdate;

// An update element of the payload size, its bytes filled with 'x'.
struct UpdateStore
{
  // Each payload byte starts as 'x', so bytes that Save does not write show up in Load. The
  // element is 8 bytes longer than the payload.
  explicit UpdateStore(std::uint32_t payload)
      : store(std::vector<unsigned char>(payload + 8, 'x')),
        update(store.NewElement(0, payload + 8))
  {
  }
  VoTest::MemoryStore store;
  SerializedUpdate update;
};

// Writes the map as an XML archive item named Update. The inner scope ends the archive, which
// writes its closing tags, before the text is taken.
std::string UpdateText(AcquisitionUpdateMap const& map)
{
  std::ostringstream text;
  {
    boost::archive::xml_oarchive archive(text);
    archive << boost::serialization::make_nvp("Update", map);
  }
  return text.str();
}

TEST(SerializedUpdate, TextsUpToTheCapacityAreStoredAndLoadedWithThePayload)
{
  // The size needed is the text's length with no terminator, so an empty text needs 0.
  EXPECT_EQ(0u, SerializedUpdate::RequiredSize(""));
  EXPECT_EQ(120u, SerializedUpdate::RequiredSize(std::string(120, 'a')));

  UpdateStore exact(10);
  // A text of exactly the payload size fits.
  exact.update.Save("0123456789");
  UpdateStore longer(10);
  // One byte more than the payload is refused.
  EXPECT_EQ("Acquisition Error:  Buffer size 11 is larger than the storage size 10.",
            VoTest::MessageOf<AcquisitionException>([&] { longer.update.Save("0123456789A"); }));
  std::string loaded;
  // Load returns the whole payload, here still all 'x' because the refused Save wrote nothing.
  longer.update.Load(loaded);
  EXPECT_EQ(std::string(10, 'x'), loaded);

  UpdateStore wide(20);
  wide.update.Save("0123456789");
  wide.update.Load(loaded);
  // Save writes only the text's bytes, so the rest of the payload keeps its fill.
  EXPECT_EQ("0123456789" + std::string(10, 'x'), loaded);
}

TEST(SerializedUpdate, TheDumpStopsAtTheFirstZeroByteOrTheEnd)
{
  UpdateStore full(6);
  full.update.Save("abcdef");
  std::ostringstream text;
  full.update.Dump(text);
  EXPECT_EQ("================ SerializedUpdate ================\nabcdef\n", text.str());

  UpdateStore zero(6);
  // This is a five-byte text with a zero byte at index 2.
  zero.update.Save(std::string("ab\0de", 5));
  text.str("");
  zero.update.Dump(text);
  EXPECT_EQ("================ SerializedUpdate ================\nab\n", text.str());
}

TEST(SerializedUpdate, UpdateMapsComeBackWhateverFollowsTheArchive)
{
  AcquisitionUpdateMap map;
  map.Entries()[VoSystem::StringHashKey("Gain")] = "2";
  for (AcquisitionUpdateMap const& stored : {map, AcquisitionUpdateMap()})
  {
    std::string const text = UpdateText(stored);
    // Nine spare payload bytes keep their 'x' fill after the archive, and Deserialize still has to
    // read the map.
    UpdateStore update(static_cast<std::uint32_t>(text.size()) + 9);
    update.update.Save(text);
    AcquisitionUpdateMap const loaded = update.update.Deserialize();
    ASSERT_EQ(stored.Entries().size(), loaded.Entries().size());
    for (AcquisitionUpdateMap::Map::value_type const& entry : stored.Entries())
    {
      EXPECT_EQ(entry.second, loaded.Entries().at(entry.first));
    }
  }
  // Without the Update end tag the archive takes the closing root tag for it.
  std::string unended = UpdateText(map);
  // Removes the 9 characters of the Update end tag.
  unended.erase(unended.rfind("</Update>"), 9);
  UpdateStore cut(static_cast<std::uint32_t>(unended.size()));
  cut.update.Save(unended);
  EXPECT_THROW(cut.update.Deserialize(), std::exception);

  UpdateStore garbage(16);
  garbage.update.Save("not an archive");
  EXPECT_THROW(garbage.update.Deserialize(), std::exception);
  // A SerializedUpdate built with a second argument of 0 throws.
  EXPECT_EQ("Acquisition Error:  Version support is not implemented for this class.",
            VoTest::MessageOf<AcquisitionException>(
                [&] { SerializedUpdate(garbage.update.Element(), 0); }));
}

}  // namespace
