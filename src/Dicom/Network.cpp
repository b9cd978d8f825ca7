/*
 * Implements a DICOM storage client on DCMTK's DcmSCU, or its TLS variant, proposing three
 * abstract syntaxes with the same three transfer syntaxes each. Every send path takes the mutex
 * and connects lazily: init network, negotiate, then echo. Each path ends in Store, which picks an
 * accepted presentation context and sorts the response status into success, warning or failure.
 * The first good connect starts a keep-alive thread that echoes every period under the same mutex;
 * Close wakes and joins it. Any failure goes through Fail, whose disabled flag is never cleared,
 * so every later Connect returns false.
 */
#include "Dicom/Network.h"

#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcistrmb.h"
#include "dcmtk/dcmdata/dcostrmb.h"
#include "dcmtk/dcmdata/dcuid.h"
#include "dcmtk/dcmdata/dcxfer.h"
#include "dcmtk/dcmtls/tlsscu.h"

#include <algorithm>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <vector>

#include <boost/chrono/duration.hpp>
#include <boost/filesystem/directory.hpp>
#include <boost/filesystem/operations.hpp>
#include <boost/io/quoted.hpp>

namespace VoDicom
{

namespace
{

// Offered for every abstract syntax, in this order.
char const* const TransferSyntaxes[] = {
    "1.2.840.10008.1.2.1",  // explicit VR little endian
    "1.2.840.10008.1.2.2",  // explicit VR big endian
    "1.2.840.10008.1.2",    // implicit VR little endian
};

// The abstract syntaxes proposed, in this order.
char const* const AbstractSyntaxes[] = {
    "1.2.840.10008.5.1.4.1.1.4",  // MR Image Storage
    "1.2.840.10008.1.1",          // Verification
    "1.2.840.10008.5.1.4.1.1.7",  // Secondary Capture Image Storage
};

// Store responses that succeed with a warning, and what they warn of.
struct WarningStatus
{
  Uint16 status;
  char const* meaning;
};

// Any status other than 0x0000 that is not in this table counts as a failure.
WarningStatus const WarningStatuses[] = {
    {0xB000, "coercion of data elements"},
    {0xB006, "elements discarded"},
    {0xB007, "data set does not match SOP class"},
};

// Pads to four uppercase hex digits, so 0xB000 gives "0xB000" and 0x0110 gives "0x0110", not
// "0x110".
std::string HexStatus(Uint16 status)
{
  std::ostringstream text;
  text << "0x" << std::hex << std::uppercase << std::setw(4) << std::setfill('0') << status;
  return text.str();
}

// Wraps the path in double quotes and escapes quotes and '&' with '&', so a"b prints as "a&"b".
std::string QuotedPath(boost::filesystem::path const& path)
{
  std::ostringstream text;
  text << boost::io::quoted(path.string(), '&');
  return text.str();
}

// Every field not set here keeps whatever NetworkSettings default-constructs to.
NetworkSettings PlainSettings(std::string const& peerHost, unsigned short peerPort,
                              std::string const& aeTitle, std::string const& peerAETitle)
{
  NetworkSettings settings;
  settings.peerHost = peerHost;
  settings.peerPort = peerPort;
  settings.aeTitle = aeTitle;
  settings.peerAETitle = peerAETitle;
  return settings;
}

}  // namespace

Network::Network(std::string const& peerHost, unsigned short peerPort, std::string const& aeTitle,
                 std::string const& peerAETitle)
    : Network(PlainSettings(peerHost, peerPort, aeTitle, peerAETitle))
{
}

Network::Network(NetworkSettings const& settings)
    : myDisabled(false),
      myPeerAETitle(settings.peerAETitle),
      myKeepAliveSeconds(settings.keepAliveSeconds),
      myStopRequest(false)
{
  if (settings.tls.enabled)
  {
    // The raw pointer is kept for the TLS-only calls below, after ownership has moved to myScu.
    DcmTLSSCU* const tls = new DcmTLSSCU;
    myScu.reset(tls);
    tls->addTrustedCertFile(settings.tls.trustedCertificates.c_str());
    tls->setPeerCertVerification(DCV_requireCertificate);
    // Client authentication is offered only when a private key is configured; otherwise the peer
    // sees no client certificate.
    if (!settings.tls.privateKey.empty())
    {
      // An empty pass phrase: an encrypted key fails instead of prompting on the console.
      tls->enableAuthentication(settings.tls.privateKey.c_str(), settings.tls.certificate.c_str(),
                                "");
    }
  }
  else
  {
    myScu.reset(new DcmSCU);
  }
  myScu->setAETitle(settings.aeTitle.c_str());
  myScu->setPeerAETitle(settings.peerAETitle.c_str());
  myScu->setPeerHostName(settings.peerHost.c_str());
  myScu->setPeerPort(settings.peerPort);
  // Every wait on the peer ends, so that neither a send nor Close can hang on a silent peer.
  myScu->setConnectionTimeout(settings.timeoutSeconds);
  myScu->setACSETimeout(static_cast<Uint32>(settings.timeoutSeconds));
  // Non-blocking mode is needed for the DIMSE timeout below to apply at all.
  myScu->setDIMSEBlockingMode(DIMSE_NONBLOCKING);
  myScu->setDIMSETimeout(static_cast<Uint32>(settings.timeoutSeconds));

  // Built once, so every abstract syntax offers the same list in the same order.
  OFList<OFString> transferSyntaxes;
  for (char const* syntax : TransferSyntaxes)
  {
    transferSyntaxes.push_back(syntax);
  }
  for (char const* syntax : AbstractSyntaxes)
  {
    // Stops at the first failure; Fail has already disabled the network, so later contexts would
    // never be used.
    if (!AddPresentationContext(syntax, transferSyntaxes))
    {
      break;
    }
  }
}

Network::~Network()
{
  try
  {
    // Close runs first and without the lock, because it joins the keep-alive thread, which needs
    // the mutex to see the stop request.
    Close();
    boost::mutex::scoped_lock lock(myMutex);
    if (myScu->isConnected())
    {
      myScu->closeAssociation(DCMSCU_RELEASE_ASSOCIATION);
    }
  }
  catch (std::exception const& error)
  {
    std::cerr << "DICOM network could not be closed: " << error.what() << std::endl;
  }
}

// Returns an empty pointer when program options give no settings; callers must check it before
// use.
boost::shared_ptr<Network> Network::Create()
{
  boost::optional<NetworkSettings> const settings = NetworkSettings::FromProgramOptions();
  if (!settings)
  {
    return boost::shared_ptr<Network>();
  }
  return boost::shared_ptr<Network>(new Network(*settings));
}

bool Network::AddPresentationContext(OFString const& abstractSyntax,
                                     OFList<OFString> const& transferSyntaxes)
{
  OFCondition const status = myScu->addPresentationContext(abstractSyntax, transferSyntaxes);
  if (status.bad())
  {
    Fail("DICOM network cannot add presentation context " + std::string(abstractSyntax.c_str()) +
         ". Error is " + status.text());
    return false;
  }
  return true;
}

// A failed echo disables the network through Fail.
bool Network::SendEchoPacket()
{
  OFCondition const status = myScu->sendECHORequest(0);
  if (status.bad())
  {
    Fail(std::string("DICOM peer isn't responding to initial echo: ") + status.text());
    return false;
  }
  return true;
}

// Callers hold myMutex. When already connected this returns true without a fresh echo.
bool Network::Connect()
{
  if (myDisabled || myStopRequest)
  {
    return false;
  }
  if (myScu->isConnected())
  {
    return true;
  }
  OFCondition status = myScu->initNetwork();
  if (status.bad())
  {
    Fail(std::string("DICOM network init failed: ") + status.text());
    return false;
  }
  status = myScu->negotiateAssociation();
  if (status.bad())
  {
    Fail(std::string("DICOM negotiation failed: ") + status.text());
    return false;
  }
  bool const ok = SendEchoPacket();
  if (ok && !myKeepAlive)
  {
    // The new thread blocks on myMutex until the caller releases it. After Close swaps the thread
    // out, a later Connect starts a fresh one.
    myKeepAlive.reset(new boost::thread(&Network::KeepAlive, this));
  }
  return ok;
}

bool Network::Store(DcmDataset& dataset, std::string const& failureText)
{
  OFString sopClass;
  if (dataset.findAndGetOFString(DCM_SOPClassUID, sopClass).bad() || sopClass.empty())
  {
    Fail(failureText + "the data set has no SOP class UID (0008,0016)");
    return false;
  }
  // The context must accept the data set's own transfer syntax, so a set read as implicit VR needs
  // a context accepted for implicit VR.
  OFString const transferSyntax = DcmXfer(dataset.getOriginalXfer()).getXferID();
  T_ASC_PresentationContextID const context =
      myScu->findAnyPresentationContextID(sopClass, transferSyntax);
  if (context == 0)
  {
    Fail(failureText + "the peer accepted no presentation context for SOP class " +
         sopClass.c_str());
    return false;
  }
  Uint16 status = 0;
  // An empty filename makes the request send the in-memory data set.
  OFCondition const result = myScu->sendSTORERequest(context, OFFilename(), &dataset, status);
  if (result.bad())
  {
    Fail(failureText + result.text());
    return false;
  }
  if (status == 0x0000)
  {
    return true;
  }
  for (WarningStatus const& warning : WarningStatuses)
  {
    if (warning.status == status)
    {
      Warn("DICOM store on " + myPeerAETitle + " succeeded with warning status " +
           HexStatus(status) + " (" + warning.meaning + ")");
      return true;
    }
  }
  Fail(failureText + "the peer answered with status " + HexStatus(status));
  return false;
}

bool Network::Send(DcmDataset& dataset)
{
  boost::mutex::scoped_lock lock(myMutex);
  if (!Connect())
  {
    return false;
  }
  // The size uses the same transfer syntax and length encoding as the write below, so the buffer
  // fits exactly.
  Uint32 const size = dataset.getLength(EXS_LittleEndianExplicit, EET_UndefinedLength);
  std::vector<char> buffer(size, 0);
  DcmOutputBufferStream output(buffer.data(), size);
  dataset.transferInit();
  OFCondition status =
      dataset.write(output, EXS_LittleEndianExplicit, EET_UndefinedLength, nullptr);
  dataset.transferEnd();
  if (status.bad())
  {
    Fail(std::string("DICOM could not write to temporary buffer: ") + status.text());
    return false;
  }
  void* flushed = nullptr;
  offile_off_t flushedBytes = 0;
  // The check confirms that every serialized byte reached the buffer before it is parsed back.
  output.flushBuffer(flushed, flushedBytes);
  if (flushedBytes != static_cast<offile_off_t>(size))
  {
    Fail("DICOM send could not flush entire dataset. Flushed " + std::to_string(flushedBytes) +
         " bytes. Should have done " + std::to_string(size) + " bytes");
    return false;
  }
  DcmInputBufferStream input;
  input.setBuffer(buffer.data(), size);
  // Marking end of stream lets the read finish at the buffer's end instead of waiting for more
  // input.
  input.setEos();
  DcmDataset copy;
  copy.transferInit();
  status = copy.read(input, EXS_Unknown, EGL_noChange, 4096);
  copy.transferEnd();
  if (status.bad())
  {
    Fail(std::string("DICOM send could not read back temporary dataset: ") + status.text());
    return false;
  }
  // Store sends the read-back copy, not the caller's data set, so it searches for a context for
  // the explicit little-endian encoding just written.
  return Store(copy, "DICOM cannot send store request: ");
}

// Connecting before loading means a disabled or unreachable peer skips reading the file.
bool Network::SendFile(boost::filesystem::path const& file)
{
  boost::mutex::scoped_lock lock(myMutex);
  if (!Connect())
  {
    return false;
  }
  DcmFileFormat content;
  // Auto-detection accepts files with or without a file meta header.
  OFCondition const status =
      content.loadFile(file.string().c_str(), EXS_Unknown, EGL_noChange, 4096, ERM_autoDetect);
  if (status.bad())
  {
    Fail("DICOM send failed: cannot read " + QuotedPath(file) + ": " + status.text());
    return false;
  }
  return Store(*content.getDataset(), "DICOM send failed: " + QuotedPath(file) + ": ");
}

// Takes no lock itself: each SendFile locks separately, so the keep-alive thread can run between
// files. Only direct regular files are sent; subdirectories and entries whose status fails are
// skipped.
bool Network::SendDirectory(boost::filesystem::path const& directory)
{
  namespace fs = boost::filesystem;
  boost::system::error_code error;
  std::vector<fs::path> files;
  for (fs::directory_iterator entry(directory, error), end; !error && entry != end;
       entry.increment(error))
  {
    boost::system::error_code statusError;
    if (fs::is_regular_file(fs::status(entry->path(), statusError)))
    {
      files.push_back(entry->path());
    }
  }
  if (error)
  {
    std::cerr << "DICOM send cannot list " << QuotedPath(directory) << ": " << error.message()
              << std::endl;
    return false;
  }
  // Sorting by path gives a fixed send order.
  std::sort(files.begin(), files.end());
  bool all = true;
  for (fs::path const& file : files)
  {
    // SendFile is called before the && so every file is tried after a failure. Once Fail has
    // disabled the network, each remaining file returns false at Connect.
    all = SendFile(file) && all;
  }
  return all;
}

bool Network::Send(boost::filesystem::path const& path)
{
  namespace fs = boost::filesystem;
  boost::system::error_code error;
  fs::file_status const status = fs::status(path, error);
  // A missing or unreadable path returns false without calling Fail, so the network stays enabled.
  if (status.type() == fs::status_error || status.type() == fs::file_not_found)
  {
    return false;
  }
  return fs::is_directory(status) ? SendDirectory(path) : SendFile(path);
}

void Network::KeepAlive()
{
  // The lock is held for the whole loop except inside wait_until, which releases it; senders get
  // the mutex only during those waits.
  boost::mutex::scoped_lock lock(myMutex);
  try
  {
    while (!myDisabled && !myStopRequest)
    {
      if (Connect())
      {
        // On a fresh connection this follows Connect's own echo, so the first period sends two.
        SendEchoPacket();
      }
      boost::chrono::steady_clock::time_point const until =
          boost::chrono::steady_clock::now() + boost::chrono::seconds(myKeepAliveSeconds);
      // A notify or spurious wake returns no_timeout and, unless stop or disable is set, goes back
      // to waiting for the same deadline. This gives one echo per keepAliveSeconds.
      while (!myDisabled && !myStopRequest &&
             myWakeUp.wait_until(lock, until) == boost::cv_status::no_timeout)
      {
      }
    }
    if (myScu->isConnected())
    {
      myScu->closeAssociation(DCMSCU_RELEASE_ASSOCIATION);
    }
  }
  catch (std::exception const& error)
  {
    Fail(std::string("DICOM keep-alive failed: ") + error.what());
  }
  myWakeUp.notify_all();
}

void Network::Close()
{
  // The thread is swapped out under the lock and joined outside it. Joining while holding myMutex
  // would deadlock, since the thread must take the mutex to see myStopRequest.
  boost::scoped_ptr<boost::thread> thread;
  {
    boost::mutex::scoped_lock lock(myMutex);
    if (!myKeepAlive)
    {
      return;
    }
    myStopRequest = true;
    myWakeUp.notify_all();
    thread.swap(myKeepAlive);
  }
  // Bounded by the time-outs: the thread ends after at most one exchange with the peer.
  thread->join();
  boost::mutex::scoped_lock lock(myMutex);
  // Clearing the request lets a later Connect reconnect and start a new keep-alive thread.
  myStopRequest = false;
}

bool Network::IsDisabled() const
{
  boost::mutex::scoped_lock lock(myMutex);
  return myDisabled;
}

// Disabling is one-way: nothing resets myDisabled, so the keep-alive loop ends and every later
// send fails at Connect.
void Network::Fail(std::string const& text)
{
  myDisabled = true;
  std::cerr << text << BuildPeerFailedMessage() << std::endl;
}

void Network::Warn(std::string const& text) const
{
  std::cerr << text << std::endl;
}

std::string Network::BuildPeerFailedMessage() const
{
  return ". Network connection with " + myPeerAETitle + " will be disabled.";
}

}  // namespace VoDicom
