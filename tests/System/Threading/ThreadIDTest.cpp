/*
 * Tests ThreadID, which holds a boost::thread::id and resolves on demand a name from the shared
 * ThreadNameLookup registry and a number equal to the thread's native pthread handle. It also
 * tests saving and loading ThreadID through XML and binary archives. Tests that register names do
 * so on a thread of their own and unregister before it ends, so no test leaves a registry entry
 * behind for another. The NameResolved and NumberResolved flags show whether a value has been
 * computed yet. A resolved name is kept after its registry entry is gone, and loading an archive
 * replaces name and number but keeps the receiver's id.
 */
#include "System/Threading/ThreadID.h"
#include "System/Threading/ThreadIDSerialization.h"
#include "System/Threading/ThreadNameLookup.h"
#include "support/BinaryRoundTrip.h"
#include "support/XmlRoundTrip.h"

#include <gtest/gtest.h>

#include <boost/thread/thread.hpp>

#include <sstream>

#include <pthread.h>

namespace
{

using VoSystem::ThreadID;
using VoSystem::ThreadNameLookup;

// Runs the body on a thread of its own, so that names registered here stay out of the
// other tests' way.
template <class Body>
void OnOwnThread(Body body)
{
  // The join makes the body finish while the locals it captures by reference are still alive. Its
  // EXPECTs are reported from that thread.
  boost::thread thread(body);
  thread.join();
}

TEST(ThreadIDTest, EmptyIdentityIsUnknownWithNumberZero)
{
  // Calling Name() or Number() resolves even an empty id, to "Unknown" and 0, and sets both flags.
  ThreadID const none;
  EXPECT_FALSE(none.NameResolved());
  EXPECT_FALSE(none.NumberResolved());
  EXPECT_EQ("Unknown", none.Name());
  EXPECT_EQ(0UL, none.Number());
  EXPECT_TRUE(none.NameResolved());
  EXPECT_TRUE(none.NumberResolved());
}

TEST(ThreadIDTest, NameFollowsRegistrationOfTheThread)
{
  OnOwnThread(
      []
      {
        ThreadNameLookup& registry = *ThreadNameLookup::Instance();
        EXPECT_EQ("Unknown", ThreadID::ThisThread().Name());

        registry.RegisterThisThreadName("Worker");
        EXPECT_EQ("Worker", ThreadID::ThisThread().Name());

        // A second name replaces the first.
        registry.RegisterThisThreadName("Renamed");
        // resolved keeps "Renamed" after unregistering, while a new ThisThread() identity finds no
        // entry.
        ThreadID resolved = ThreadID::ThisThread();
        EXPECT_EQ("Renamed", resolved.Name());

        // A resolved identity keeps its name after the thread unregisters.
        registry.UnregisterThisThreadName();
        EXPECT_EQ("Renamed", resolved.Name());
        EXPECT_EQ("Unknown", ThreadID::ThisThread().Name());

        // Unregistering without an entry changes nothing.
        EXPECT_NO_THROW(registry.UnregisterThisThreadName());
        EXPECT_EQ("Unknown", ThreadID::ThisThread().Name());
      });
}

TEST(ThreadIDTest, NamesOfOtherThreadsAreResolvedFromTheRegistry)
{
  boost::thread::id workerId;
  OnOwnThread(
      [&]
      {
        // The id outlives its thread. Once that thread has unregistered and ended, resolving the
        // id gives "Unknown".
        workerId = boost::this_thread::get_id();
        ThreadNameLookup::Instance()->RegisterThisThreadName("Other");
        // Resolved from a thread other than the named one.
        OnOwnThread([&] { EXPECT_EQ("Other", ThreadID(workerId).Name()); });
        ThreadNameLookup::Instance()->UnregisterThisThreadName();
      });
  EXPECT_EQ("Unknown", ThreadID(workerId).Name());
}

TEST(ThreadIDTest, NumberIsTheNativeHandle)
{
  ThreadID const self = ThreadID::ThisThread();
  // Number() is expected to equal pthread_self() converted to unsigned long.
  EXPECT_EQ(static_cast<unsigned long>(pthread_self()), self.Number());

  unsigned long otherNumber = 0;
  boost::thread other([&] { otherNumber = ThreadID::ThisThread().Number(); });
  // The handle is read before join; after join the boost::thread object no longer refers to a
  // thread.
  unsigned long const handle = static_cast<unsigned long>(other.native_handle());
  other.join();
  EXPECT_EQ(handle, otherNumber);
  EXPECT_NE(0UL, otherNumber);
}

TEST(ThreadIDTest, ResetDiscardsResolvedValuesAndResolvesOnlyTheNameAtOnce)
{
  OnOwnThread(
      []
      {
        ThreadNameLookup::Instance()->RegisterThisThreadName("Resetter");
        ThreadID identity;
        EXPECT_EQ("Unknown", identity.Name());
        EXPECT_EQ(0UL, identity.Number());

        // Passing true resolves the name at once. The number stays unresolved until Number() is
        // first called.
        identity.ResetToThisThread(true);
        EXPECT_EQ(boost::this_thread::get_id(), identity.Id());
        EXPECT_TRUE(identity.NameResolved());
        EXPECT_FALSE(identity.NumberResolved());
        EXPECT_EQ("Resetter", identity.Name());
        EXPECT_EQ(static_cast<unsigned long>(pthread_self()), identity.Number());

        // Passing false resolves neither value.
        identity.Reset(boost::this_thread::get_id(), false);
        EXPECT_FALSE(identity.NameResolved());
        EXPECT_FALSE(identity.NumberResolved());

        // Clear returns the object to the empty id, which resolves to "Unknown" and 0.
        identity.Clear();
        EXPECT_EQ(boost::thread::id(), identity.Id());
        EXPECT_EQ("Unknown", identity.Name());
        EXPECT_EQ(0UL, identity.Number());
        ThreadNameLookup::Instance()->UnregisterThisThreadName();
      });
}

TEST(ThreadIDTest, RegistrationAndResolutionRunConcurrently)
{
  boost::thread_group threads;
  for (int i = 0; i < 4; ++i)
  {
    threads.create_thread(
        [i]
        {
          // Each thread uses its own name for 200 rounds of register, resolve and unregister. It
          // must always see its own name while the others do the same.
          std::string const name = "Concurrent" + std::to_string(i);
          for (int round = 0; round < 200; ++round)
          {
            ThreadNameLookup::Instance()->RegisterThisThreadName(name);
            EXPECT_EQ(name, ThreadID::ThisThread().Name());
            ThreadNameLookup::Instance()->UnregisterThisThreadName();
          }
        });
  }
  threads.join_all();
}

TEST(ThreadNameLookupTest, InstanceIsOneSharedRegistry)
{
  EXPECT_TRUE(ThreadNameLookup::Instance());
  EXPECT_EQ(ThreadNameLookup::Instance(), ThreadNameLookup::Instance());
}

TEST(ThreadIDArchiveTest, SavedNameAndNumberSurviveLoading)
{
  std::string xml;
  unsigned long number = 0;
  OnOwnThread(
      [&]
      {
        ThreadNameLookup::Instance()->RegisterThisThreadName("Archived");
        ThreadID const unresolved = ThreadID::ThisThread();
        number = static_cast<unsigned long>(pthread_self());
        // Saved while "Archived" is still registered. The XML is expected to contain both the name
        // and the number.
        xml = VoTest::SaveXml(unresolved, "Thread");
        ThreadNameLookup::Instance()->UnregisterThisThreadName();
      });
  EXPECT_NE(std::string::npos, xml.find("<Name>Archived</Name>")) << xml;
  EXPECT_NE(std::string::npos, xml.find("<Number>" + std::to_string(number) + "</Number>")) << xml;

  ThreadID loaded;
  // The receiver has an empty id. Loading sets the name and number but leaves the id empty.
  VoTest::LoadXml(xml, loaded, "Thread");
  // Reading does not replace the loaded values by those of the empty id.
  EXPECT_EQ("Archived", loaded.Name());
  EXPECT_EQ(number, loaded.Number());
  EXPECT_EQ(boost::thread::id(), loaded.Id());
}

TEST(ThreadIDArchiveTest, BinaryRoundTripKeepsTheReceiversId)
{
  ThreadID const none;
  ThreadID loaded = ThreadID::ThisThread();
  // The source is empty, so the receiver takes "Unknown" and 0 but keeps the current thread's id.
  VoTest::LoadBinary(VoTest::SaveBinary(none), loaded);
  EXPECT_EQ("Unknown", loaded.Name());
  EXPECT_EQ(0UL, loaded.Number());
  EXPECT_EQ(boost::this_thread::get_id(), loaded.Id());
}

}  // namespace
