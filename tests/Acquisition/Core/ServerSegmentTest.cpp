// Server segments over real segment files and an archive in memory, with the background
// workers on threads: allocation, the background open and close (saved once, file removed or
// kept for a client), and the failures that must reach the waiter.
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <boost/make_shared.hpp>

#include "Acquisition/AcquisitionStreams.h"
#include "Acquisition/Core/AcquisitionException.h"
#include "Acquisition/Core/FailingSyncs.h"
#include "Acquisition/Core/RecordingArchive.h"
#include "Acquisition/Core/ServerSegment.h"
#include "Acquisition/Core/Storage.h"
#include "Acquisition/Core/StorageBlock.h"
#include "Acquisition/Core/StorageElement.h"
#include "support/ChildScenario.h"
#include "support/TempDirectory.h"
#include "support/ThreadedServices.h"
#include "support/TraceCapture.h"
#include "support/Waiting.h"

namespace
{

namespace fs = boost::filesystem;

using VoRecon::Acquisition::AcquisitionException;
using VoRecon::Acquisition::ServerSegment;
using VoRecon::Acquisition::Storage;
using VoRecon::Acquisition::StorageBlock;
using VoRecon::Acquisition::StorageElement;
using VoTest::MessageOf;

// Upper bound for every timed Wait below; each background step is expected to finish well within
// it.
boost::posix_time::time_duration const Patience = VoTest::LastGuardTime();

// One trace is shared by every segment, storage and block in this file. The function-local static
// keeps the same instance across tests, so a TraceCapture taken on its buffer sees only lines
// written after the capture starts.
boost::shared_ptr<VoSystem::Trace> const& SegmentTrace()
{
  static boost::shared_ptr<VoSystem::Trace> const trace =
      boost::make_shared<VoSystem::Trace>("ServerSegmentTest", 4000);
  return trace;
}

// The lines of a capture that begin with one of the prefixes, in order.
std::vector<std::string> Lines(VoTest::TraceCapture const& capture,
                               std::vector<std::string> const& prefixes)
{
  // A body is kept when it starts with any prefix.
  std::vector<std::string> lines;
  for (std::string const& body : capture.Bodies())
  {
    for (std::string const& prefix : prefixes)
    {
      // compare(0, prefix.size(), prefix) is 0 only when the body starts with the prefix. The
      // break adds a body that matches two prefixes just once.
      if (body.compare(0, prefix.size(), prefix) == 0)
      {
        lines.push_back(body);
        break;
      }
    }
  }
  return lines;
}

class ServerSegmentTest : public testing::Test
{
protected:
  // Members are built in declaration order, so myDirectory exists before myStorage reads its
  // Path(). The block has handle 1, name "scan_Block1" and segment size 64.
  ServerSegmentTest()
      : myArchive(boost::make_shared<VoTest::RecordingArchive>()),
        myStorage(
            boost::make_shared<Storage>(myDirectory.Path(), Storage::Mode::Open, SegmentTrace())),
        myBlock(boost::make_shared<StorageBlock>(myStorage, 1, "scan_Block1", 64, SegmentTrace()))
  {
  }

  // Segment 0 of size 64 on the fixture's block and archive. Its file is the block name plus
  // "_Segment0", as File() spells it.
  boost::shared_ptr<ServerSegment> Segment(std::uint64_t clients = 0)
  {
    return boost::make_shared<ServerSegment>(myBlock, 0, 64, clients, myArchive, SegmentTrace());
  }

  fs::path File() const { return myDirectory / "scan_Block1_Segment0"; }

  // An element of 10 payload bytes holding "0123456789", released at once.
  static void WriteElement(ServerSegment& segment)
  {
    // The element's shared pointer goes out of scope at the end of this function, so the element
    // is released as soon as it is written.
    boost::shared_ptr<StorageElement> const element = segment.AllocateElement(10);
    std::memcpy(element->Buffer(), "0123456789", 10);
  }

  // Members are destroyed in reverse order, so the services are torn down after the block,
  // storage, archive and directory.
  VoTest::ThreadedServices myServices;
  VoTest::TempDirectory myDirectory;
  boost::shared_ptr<VoTest::RecordingArchive> myArchive;
  boost::shared_ptr<Storage> myStorage;
  boost::shared_ptr<StorageBlock> myBlock;
};

// Each element takes 8 bytes more than its payload: 10 becomes 18 and 20 becomes 28. So in 64
// bytes a first element fits only up to 56 payload bytes, since 56 + 8 = 64.
TEST_F(ServerSegmentTest, ElementsAreAllocatedOneAfterTheOtherWhileTheyFit)
{
  boost::shared_ptr<ServerSegment> const segment = Segment();
  segment->Open();
  EXPECT_TRUE(fs::exists(File()));
  EXPECT_TRUE(segment->IsSpaceAvailable(56));
  EXPECT_FALSE(segment->IsSpaceAvailable(57));

  // The capture starts after Open, so only the allocation lines are compared.
  VoTest::TraceCapture const trace(SegmentTrace()->Buffer());
  boost::shared_ptr<StorageElement> const first = segment->AllocateElement(10);
  boost::shared_ptr<StorageElement> const second = segment->AllocateElement(20);
  EXPECT_EQ(0u, first->Location().BufferHandle());
  EXPECT_EQ(18u, second->Location().BufferHandle());
  EXPECT_EQ(1u, second->Location().BlockHandle());
  EXPECT_EQ(0u, second->Location().SegmentHandle());
  EXPECT_EQ(18u, first->ElementSize());
  EXPECT_EQ(28u, second->ElementSize());
  EXPECT_EQ(46u, segment->Used());
  EXPECT_EQ(2u, segment->ElementCount());
  EXPECT_EQ((std::vector<std::string>{
                "AllocateElement from scan_Block1_Segment0, offset 0, size 18, count 1",
                "AllocateElement from scan_Block1_Segment0, offset 18, size 28, count 2"}),
            Lines(trace, {"AllocateElement"}));

  // 64 - 46 leaves 18 bytes. A payload of 10 needs 18 and fits, while 11 needs 19, which the error
  // reports at offset 46.
  EXPECT_TRUE(segment->IsSpaceAvailable(10));
  EXPECT_FALSE(segment->IsSpaceAvailable(11));
  EXPECT_EQ(
      "Acquisition Error:  Segment scan_Block1_Segment0 has no room for an element of 19 "
      "bytes at offset 46; its size is 64.",
      MessageOf<AcquisitionException>([&] { segment->AllocateElement(11); }));
  // A refused allocation leaves the count unchanged.
  EXPECT_EQ(2u, segment->ElementCount());
}

TEST_F(ServerSegmentTest, ADoneSegmentIsSavedOnceInTheBackgroundAndItsFileRemoved)
{
  boost::shared_ptr<ServerSegment> const segment = Segment();
  segment->Open();
  VoTest::TraceCapture const trace(SegmentTrace()->Buffer());
  WriteElement(*segment);
  segment->Finish();
  // ASSERT stops the test if the background close did not end in time, rather than checking a
  // half-closed segment.
  ASSERT_TRUE(segment->Wait(Patience));
  EXPECT_TRUE(segment->IsServerClosed());
  EXPECT_FALSE(fs::exists(File()));
  EXPECT_EQ((std::vector<std::string>{
                "scan_Block1_Segment0 is done, queue close to background thread.",
                "Closing scan_Block1_Segment0 on background thread.",
                "Saving scan_Block1_Segment0 into archive.", "Removing scan_Block1_Segment0"}),
            Lines(trace, {"scan_Block1_Segment0 is", "Closing", "Saving", "Removing"}));

  // The whole segment is saved, the bytes after the last element included.
  std::vector<unsigned char> expected(64, 0);
  // The first byte of the saved segment holds the element's size, 18. The payload follows at
  // offset 8, and every other byte stays 0.
  expected[0] = 18;
  std::memcpy(&expected[8], "0123456789", 10);
  EXPECT_EQ((std::map<std::string, std::vector<unsigned char>>{{"scan_Block1_Segment0", expected}}),
            myArchive->Segments());

  // Done again and the foreground close find the work done.
  VoTest::TraceCapture const later(SegmentTrace()->Buffer());
  // Both calls come after the background close has finished. The trace lines and the single save
  // show they repeat no work.
  segment->Done();
  segment->Close();
  ASSERT_TRUE(segment->Wait(Patience));
  EXPECT_EQ(1, myArchive->Saves());
  EXPECT_EQ(std::vector<std::string>(),
            Lines(later, {"scan_Block1_Segment0 is done", "Saving", "Removing",
                          "Closing scan_Block1_Segment0 on"}));
}

TEST_F(ServerSegmentTest, ASegmentWithoutElementsIsClosedWithoutASave)
{
  // Created with one client, the segment still has its file removed, because nothing was written;
  // and no save is made.
  boost::shared_ptr<ServerSegment> const segment = Segment(1);
  segment->Open();
  segment->Finish();
  ASSERT_TRUE(segment->Wait(Patience));
  EXPECT_TRUE(segment->IsServerClosed());
  EXPECT_EQ(0, myArchive->Saves());
  EXPECT_FALSE(fs::exists(File())) << "removed although a client is attached";
}

TEST_F(ServerSegmentTest, AnAttachedClientKeepsTheFileUntilItDetaches)
{
  boost::shared_ptr<ServerSegment> const segment = Segment();
  // The client is attached before Open. After the save it keeps the file on disk, and the file is
  // removed only when it detaches.
  segment->AttachClient();
  segment->Open();
  WriteElement(*segment);
  segment->Finish();
  ASSERT_TRUE(segment->Wait(Patience));
  EXPECT_EQ(1u, myArchive->Segments().size());
  EXPECT_TRUE(fs::exists(File()));
  VoTest::TraceCapture const trace(SegmentTrace()->Buffer());
  segment->DetachClient();
  EXPECT_FALSE(fs::exists(File()));
  EXPECT_EQ(std::vector<std::string>{"Removing scan_Block1_Segment0"}, Lines(trace, {"Removing"}));
  // A second detach finds no client and throws a logic error.
  EXPECT_EQ(
      "Acquisition Error:  Logic Error: DetachClient for Segment scan_Block1_Segment0 "
      "without a client.",
      MessageOf<AcquisitionException>([&] { segment->DetachClient(); }));
}

TEST_F(ServerSegmentTest, TheBackgroundOpenIsQueuedOnceAndWaitedFor)
{
  boost::shared_ptr<ServerSegment> const segment = Segment();
  // With nothing queued, a zero-length Wait succeeds at once.
  EXPECT_TRUE(segment->Wait(boost::posix_time::milliseconds(0))) << "nothing was queued";
  VoTest::TraceCapture const trace(SegmentTrace()->Buffer());
  segment->AsyncOpen();
  ASSERT_TRUE(segment->Wait(Patience));
  EXPECT_TRUE(segment->IsOpened());
  EXPECT_TRUE(fs::exists(File()));
  // The segment is already opened, so this second AsyncOpen queues nothing. The trace shows one
  // queue line and one open line.
  segment->AsyncOpen();
  ASSERT_TRUE(segment->Wait(Patience));
  EXPECT_EQ((std::vector<std::string>{"Queue create of scan_Block1_Segment0 to background thread.",
                                      "Opening scan_Block1_Segment0 on background thread."}),
            Lines(trace, {"Queue", "Opening scan_Block1_Segment0 on"}));
}

TEST_F(ServerSegmentTest, AnAllocationOpensAnUnopenedSegmentAndAFinishedOneRefuses)
{
  boost::shared_ptr<ServerSegment> const segment = Segment();
  VoTest::TraceCapture const trace(SegmentTrace()->Buffer());
  // An allocation on an unopened segment opens it on the calling thread, as the trace line shows.
  WriteElement(*segment);
  EXPECT_EQ(std::vector<std::string>{"Opening scan_Block1_Segment0 on forground thread."},
            Lines(trace, {"Opening scan_Block1_Segment0 on"}));
  // This held element keeps the finished segment from being done until the reset below.
  boost::shared_ptr<StorageElement> held = segment->AllocateElement(1);
  segment->Finish();
  EXPECT_EQ(
      "Acquisition Error:  Cannot allocate an element in Segment scan_Block1_Segment0, "
      "which is finished.",
      MessageOf<AcquisitionException>([&] { segment->AllocateElement(1); }));
  // The last element makes the segment done: its close is waited for here, not in the next
  // test.
  held.reset();
  ASSERT_TRUE(segment->Wait(Patience));
  EXPECT_TRUE(segment->IsServerClosed());
}

TEST_F(ServerSegmentTest, BackgroundFailuresReachEveryWait)
{
  // Each case sets up one background failure. Its message must come out of the first Wait, and
  // again out of every later Wait.
  struct Case
  {
    char const* what;
    std::function<void(ServerSegment&)> run;
    std::string message;
    std::size_t saved;  // segments in the archive at the end
    bool fileRemains;   // the file in the way is not the segment's
  };
  Case const cases[] = {
      {"an open that cannot create the file",
       [&](ServerSegment& segment)
       {
         // A plain file at the segment's path makes the create fail. That file is not the
         // segment's, so it remains after the foreground close.
         std::ofstream(File().string()) << "in the way";
         segment.AsyncOpen();
       },
       "Error creating SharedResource " + File().string() + ", file already exists.", 0, true},
      {"a close whose sync fails",
       [&](ServerSegment& segment)
       {
         segment.Open();
         WriteElement(segment);
         // The failing fsync lasts only for this scope. The Wait keeps the background close inside
         // it, so the sync fails before the scope ends.
         VoTest::FailingSyncs const failing(VoTest::FailingSyncs::Call::Fsync, EIO);
         segment.Finish();
         segment.Wait(Patience);
       },
       "Error flushing SharedResource " + File().string() +
           ", fsync failed: Input/output error (5).",
       1, false},
      {"a close whose save fails",
       [&](ServerSegment& segment)
       {
         // The lambda reads myArchive through the fixture, so this is the fresh archive made at
         // the start of the case.
         myArchive->FailSaves();
         segment.Open();
         WriteElement(segment);
         segment.Finish();
       },
       "Segment scan_Block1_Segment0 could not be saved into the archive, which is now "
       "disabled; its 1 elements are lost.",
       0, false},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.what);
    // Each case gets a new archive, and Segment() is bound to it, so the save counts do not carry
    // over between cases.
    myArchive = boost::make_shared<VoTest::RecordingArchive>();
    boost::shared_ptr<ServerSegment> const segment = Segment();
    std::string first;
    try
    {
      c.run(*segment);
      // The error reaches the test either here or from a Wait inside run; both are caught below.
      segment->Wait();
    }
    catch (AcquisitionException const& error)
    {
      first = error.what();
    }
    // The message is searched for in what(), because the exception text carries the "Acquisition
    // Error:  " prefix in front of it.
    EXPECT_NE(std::string::npos, first.find(c.message)) << first;
    // A later Wait must throw the same text again, not succeed after the first report.
    EXPECT_EQ(first, VoTest::ErrorOf<AcquisitionException>([&] { segment->Wait(); }))
        << "reported again";
    // A failed background step leaves the segment not server-closed until the foreground Close
    // below.
    EXPECT_FALSE(segment->IsServerClosed());
    // The foreground close finishes the work without a second save.
    segment->Close();
    EXPECT_EQ(c.saved, myArchive->Segments().size());
    EXPECT_LE(myArchive->Saves(), 1) << "saved at most once";
    EXPECT_EQ(c.fileRemains, fs::exists(File()));
    // The file is removed so that the next case's exclusive create does not find it in the way.
    fs::remove(File());
  }
}

TEST_F(ServerSegmentTest, ASegmentDestroyedWhileOpenSavesItsBytes)
{
  {
    boost::shared_ptr<ServerSegment> const segment = Segment();
    segment->Open();
    // The segment leaves scope while still open, holding one element; destroying it saves the
    // bytes and removes the file.
    WriteElement(*segment);
  }
  EXPECT_EQ(1u, myArchive->Segments().count("scan_Block1_Segment0"));
  EXPECT_FALSE(fs::exists(File()));
}

// Without an implementation of the services bound there are no workers: the steps run on
// the calling thread. A fresh process, so that no worker was made before.
TEST(ServerSegmentWithoutWorkers, OpenAndCloseRunOnTheCallingThread)
{
  // EXPECT_EXIT runs the scenario in a new process. The expected text is matched against that
  // process's stderr, so each result is printed there.
  VoTest::ChildScenario const child("VO_SERVER_SEGMENT_TEST_DIRECTORY");
  fs::path const directory = child.Path();
  EXPECT_EXIT(
      VoTest::ChildScenario::Run(
          [&]
          {
            boost::shared_ptr<VoTest::RecordingArchive> const archive =
                boost::make_shared<VoTest::RecordingArchive>();
            boost::shared_ptr<Storage> const storage =
                boost::make_shared<Storage>(directory, Storage::Mode::Open, SegmentTrace());
            boost::shared_ptr<StorageBlock> const block =
                boost::make_shared<StorageBlock>(storage, 1, "scan_Block1", 64, SegmentTrace());
            boost::shared_ptr<ServerSegment> const segment =
                boost::make_shared<ServerSegment>(block, 0, 64, 0, archive, SegmentTrace());
            // Without workers, AsyncOpen has opened the segment before it returns.
            segment->AsyncOpen();
            std::fprintf(stderr, "opened %d\n", segment->IsOpened() ? 1 : 0);
            // The returned element is discarded at once, so Finish finds no element held and
            // closes, saves and removes the file before returning.
            segment->AllocateElement(4);
            segment->Finish();
            std::fprintf(stderr, "closed %d saved %d file %d\n", segment->IsServerClosed() ? 1 : 0,
                         static_cast<int>(archive->Segments().size()),
                         fs::exists(directory / "scan_Block1_Segment0") ? 1 : 0);
            // Nothing was queued, so this Wait has nothing left to do.
            segment->Wait();
          }),
      testing::ExitedWithCode(0), "opened 1\nclosed 1 saved 1 file 0");
}

}  // namespace
