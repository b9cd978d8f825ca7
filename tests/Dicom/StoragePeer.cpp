/*
 * Runs a DCMTK storage provider on a background thread so tests can send to a real peer and then
 * inspect what it received. Provider sets up the presentation contexts, AE title and non-blocking
 * timeouts, and counts each echo, store, association, release and abort in atomics that the test
 * thread reads through StoragePeer's accessors. The SOP classes of stored instances are kept under
 * a mutex. The constructor opens the port before starting the thread. The destructor raises the
 * stop flag, which the provider sees after its next one-second connection timeout, and then joins.
 */
#include "Dicom/StoragePeer.h"

#include "dcmtk/config/osconfig.h"  // first of every DCMTK include

#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmnet/scp.h"

#include <mutex>
#include <stdexcept>

#include "support/BackgroundProcess.h"
#include "support/Waiting.h"

namespace VoDicomTest
{

// The DcmSCP that does the work; its counters are read by the test thread.
class StoragePeer::Provider : public DcmSCP
{
public:
  // Every presentation context offers the same three uncompressed transfer syntaxes. Verification
  // is always added, so echoes are accepted whatever storageClasses holds.
  explicit Provider(StoragePeerOptions const& options) : myOptions(options)
  {
    OFList<OFString> transferSyntaxes;
    transferSyntaxes.push_back(UID_LittleEndianExplicitTransferSyntax);
    transferSyntaxes.push_back(UID_BigEndianExplicitTransferSyntax);
    transferSyntaxes.push_back(UID_LittleEndianImplicitTransferSyntax);
    addPresentationContext(UID_VerificationSOPClass, transferSyntaxes);
    for (std::string const& storageClass : options.storageClasses)
    {
      addPresentationContext(storageClass.c_str(), transferSyntaxes);
    }
    setAETitle(options.aeTitle.c_str());
    // Non-blocking, so that the listen loop looks at the stop request every second.
    setConnectionBlockingMode(DUL_NOBLOCK);
    setConnectionTimeout(1);
    setDIMSEBlockingMode(DIMSE_NONBLOCKING);
    setDIMSETimeout(static_cast<Uint32>(options.idleSeconds));
    setACSETimeout(VoTest::LastGuardSeconds);
  }

  void RequestStop() { myStop = true; }

  // These counters are atomic because the peer thread writes them and the test thread reads them
  // without the mutex.
  std::atomic<int> associations{0};
  std::atomic<int> echoes{0};
  std::atomic<int> stores{0};
  std::atomic<int> releases{0};
  std::atomic<int> aborts{0};

  std::vector<std::string> StoredClasses() const
  {
    std::lock_guard<std::mutex> lock(myMutex);
    return myStoredClasses;
  }

  StoragePeerOptions const& Options() const { return myOptions; }

protected:
  // Echoes are counted and then handled by the base class. Other commands that are not stores go
  // straight to the base class.
  OFCondition handleIncomingCommand(T_DIMSE_Message* message,
                                    DcmPresentationContextInfo const& context) override
  {
    if (message->CommandField == DIMSE_C_ECHO_RQ)
    {
      ++echoes;
      return DcmSCP::handleIncomingCommand(message, context);
    }
    if (message->CommandField != DIMSE_C_STORE_RQ)
    {
      return DcmSCP::handleIncomingCommand(message, context);
    }
    T_DIMSE_C_StoreRQ& request = message->msg.CStoreRQ;
    DcmDataset* dataset = nullptr;
    // The received dataset is deleted at once, because only the SOP class is kept. When the
    // receive fails, the error is returned with no count and no response.
    OFCondition status = receiveSTORERequest(request, context.presentationContextID, dataset);
    delete dataset;
    if (status.bad())
    {
      return status;
    }
    // The n-th store overall (counted from 0 across associations) gets statuses[n]. With two
    // statuses scripted, the first two stores get them and the third gets 0x0000.
    unsigned short answer = 0x0000;
    {
      std::lock_guard<std::mutex> lock(myMutex);
      myStoredClasses.push_back(request.AffectedSOPClassUID);
      std::size_t const index = myStoredClasses.size() - 1;
      if (index < myOptions.statuses.size())
      {
        answer = myOptions.statuses[index];
      }
    }
    // The count rises only after the class is recorded, so a reader who sees Stores() at n finds
    // at least n entries in StoredClasses().
    ++stores;
    return sendSTOREResponse(context.presentationContextID, request, answer);
  }

  void notifyAssociationRequest(T_ASC_Parameters const& parameters,
                                DcmSCPActionType& action) override
  {
    // Associations are counted before the refusal is applied, so refused associations still count.
    ++associations;
    if (myOptions.refuse)
    {
      action = DCMSCP_ACTION_REFUSE_ASSOCIATION;
    }
    DcmSCP::notifyAssociationRequest(parameters, action);
  }

  void notifyReleaseRequest() override { ++releases; }
  void notifyAbortRequest() override { ++aborts; }
  // Checked by DcmSCP after each one-second connection timeout. Returning true ends
  // acceptAssociations.
  OFBool stopAfterConnectionTimeout() override { return myStop.load(); }

private:
  StoragePeerOptions myOptions;
  std::atomic<bool> myStop{false};
  mutable std::mutex myMutex;
  std::vector<std::string> myStoredClasses;
};

// Each attempt builds a fresh Provider for a newly probed port, and a Provider whose port failed
// to open is discarded. After five failures the constructor throws.
StoragePeer::StoragePeer(StoragePeerOptions options) : myPort(0)
{
  // The port may be taken between the probe and the bind: try a few.
  for (int attempt = 0; attempt < 5 && myPort == 0; ++attempt)
  {
    unsigned short const port = VoTest::FreeLoopbackPort();
    myProvider.reset(new Provider(options));
    myProvider->setPort(port);
    if (myProvider->openListenPort().good())
    {
      myPort = port;
    }
  }
  if (myPort == 0)
  {
    throw std::runtime_error("StoragePeer: no port could be opened");
  }
  // The thread starts only once the port is open. Because the lambda captures this, the destructor
  // must join before the members go away.
  myThread = std::thread([this] { myProvider->acceptAssociations(); });
}

StoragePeer::~StoragePeer()
{
  // The stop request must come before the join. Otherwise acceptAssociations would never return
  // and the join would block forever.
  myProvider->RequestStop();
  myThread.join();
}

std::string const& StoragePeer::AETitle() const
{
  return myProvider->Options().aeTitle;
}

int StoragePeer::Associations() const
{
  return myProvider->associations;
}

int StoragePeer::Echoes() const
{
  return myProvider->echoes;
}

int StoragePeer::Stores() const
{
  return myProvider->stores;
}

int StoragePeer::Releases() const
{
  return myProvider->releases;
}

int StoragePeer::Aborts() const
{
  return myProvider->aborts;
}

std::vector<std::string> StoragePeer::StoredClasses() const
{
  return myProvider->StoredClasses();
}

// Both waits test with >=, so a count that has already been reached returns true at once.
bool StoragePeer::WaitForEchoes(int count) const
{
  return VoTest::WaitUntil([&] { return Echoes() >= count; });
}

bool StoragePeer::WaitForReleases(int count) const
{
  return VoTest::WaitUntil([&] { return Releases() >= count; });
}

}  // namespace VoDicomTest
