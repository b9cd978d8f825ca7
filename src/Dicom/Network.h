// Sends DICOM objects to one storage peer over an association of DCMTK's service class user,
// optionally over TLS; an idle association is kept open by echoes from a thread of its own.
#pragma once

#include "dcmtk/config/osconfig.h"  // first of every DCMTK include

#include "dcmtk/dcmnet/scu.h"

#include <string>

#include <boost/filesystem/path.hpp>
#include <boost/noncopyable.hpp>
#include <boost/scoped_ptr.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/thread.hpp>

#include "Dicom/NetworkSettings.h"

namespace VoDicom
{

// The first failure disables the sender for good and writes one line to standard error. A
// store succeeds on status 0x0000, and with a warning line on 0xB000, 0xB006 and 0xB007; any
// other status is a failure. The presentation context follows the SOP class of what is sent.
class Network : private boost::noncopyable
{
public:
  // A plain (not TLS) peer with the default time-outs. Does not connect.
  Network(std::string const& peerHost, unsigned short peerPort, std::string const& aeTitle,
          std::string const& peerAETitle);
  explicit Network(NetworkSettings const& settings);
  // Stops and joins the keep-alive thread, which releases the association.
  ~Network();

  // The sender of the configured peer (NetworkSettings::FromProgramOptions), or an empty
  // pointer when no peer is configured.
  static boost::shared_ptr<Network> Create();

  // Stores one data set (encoded and decoded again, so the original is left as it was).
  bool Send(DcmDataset& dataset);
  bool SendFile(boost::filesystem::path const& file);
  // Every regular file directly inside the directory, in name order; true when every store
  // succeeded (so also for a directory without files, which sends nothing).
  bool SendDirectory(boost::filesystem::path const& directory);
  // A directory to SendDirectory, anything else that exists to SendFile.
  bool Send(boost::filesystem::path const& path);

  // Stops the keep-alive thread and waits for its end; the association is then released.
  void Close();

  bool IsDisabled() const;
  std::string BuildPeerFailedMessage() const;

private:
  // Makes the association when there is none; the caller holds the network mutex.
  bool Connect();
  void KeepAlive();
  bool SendEchoPacket();
  bool AddPresentationContext(OFString const& abstractSyntax,
                              OFList<OFString> const& transferSyntaxes);
  // Stores a data set on the context of its SOP class and judges the response status.
  bool Store(DcmDataset& dataset, std::string const& failureText);
  // Disables the sender and writes the failure line.
  void Fail(std::string const& text);
  void Warn(std::string const& text) const;

  boost::scoped_ptr<DcmSCU> myScu;
  bool myDisabled;
  std::string myPeerAETitle;
  int myKeepAliveSeconds;
  mutable boost::mutex myMutex;
  boost::condition_variable myWakeUp;
  bool myStopRequest;
  boost::scoped_ptr<boost::thread> myKeepAlive;
};

}  // namespace VoDicom
