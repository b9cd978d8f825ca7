// The archive base's shared services and the registry through which side files are offered
// to the current archive.
#include <cstring>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include "System/Archive/Archive.h"
#include "System/Archive/ArchiveRegistry.h"
#include "System/Archive/RecordingArchive.h"
#include "System/Trace/Trace.h"
#include "System/Utilities/ByteBuffer.h"

namespace
{

using VoSystem::Archive;
using VoSystem::ArchiveRegistry;
using VoSystemTest::RecordingArchive;
namespace fs = boost::filesystem;

// The registry is process-wide: every test starts and ends with no archive registered.
class ArchiveRegistryTest : public ::testing::Test
{
protected:
  // The registry is a process-wide singleton. Clearing it on both sides keeps an archive
  // registered in one test from receiving another test's offers.
  void SetUp() override { ArchiveRegistry::Instance().Unregister(); }
  void TearDown() override { ArchiveRegistry::Instance().Unregister(); }

  // One offer of each overload, with distinct arguments.
  static void OfferOneOfEach()
  {
    ArchiveRegistry const& registry = ArchiveRegistry::Instance();
    registry.Save(fs::path("/data/a.dat"), fs::path("/data/a.dat"), Archive::Type::DataFile);
    // The array also holds the terminating zero, but only the 3 letters are offered, as the length
    // argument says.
    char const bytes[] = "xyz";
    registry.Save(bytes, 3, fs::path("/meta/raw"), Archive::Type::Binary);
    VoSystem::ByteBuffer buffer(4);
    std::memcpy(buffer.Data(), "abcd", 4);
    registry.Save(buffer, fs::path("/meta/buffer"), Archive::Type::Text);
    // This overload also carries a restore key and a restore path. The log shows they reach the
    // archive unchanged.
    registry.Save(fs::path("/site/vrgf.dat"), fs::path("/site/vrgf.dat"),
                  "VoRecon.Path.InputAppData", fs::path("vrgf.dat"), Archive::Type::DataFile);
  }
};

TEST_F(ArchiveRegistryTest, OffersWithoutArchiveReturnQuietly)
{
  EXPECT_NO_THROW(OfferOneOfEach());
}

TEST_F(ArchiveRegistryTest, EachOverloadReachesTheMatchingArchiveSave)
{
  RecordingArchive::CallLog const log =
      boost::make_shared<std::vector<RecordingArchive::SaveCall>>();
  boost::shared_ptr<Archive> const archive = boost::make_shared<RecordingArchive>(log);
  ArchiveRegistry::Instance().Register(archive);

  OfferOneOfEach();

  struct Expected
  {
    RecordingArchive::Overload overload;
    char const* source;
    char const* entry;
    char const* restoreKey;
    char const* restorePath;
    Archive::Type type;
    char const* bytes;
  };
  Expected const expected[] = {
      {RecordingArchive::Overload::File, "/data/a.dat", "/data/a.dat", "", "",
       Archive::Type::DataFile, ""},
      {RecordingArchive::Overload::Data, "", "/meta/raw", "", "", Archive::Type::Binary, "xyz"},
      {RecordingArchive::Overload::Buffer, "", "/meta/buffer", "", "", Archive::Type::Text, "abcd"},
      {RecordingArchive::Overload::FileWithRestore, "/site/vrgf.dat", "/site/vrgf.dat",
       "VoRecon.Path.InputAppData", "vrgf.dat", Archive::Type::DataFile, ""},
  };
  // One log entry is expected per offer, in the order the offers were made.
  ASSERT_EQ(log->size(), sizeof(expected) / sizeof(expected[0]));
  for (std::size_t i = 0; i < log->size(); ++i)
  {
    SCOPED_TRACE(i);
    RecordingArchive::SaveCall const& call = (*log)[i];
    EXPECT_EQ(call.overload, expected[i].overload);
    EXPECT_EQ(call.source, fs::path(expected[i].source));
    EXPECT_EQ(call.entry, fs::path(expected[i].entry));
    EXPECT_EQ(call.restoreKey, expected[i].restoreKey);
    EXPECT_EQ(call.restorePath, fs::path(expected[i].restorePath));
    EXPECT_EQ(call.type, expected[i].type);
    EXPECT_EQ(call.bytes, expected[i].bytes);
  }
}

TEST_F(ArchiveRegistryTest, DestroyedArchiveIsNotReached)
{
  RecordingArchive::CallLog const log =
      boost::make_shared<std::vector<RecordingArchive::SaveCall>>();
  boost::shared_ptr<Archive> archive = boost::make_shared<RecordingArchive>(log);
  ArchiveRegistry::Instance().Register(archive);
  archive.reset();  // the registry does not keep it alive

  EXPECT_NO_THROW(OfferOneOfEach());
  EXPECT_TRUE(log->empty());
}

TEST_F(ArchiveRegistryTest, RegisteringAnotherArchiveReplacesTheFirst)
{
  RecordingArchive::CallLog const first =
      boost::make_shared<std::vector<RecordingArchive::SaveCall>>();
  RecordingArchive::CallLog const second =
      boost::make_shared<std::vector<RecordingArchive::SaveCall>>();
  boost::shared_ptr<Archive> const one = boost::make_shared<RecordingArchive>(first);
  boost::shared_ptr<Archive> const two = boost::make_shared<RecordingArchive>(second);
  ArchiveRegistry::Instance().Register(one);
  // Registering again replaces the archive rather than adding a second one, so only the second
  // archive receives the offers.
  ArchiveRegistry::Instance().Register(two);

  OfferOneOfEach();
  EXPECT_TRUE(first->empty());
  EXPECT_EQ(second->size(), 4u);

  ArchiveRegistry::Instance().Unregister();
  OfferOneOfEach();
  // After Unregister the offers go nowhere; the second log still holds the earlier 4 calls.
  EXPECT_EQ(second->size(), 4u);
}

TEST_F(ArchiveRegistryTest, ArchiveReleasedDuringAnOfferLivesUntilTheOfferReturns)
{
  RecordingArchive::CallLog const log =
      boost::make_shared<std::vector<RecordingArchive::SaveCall>>();
  boost::shared_ptr<RecordingArchive> owner = boost::make_shared<RecordingArchive>(log);
  bool destroyed = false;
  // This flag starts true so that it passes only if the callback runs and records that the archive
  // was still alive.
  bool destroyedDuringSave = true;
  owner->OnDestroy([&destroyed] { destroyed = true; });
  RecordingArchive* const raw = owner.get();
  // The callback drops the only outside reference during Save. The archive is expected to survive
  // until Save returns, so the registry must hold its own reference for the call.
  raw->duringSave = [&owner, &destroyed, &destroyedDuringSave]
  {
    owner.reset();  // the last owner lets go while the archive is working
    destroyedDuringSave = destroyed;
  };
  ArchiveRegistry::Instance().Register(owner);

  ArchiveRegistry::Instance().Save(fs::path("/f"), fs::path("/f"), Archive::Type::Binary);

  EXPECT_FALSE(destroyedDuringSave);
  // The archive is destroyed after the offer returns, once the registry's temporary reference is
  // gone.
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(log->size(), 1u);
}

TEST(ArchiveTest, MetaDataRootIsOneSharedPath)
{
  fs::path const& first = Archive::MetaDataRoot();
  fs::path const& second = Archive::MetaDataRoot();
  // Both calls return the same object, not equal copies.
  EXPECT_EQ(&first, &second);
  EXPECT_EQ(first.string(), "/ArchiveMetaData");
}

TEST(ArchiveTest, EveryArchiveWritesToTheOneArchiveTrace)
{
  RecordingArchive::CallLog const log =
      boost::make_shared<std::vector<RecordingArchive::SaveCall>>();
  VoSystem::Trace* firstTrace = nullptr;
  {
    // The first archive is destroyed before the second is built, yet both report the same trace,
    // so the common trace outlives any single archive.
    RecordingArchive const first(log);
    firstTrace = &first.TraceUsed();
  }
  RecordingArchive const second(log);
  EXPECT_EQ(&second.TraceUsed(), firstTrace);
  EXPECT_EQ(&second.TraceUsed(), Archive::CommonTrace().get());
  EXPECT_STREQ(Archive::CommonTrace()->Buffer().Name(), "Archive");
  EXPECT_EQ(Archive::CommonTrace()->Buffer().NumberEntries(), 100u);
  EXPECT_EQ(Archive::CommonTrace()->Buffer().BytesPerEntry(), 256u);
}

}  // namespace
