// A small storage peer for the sender's tests, built on DCMTK's DcmSCP and run on a thread
// of the test process: it listens at a port free at run time (DCMTK binds it on every
// interface; the tests connect through 127.0.0.1), answers stores with the statuses a test
// scripts, and counts associations, echoes, stores and releases.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/Waiting.h"

namespace VoDicomTest
{

struct StoragePeerOptions
{
  std::string aeTitle = "PEER";
  // The abstract syntaxes the peer accepts (Verification is always among them).
  std::vector<std::string> storageClasses = {"1.2.840.10008.5.1.4.1.1.4",
                                             "1.2.840.10008.5.1.4.1.1.7"};
  // The status of each store in turn; 0x0000 after the list.
  std::vector<unsigned short> statuses;
  // Refuses every association.
  bool refuse = false;
  // The longest idle time within an association before the peer aborts it.
  int idleSeconds = static_cast<int>(VoTest::LastGuardSeconds);
};

class StoragePeer
{
public:
  // Listening when the constructor returns. Throws std::runtime_error when no port opens.
  explicit StoragePeer(StoragePeerOptions options = StoragePeerOptions());
  // Stops listening and joins the thread (within about a second once no association is open).
  ~StoragePeer();
  StoragePeer(StoragePeer const&) = delete;
  StoragePeer& operator=(StoragePeer const&) = delete;

  unsigned short Port() const { return myPort; }
  std::string const& AETitle() const;

  int Associations() const;
  int Echoes() const;
  int Stores() const;
  int Releases() const;
  int Aborts() const;
  // The SOP class of every store, in arrival order.
  std::vector<std::string> StoredClasses() const;

  // Waits until the count reaches `count`; false when the last guard passes first.
  bool WaitForEchoes(int count) const;
  bool WaitForReleases(int count) const;

  class Provider;

private:
  std::unique_ptr<Provider> myProvider;
  unsigned short myPort;
  std::thread myThread;
};

}  // namespace VoDicomTest
