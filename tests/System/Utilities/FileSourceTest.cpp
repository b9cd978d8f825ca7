// File sources: when the file is read again, what is offered to the archive, and how a
// missing or unreadable file is reported.
#include <sys/stat.h>

#include <functional>
#include <thread>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include "System/Archive/ArchiveRegistry.h"
#include "System/Archive/RecordingArchive.h"
#include "System/Exceptions/CommonExceptionBaseT.h"
#include "System/Utilities/DataSourceException.h"
#include "System/Utilities/FileAccessException.h"
#include "System/Utilities/FileSource.h"
#include "System/Utilities/PathRegistry.h"
#include "System/Utilities/SourcedData.h"
#include "System/Utilities/SourcedDataTestSupport.h"
#include "support/ExceptionKinds.h"
#include "support/TestFiles.h"
#include "support/Waiting.h"

namespace
{

namespace fs = boost::filesystem;
using VoSystem::Archive;
using VoSystem::ArchiveRegistry;
using VoSystem::FileAccessException;
using VoSystem::SourcedData;
using VoSystemTest::BaseWriteTime;
using VoSystemTest::DefaultingTextFileSource;
using VoSystemTest::RecordingArchive;
using VoSystemTest::TextFileSource;
using VoSystemTest::WriteFileAt;

// Path key under which SetUp registers each test's own directory. Sources built from this key and
// a relative name resolve that name below the directory.
char const* const TestPathKey = "VoSystemTest.Path.FileSource";

// Every test has its own directory, registered under a path key, and an archive that
// records what the file sources offer.
class FileSourceTest : public ::testing::Test
{
protected:
  // The archive is registered before any source is read, so the offers a first read makes land in
  // offers_. The log is handed to the archive at construction, so the tests read exactly what the
  // archive recorded.
  void SetUp() override
  {
    VoSystem::PathRegistry::Instance().Set(TestPathKey, directory_.Path(),
                                           VoSystem::SetPathOption::NoCheck);
    offers_ = boost::make_shared<std::vector<RecordingArchive::SaveCall>>();
    archive_ = boost::make_shared<RecordingArchive>(offers_);
    ArchiveRegistry::Instance().Register(archive_);
  }
  // Unregisters the archive that SetUp registered, so each Register is paired with one Unregister
  // per test.
  void TearDown() override { ArchiveRegistry::Instance().Unregister(); }

  // Expected paths in the assertions are built here, so they compare equal to what a source
  // resolves through TestPathKey.
  fs::path File(std::string const& name) const { return directory_ / name; }

  // The test's own directory; SetUp registers its Path under TestPathKey.
  VoSystemTest::SourcedTemporaryDirectory directory_;
  // Shared with archive_: each save the archive receives appends one SaveCall that the tests
  // inspect.
  RecordingArchive::CallLog offers_;
  // Held as the base Archive pointer because that is what the registry is given.
  boost::shared_ptr<Archive> archive_;
};

// On the first LatestValue there is one fill, revision 1 on both source and holder, and the write
// time is recorded. There is exactly one offer, of the FileWithRestore kind, carrying the key and
// the relative name, so that the entry can be placed back below the key's directory.
TEST_F(FileSourceTest, FirstRequestReadsTheFileOffersItWithRestoreInformationAndCountsRevisionOne)
{
  WriteFileAt(File("kernel.txt"), "v1", BaseWriteTime);
  auto const source =
      boost::make_shared<TextFileSource>(TestPathKey, "kernel.txt", Archive::Type::DataFile);
  SourcedData<std::string> const holder(source);

  EXPECT_EQ(holder.LatestValue(), "v1");

  // The key's directory joined with the relative name.
  EXPECT_EQ(source->AbsoluteFilePath(), File("kernel.txt"));
  EXPECT_EQ(source->CurrentRevision(), 1u);
  EXPECT_EQ(holder.CurrentRevision(), 1u);
  EXPECT_TRUE(holder.ReadOnce());
  EXPECT_EQ(source->fills, 1);
  EXPECT_EQ(source->LastFileWriteTime(), BaseWriteTime);
  ASSERT_EQ(offers_->size(), 1u);
  // This reference stays valid because nothing else is offered before the test ends.
  RecordingArchive::SaveCall const& offer = offers_->front();
  EXPECT_EQ(offer.overload, RecordingArchive::Overload::FileWithRestore);
  EXPECT_EQ(offer.source, File("kernel.txt"));
  EXPECT_EQ(offer.entry, File("kernel.txt"));
  EXPECT_EQ(offer.restoreKey, TestPathKey);
  EXPECT_EQ(offer.restorePath, fs::path("kernel.txt"));
  EXPECT_EQ(offer.type, Archive::Type::DataFile);
}

// A source built from a whole path has no key and no relative name. Its single offer therefore
// uses the plain File overload, with no restore information.
TEST_F(FileSourceTest, SourceGivenAWholePathOffersItWithoutRestoreInformation)
{
  WriteFileAt(File("tensor.dat"), "directions", BaseWriteTime);
  auto const source = boost::make_shared<TextFileSource>(File("tensor.dat"), Archive::Type::Text);
  SourcedData<std::string> const holder(source);

  EXPECT_EQ(holder.LatestValue(), "directions");

  EXPECT_TRUE(source->PathKey().empty());
  EXPECT_TRUE(source->RelativeFilePath().empty());
  ASSERT_EQ(offers_->size(), 1u);
  EXPECT_EQ(offers_->front().overload, RecordingArchive::Overload::File);
  EXPECT_EQ(offers_->front().source, File("tensor.dat"));
  EXPECT_EQ(offers_->front().entry, File("tensor.dat"));
  EXPECT_EQ(offers_->front().type, Archive::Type::Text);
}

// With the write time unchanged, further requests do not fill, do not raise the revision and do
// not offer again.
TEST_F(FileSourceTest, UnchangedFileIsNeitherReadNorOfferedAgain)
{
  WriteFileAt(File("a.txt"), "v1", BaseWriteTime);
  auto const source = boost::make_shared<TextFileSource>(File("a.txt"), Archive::Type::Text);
  SourcedData<std::string> const holder(source);
  holder.LatestValue();

  EXPECT_EQ(holder.LatestValue(), "v1");
  EXPECT_EQ(holder.LatestValue(), "v1");

  EXPECT_EQ(source->fills, 1);
  EXPECT_EQ(source->CurrentRevision(), 1u);
  EXPECT_EQ(holder.CurrentRevision(), 1u);
  EXPECT_EQ(offers_->size(), 1u);
}

// The revision is counted on the source. A holder behind it fills its own value without adding a
// revision. Trace: fills 2 and revision 1 after both first reads. After the new write time, first
// fills (3, revision 2) and second catches up (4, still revision 2). Once both are current, no
// request fills.
TEST_F(FileSourceTest, NewWriteTimeReloadsAndHoldersSharingTheSourceCatchUpWithoutANewRevision)
{
  WriteFileAt(File("a.txt"), "v1", BaseWriteTime);
  auto const source = boost::make_shared<TextFileSource>(File("a.txt"), Archive::Type::Text);
  SourcedData<std::string> const first(source);
  SourcedData<std::string> const second(source);

  EXPECT_EQ(first.LatestValue(), "v1");
  EXPECT_EQ(second.LatestValue(), "v1");  // behind: filled, no new revision
  EXPECT_EQ(source->fills, 2);
  EXPECT_EQ(source->CurrentRevision(), 1u);

  // Ten past the base gives a differing write time, which is the only thing that triggers the
  // reload.
  WriteFileAt(File("a.txt"), "v2", BaseWriteTime + 10);
  EXPECT_EQ(first.LatestValue(), "v2");
  EXPECT_EQ(source->CurrentRevision(), 2u);
  EXPECT_EQ(second.CurrentRevision(), 1u);

  EXPECT_EQ(second.LatestValue(), "v2");
  EXPECT_EQ(source->CurrentRevision(), 2u);
  EXPECT_EQ(second.CurrentRevision(), 2u);
  EXPECT_EQ(source->fills, 4);

  second.LatestValue();
  first.LatestValue();
  EXPECT_EQ(source->fills, 4);
  EXPECT_EQ(offers_->size(), 1u);  // offered on the first read only
}

// A copy takes the source, the revision and the value, so its first LatestValue does not fill.
TEST_F(FileSourceTest, CopyOfAFetchedHolderSharesSourceAndRevision)
{
  WriteFileAt(File("a.txt"), "v1", BaseWriteTime);
  auto const source = boost::make_shared<TextFileSource>(File("a.txt"), Archive::Type::Text);
  SourcedData<std::string> const original(source);
  original.LatestValue();

  SourcedData<std::string> const copy(original);
  EXPECT_EQ(copy.Source(), original.Source());
  EXPECT_EQ(copy.CurrentRevision(), 1u);
  EXPECT_TRUE(copy.ReadOnce());
  EXPECT_EQ(copy.LatestValue(), "v1");
  EXPECT_EQ(source->fills, 1);  // the copy's value is the copied one
}

// Only the write time is compared, never the content: new bytes under the same time keep the old
// value.
TEST_F(FileSourceTest, ChangeWithinTheSameWriteTimeIsNotSeen)
{
  WriteFileAt(File("a.txt"), "v1", BaseWriteTime);
  auto const source = boost::make_shared<TextFileSource>(File("a.txt"), Archive::Type::Text);
  SourcedData<std::string> const holder(source);
  holder.LatestValue();

  WriteFileAt(File("a.txt"), "v2", BaseWriteTime);
  EXPECT_EQ(holder.LatestValue(), "v1");
  EXPECT_EQ(source->fills, 1);
}

// Without AlwaysCheckSource, a file that vanishes after a successful read is not an error. The
// held value and its revision remain; compare with the throw in the AlwaysCheckSource test.
TEST_F(FileSourceTest, FileDeletedAfterTheFirstReadLeavesTheValue)
{
  WriteFileAt(File("a.txt"), "v1", BaseWriteTime);
  auto const source = boost::make_shared<TextFileSource>(File("a.txt"), Archive::Type::Text);
  SourcedData<std::string> const holder(source);
  holder.LatestValue();

  fs::remove(File("a.txt"));
  EXPECT_EQ(holder.LatestValue(), "v1");
  EXPECT_EQ(source->CurrentRevision(), 1u);
  EXPECT_EQ(holder.CurrentRevision(), 1u);
}

// Each case names a path below the test directory, the reason expected, the exception location
// that FileSource records, and the reason's text within what().
TEST_F(FileSourceTest, FileThatCannotBeOpenedAtTheFirstReadIsAFileAccessException)
{
  struct Case
  {
    char const* name;
    FileAccessException::FileAccessExceptionReason reason;
    int line;
    char const* reasonText;
  };
  // Something other than a regular file is refused by what it is, and never waited on (a FIFO
  // would hold an open until someone writes to it).
  Case const cases[] = {
      {"missing.txt", FileAccessException::FileDoesNotExist, 109, "File Does Not Exist"},
      {"socket", FileAccessException::FileCannotBeRead, 105,
       "File Cannot Be Read. It is a socket, not a regular file"},
      {"fifo", FileAccessException::FileCannotBeRead, 105,
       "File Cannot Be Read. It is a FIFO, not a regular file"},
      {"folder", FileAccessException::FileCannotBeRead, 105,
       "File Cannot Be Read. It is a directory, not a regular file"},
  };
  // A socket node is needed at that path for the socket case to be refused by kind. Bound is
  // asserted so that case cannot pass as a missing file.
  VoTest::BoundSocket const socket(File("socket"));
  ASSERT_TRUE(socket.Bound());
  ASSERT_EQ(0, ::mkfifo(File("fifo").c_str(), 0600));
  ASSERT_TRUE(fs::create_directory(File("folder")));

  // Each case gets a fresh source and holder, so one case's failed read cannot affect another's
  // counts.
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.name);
    auto const source =
        boost::make_shared<TextFileSource>(TestPathKey, c.name, Archive::Type::Text);
    SourcedData<std::string> const holder(source);
    try
    {
      VoTest::WithoutHang(c.name, [&] { holder.LatestValue(); });
      // Reached only when LatestValue returned without throwing.
      ADD_FAILURE() << "no exception";
    }
    catch (FileAccessException const& error)
    {
      EXPECT_EQ(error.Reason(), c.reason);
      EXPECT_EQ(error.FileName(), File(c.name).string());
      EXPECT_STREQ(error.Location().FileName(), "FileSource");
      // These location values pin the exact spot in FileSource that raises the exception; moving
      // that code changes what must be expected here.
      EXPECT_EQ(error.Location().LineNumber(), c.line);
      EXPECT_STREQ(error.Location().FunctionName(), "EnsureLatestValue");
      std::string const expected =
          "File Access Exception: " + File(c.name).string() + ". " + c.reasonText;
      // A substring search, so what() may carry further text around the expected message.
      EXPECT_NE(std::string(error.what()).find(expected), std::string::npos) << error.what();
    }
    // A refused first read leaves the holder unread, the revision at 0 and no fill counted.
    EXPECT_FALSE(holder.ReadOnce());
    EXPECT_EQ(source->CurrentRevision(), 0u);
    EXPECT_EQ(source->fills, 0);
  }
  // Across all four refusals nothing reached the archive.
  EXPECT_TRUE(offers_->empty());
}

// With AlwaysCheckSource, every request fills and adds a revision: three requests give 3 fills and
// revision 3. Only the first is offered. Once the file is removed the request throws, instead of
// keeping the value as it does without the flag.
TEST_F(FileSourceTest, AlwaysCheckSourceReadsEveryTimeAndReportsAFileThatWentAway)
{
  WriteFileAt(File("a.txt"), "v1", BaseWriteTime);
  auto const source = boost::make_shared<TextFileSource>(File("a.txt"), Archive::Type::Text);
  source->AlwaysCheckSource(true);
  SourcedData<std::string> const holder(source);

  holder.LatestValue();
  holder.LatestValue();
  EXPECT_EQ(holder.LatestValue(), "v1");
  EXPECT_EQ(source->fills, 3);
  EXPECT_EQ(source->CurrentRevision(), 3u);
  EXPECT_EQ(holder.CurrentRevision(), 3u);
  EXPECT_EQ(offers_->size(), 1u);

  fs::remove(File("a.txt"));
  EXPECT_THROW(holder.LatestValue(), FileAccessException);
}

// Four threads each make 50 requests, and every one fills, so exactly 200 fills and revision 200
// are expected. The source's overlapped flag must stay false, meaning no fill ran alongside
// another.
TEST_F(FileSourceTest, RequestsThroughHoldersOfOneSourceAreSerialized)
{
  WriteFileAt(File("a.txt"), std::string(4096, 'k'), BaseWriteTime);
  auto const source = boost::make_shared<TextFileSource>(File("a.txt"), Archive::Type::Text);
  source->AlwaysCheckSource(true);  // every request fills
  int const threads = 4;
  int const requests = 50;
  // Every holder is a copy of one holder, so all share the source while each thread touches only
  // its own holder.
  std::vector<SourcedData<std::string>> holders(threads, SourcedData<std::string>(source));
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t)
  {
    // holders is captured by reference and t by value. requests, a const int with a constant
    // initializer, is used without being captured.
    workers.emplace_back(
        [&holders, t]
        {
          for (int r = 0; r < requests; ++r)
          {
            holders[t].LatestValue();
          }
        });
  }
  for (std::thread& worker : workers)
  {
    worker.join();
  }
  EXPECT_FALSE(source->overlapped);
  EXPECT_EQ(source->fills, threads * requests);
  EXPECT_EQ(source->CurrentRevision(), static_cast<unsigned long>(threads * requests));
}

// While the file is missing, the defaulting source's default fill supplies the value at revision
// 1, and a second request does not call it again. Once the file appears, the real read replaces it
// at revision 2.
TEST_F(FileSourceTest, DefaultFillStandsInForAMissingFileUntilTheFileAppears)
{
  auto const source =
      boost::make_shared<DefaultingTextFileSource>(File("a.txt"), Archive::Type::Text);
  SourcedData<std::string> const holder(source);

  EXPECT_EQ(holder.LatestValue(), "default");
  EXPECT_EQ(source->CurrentRevision(), 1u);
  EXPECT_EQ(holder.CurrentRevision(), 1u);
  EXPECT_EQ(holder.LatestValue(), "default");
  EXPECT_EQ(source->defaultFills, 1);

  WriteFileAt(File("a.txt"), "v1", BaseWriteTime);
  EXPECT_EQ(holder.LatestValue(), "v1");
  EXPECT_EQ(source->CurrentRevision(), 2u);
  EXPECT_TRUE(offers_->empty());  // the archive is offered files only at revision 0
}

// failNextFill makes the next fill throw part way. Revision and recorded write time stay at 1 and
// BaseWriteTime. The next request therefore still sees a differing write time, reads again, and
// reaches revision 2.
TEST_F(FileSourceTest, FillThatFailsPartWayIsReadAgainByTheNextRequest)
{
  WriteFileAt(File("a.txt"), "v1", BaseWriteTime);
  auto const source = boost::make_shared<TextFileSource>(File("a.txt"), Archive::Type::Text);
  SourcedData<std::string> const holder(source);
  holder.LatestValue();

  WriteFileAt(File("a.txt"), "v2", BaseWriteTime + 10);
  source->failNextFill = true;
  EXPECT_THROW(holder.LatestValue(), std::runtime_error);
  EXPECT_EQ(source->CurrentRevision(), 1u);
  EXPECT_EQ(source->LastFileWriteTime(), BaseWriteTime);

  // The half-filled value is not handed out as the current one.
  EXPECT_EQ(holder.LatestValue(), "v2");
  EXPECT_EQ(source->CurrentRevision(), 2u);
  EXPECT_EQ(holder.CurrentRevision(), 2u);
}

// A failed first fill leaves the holder unread at revision 0, so the next request behaves as a
// first read again.
TEST_F(FileSourceTest, FirstFillThatFailsLeavesRevisionZeroAndReadOnceClear)
{
  WriteFileAt(File("a.txt"), "v1", BaseWriteTime);
  auto const source = boost::make_shared<TextFileSource>(File("a.txt"), Archive::Type::Text);
  SourcedData<std::string> const holder(source);
  source->failNextFill = true;

  EXPECT_THROW(holder.LatestValue(), std::runtime_error);
  EXPECT_FALSE(holder.ReadOnce());
  EXPECT_EQ(source->CurrentRevision(), 0u);
  EXPECT_EQ(holder.CurrentRevision(), 0u);

  EXPECT_EQ(holder.LatestValue(), "v1");
  EXPECT_TRUE(holder.ReadOnce());
  EXPECT_EQ(source->CurrentRevision(), 1u);
  EXPECT_EQ(offers_->size(), 2u);  // still at revision 0: offered again before the fill
}

// A holder of int over a source of strings throws BadCastException on LatestValue, and the holder
// is not marked as read.
TEST_F(FileSourceTest, SourceOfAnotherValueTypeIsABadCast)
{
  WriteFileAt(File("a.txt"), "v1", BaseWriteTime);
  auto const source = boost::make_shared<TextFileSource>(File("a.txt"), Archive::Type::Text);
  SourcedData<int> const holder(source);

  EXPECT_THROW(holder.LatestValue(), VoTest::BadCastException);
  EXPECT_FALSE(holder.ReadOnce());
}

// A source given only a type has no path and reports no file. FilePath sets the key and relative
// name. Changing them later keeps the revision and write time: the path change itself triggers no
// read.
TEST_F(FileSourceTest, FilePathSetsTheFileBelowTheKeysDirectoryAndKeepsTheRevision)
{
  WriteFileAt(File("a.txt"), "v1", BaseWriteTime);
  auto const source = boost::make_shared<TextFileSource>(Archive::Type::Text);
  EXPECT_TRUE(source->AbsoluteFilePath().empty());
  EXPECT_FALSE(source->DoesFileExist());

  source->FilePath(TestPathKey, "a.txt");
  EXPECT_EQ(source->PathKey(), TestPathKey);
  EXPECT_EQ(source->RelativeFilePath(), fs::path("a.txt"));
  EXPECT_EQ(source->AbsoluteFilePath(), File("a.txt"));
  EXPECT_TRUE(source->DoesFileExist());

  SourcedData<std::string> const holder(source);
  holder.LatestValue();
  WriteFileAt(File("b.txt"), "other", BaseWriteTime);
  source->FilePath(TestPathKey, "sub/b.txt");
  EXPECT_EQ(source->AbsoluteFilePath(), File("sub/b.txt"));
  EXPECT_EQ(source->CurrentRevision(), 1u);
  EXPECT_EQ(source->LastFileWriteTime(), BaseWriteTime);
}

// Gives the tests the write-time check itself.
class DirtyCheckSource : public TextFileSource
{
public:
  using TextFileSource::TextFileSource;
  using VoSystem::FileSource::FileIsDirty;
};

// FileIsDirty is true when the file's write time differs from the recorded one, and records the
// new time; an equal time gives false. A missing file throws DataSourceException from FileIsDirty
// and leaves the recorded time at 0.
TEST_F(FileSourceTest, FileIsDirtyComparesAndRecordsTheWriteTime)
{
  WriteFileAt(File("a.txt"), "v1", BaseWriteTime);
  DirtyCheckSource source(File("a.txt"), Archive::Type::Text);
  // Nothing has been recorded yet, so the first check is true.
  EXPECT_TRUE(source.FileIsDirty());
  EXPECT_EQ(source.LastFileWriteTime(), BaseWriteTime);
  EXPECT_FALSE(source.FileIsDirty());
  WriteFileAt(File("a.txt"), "v1", BaseWriteTime - 100);  // older counts as changed too
  EXPECT_TRUE(source.FileIsDirty());
  EXPECT_EQ(source.LastFileWriteTime(), BaseWriteTime - 100);

  DirtyCheckSource missing(File("missing.txt"), Archive::Type::Text);
  try
  {
    missing.FileIsDirty();
    ADD_FAILURE() << "no exception";
  }
  catch (VoSystem::DataSourceException const& error)
  {
    EXPECT_STREQ(error.Location().FileName(), "FileSource");
    // Pins the spot in FileSource that raises this exception; moving that code changes this value.
    EXPECT_EQ(error.Location().LineNumber(), 167);
    EXPECT_STREQ(error.Location().FunctionName(), "FileIsDirty");
    std::string const expected =
        "FileSource cannot get last write time for file " + File("missing.txt").string() + ".";
    EXPECT_NE(std::string(error.what()).find(expected), std::string::npos) << error.what();
  }
  EXPECT_EQ(missing.LastFileWriteTime(), 0);
}

// With RemoveFileOnDestruction set, the destructor removes the path. A removal that fails, as for
// a non-empty directory, is swallowed rather than thrown. Without the flag the file is left in
// place.
TEST_F(FileSourceTest, RemoveFileOnDestructionDeletesTheFileAndIgnoresAFailure)
{
  WriteFileAt(File("temporary.txt"), "x", BaseWriteTime);
  {
    TextFileSource source(File("temporary.txt"), Archive::Type::Text);
    source.RemoveFileOnDestruction(true);
  }
  EXPECT_FALSE(fs::exists(File("temporary.txt")));

  // A directory that is not empty cannot be removed: the destructor swallows the error.
  fs::create_directories(File("busy") / "inner");
  EXPECT_NO_THROW({
    TextFileSource source(File("busy"), Archive::Type::Text);
    source.RemoveFileOnDestruction(true);
  });
  EXPECT_TRUE(fs::exists(File("busy")));

  // Without the flag the file stays.
  WriteFileAt(File("kept.txt"), "x", BaseWriteTime);
  {
    TextFileSource source(File("kept.txt"), Archive::Type::Text);
  }
  EXPECT_TRUE(fs::exists(File("kept.txt")));
}

}  // namespace
