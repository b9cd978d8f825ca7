// The emulated mailbox interface: identifier resolution by name, the mailbox texts, the
// binding of the process-wide implementation, and the trace line of every operation.

#include <string>
#include <vector>

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include "Legacy/CMInterface.h"
#include "Legacy/PfileTestSupport.h"
#include "support/ExceptionKinds.h"
#include "support/TraceCapture.h"

namespace
{

using VoRecon::Legacy::CMInterface;
typedef CMInterface::MailboxInfo MailboxInfo;

// Gives the trace bodies recorded since the capture was made, which each test compares as one
// vector.
std::vector<std::string> Lines(VoTest::TraceCapture const& capture)
{
  return capture.Bodies();
}

TEST(CMInterface, IdentifierIsLookedUpOnceByName)
{
  MailboxInfo const named("Recon");
  VoTest::TraceCapture trace(CMInterface::SharedTrace()->Buffer());
  // The lookup runs at the first ID() call, not at construction, since the capture begins after
  // the mailbox is made; the second call adds no trace line, so the emulated result 0 is kept.
  EXPECT_EQ(0, named.ID());
  EXPECT_EQ(0, named.ID());
  EXPECT_EQ(std::vector<std::string>{"Lookup emulated for name Recon."}, Lines(trace));
  EXPECT_EQ("Recon:0", named.ToString());
}

TEST(CMInterface, MailboxTexts)
{
  VoTest::TraceCapture trace(CMInterface::SharedTrace()->Buffer());
  // A mailbox made from an identifier alone is named Unknown, and none of these constructors
  // traces a lookup.
  EXPECT_EQ("Unknown:5", MailboxInfo(5).ToString());
  EXPECT_EQ("Recon:7", MailboxInfo("Recon", 7).ToString());
  EXPECT_EQ("Unknown:0", MailboxInfo().ToString());
  EXPECT_TRUE(Lines(trace).empty());
  EXPECT_EQ(-1, MailboxInfo::InvalidID());

  // With an empty name and the invalid identifier there is nothing to look up, so every accessor
  // but Name(false) raises the assertion exception.
  MailboxInfo const nameless("", MailboxInfo::InvalidID());
  EXPECT_EQ("", nameless.Name(false));
  EXPECT_THROW(nameless.ID(), VoTest::AssertException);
  EXPECT_THROW(nameless.ToString(), VoTest::AssertException);
  EXPECT_THROW(nameless.Name(true), VoTest::AssertException);
}

// An implementation that finds every mailbox under identifier 42.
class Finder : public CMInterface
{
public:
  bool Lookup(std::string const&, MailboxInfo& mailbox) const override
  {
    mailbox = MailboxInfo("found", 42);
    return true;
  }
};

TEST(CMInterface, BoundImplementationServesLaterMailboxes)
{
  // New hands out one shared instance until another is bound.
  boost::shared_ptr<CMInterface> const original = CMInterface::New();
  EXPECT_EQ(original, CMInterface::New());
  MailboxInfo const before("Early");
  CMInterface::BindImplementation(boost::make_shared<Finder>());
  MailboxInfo const after("Late");
  EXPECT_EQ(42, after.ID());
  // Before was made under the emulated implementation and still answers 0 although its first ID()
  // call follows the binding, so a mailbox keeps the implementation in force when it was made.
  EXPECT_EQ(0, before.ID());
  // Rebinding the original leaves later tests of the process on the emulated implementation.
  CMInterface::BindImplementation(original);
  EXPECT_EQ(original, CMInterface::New());
}

TEST(CMInterface, EveryOperationIsEmulatedWithATraceLine)
{
  boost::shared_ptr<CMInterface> const cm = CMInterface::New();
  MailboxInfo const source("Scanner", 3);
  MailboxInfo const destination("Recon", 4);
  MailboxInfo sender(9);
  _OP_HDR_TYPE header = {};
  VoTest::TraceCapture trace(CMInterface::SharedTrace()->Buffer());
  cm->BuildHeader(header, source, destination, 1, 2);
  cm->UpdateHeader(header, 5);
  EXPECT_TRUE(cm->Send(destination, header, source));
  // The sender keeps identifier 9 after the emulated receive, as checked below.
  EXPECT_TRUE(cm->Receive(destination, header, 40, 1, sender));
  EXPECT_TRUE(cm->Define("Box", sender));
  EXPECT_EQ((std::vector<std::string>{
                "BuildHeader emulated from Scanner:3, to Recon:4.", "UpdateHeader emulated",
                "Send emulated for destination Recon:4, sender Scanner:3.",
                "Receive emulated from Recon:4, sender Unknown:9.",
                "Define emulated for Mailbox Name:Box--MailboxInfo Name:ID-Unknown:9 ."}),
            Lines(trace));
  EXPECT_EQ(9, sender.ID());
  EXPECT_EQ(40u, CMInterface::HeaderStructSize());
}

}  // namespace
