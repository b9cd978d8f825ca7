// The storage sender against real peers on 127.0.0.1: DCMTK's storescp (plain and TLS, with
// certificates made by openssl) and a test peer on DcmSCP that scripts its answers and
// counts what it sees.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <chrono>
#include <cstdlib>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <boost/filesystem.hpp>
#include <boost/make_shared.hpp>

#include "support/CommandLine.h"
#include "support/DicomReaders.h"
#include "Dicom/ImageFixtures.h"
#include "Dicom/Network.h"
#include "Dicom/Object.h"
#include "Dicom/StoragePeer.h"
#include "System/Utilities/ProgramOptions.h"
#include "support/BackgroundProcess.h"
#include "support/ChildProcess.h"
#include "support/ErrorOf.h"
#include "support/TempDirectory.h"
#include "support/TestFiles.h"
#include "support/Waiting.h"

namespace
{

namespace fs = boost::filesystem;
using ::testing::HasSubstr;
using VoDicom::Network;
using VoDicom::NetworkSettings;
using VoDicom::Object;
using VoDicomTest::MrImageStorage;
using VoDicomTest::StoragePeer;
using VoDicomTest::StoragePeerOptions;
using VoTest::SetUpCommandLine;

// A second SOP class UID, used where the tests need a class other than MR image storage.
std::string const CaptureClass = "1.2.840.10008.5.1.4.1.1.7";

// The peers of the tests answer every message: the sender waits for them up to the last guard,
// however slowly a loaded machine lets them answer.
NetworkSettings PeerSettings(unsigned short port, std::string const& peerTitle)
{
  NetworkSettings settings;
  settings.peerHost = "127.0.0.1";
  settings.peerPort = port;
  settings.aeTitle = "VORECON";
  settings.peerAETitle = peerTitle;
  // The sender's timeout is the test's last guard, so a slow peer fails an expectation instead of
  // cutting the exchange short.
  settings.timeoutSeconds = static_cast<int>(VoTest::LastGuardSeconds);
  return settings;
}

Object MakeObject(std::string const& sopClass, std::string const& patientName = "Doe^Jane")
{
  // The patient, study and series are built bottom-up. Each level holds the one beneath it, and
  // the object hangs from the series.
  auto const patient = boost::make_shared<VoDicom::Patient>(
      boost::make_shared<VoDicom::PatientModule>(patientName, "ID7", "", ""));
  auto const study = boost::make_shared<VoDicom::Study>(
      boost::make_shared<VoDicom::StudyModule>("20240102", "101112", "", 44, ""),
      boost::make_shared<VoDicom::PatientStudyModule>(), patient);
  auto const series = boost::make_shared<VoDicom::Series>(
      boost::make_shared<VoDicom::SeriesModule>(44, 1, VoDicom::ModalityType::MR), study,
      boost::make_shared<VoDicom::Equipment>(), boost::make_shared<VoDicom::FrameOfReference>());
  return Object(series, sopClass);
}

// Files of the given SOP class saved into a directory; their paths in name order.
std::vector<fs::path> SaveObjects(fs::path const& directory, std::string const& sopClass, int count)
{
  // create_directories does nothing if the directory already exists, so callers may reuse a path.
  fs::create_directories(directory);
  std::vector<fs::path> files;
  // One object is saved count times under the names image0.dcm, image1.dcm and so on.
  Object object = MakeObject(sopClass);
  for (int i = 0; i < count; ++i)
  {
    files.push_back(directory / ("image" + std::to_string(i) + ".dcm"));
    object.Save(files.back());
  }
  return files;
}

// DCMTK's storescp on a free port, writing what it receives into a directory.
class StoreScp
{
public:
  // myReceived is set in the initializer list because the constructor body creates that directory
  // before the first start attempt.
  StoreScp(VoTest::TempDirectory const& directory, std::vector<std::string> const& options)
      : myReceived(directory / "received")
  {
    fs::create_directories(myReceived);
    // Up to five tries, each on a freshly chosen port. A port that was free when picked can be
    // taken before storescp binds it.
    for (int attempt = 0; attempt < 5; ++attempt)
    {
      myPort = VoTest::FreeLoopbackPort();
      std::string const patience = std::to_string(VoTest::LastGuardSeconds);
      // --unique-filenames keeps every received copy as its own file. The first test sends the
      // same files twice and expects four files.
      std::vector<std::string> command{"/usr/bin/storescp",
                                       "--aetitle",
                                       "STORESCP",
                                       "-dhl",
                                       "--unique-filenames",
                                       "--output-directory",
                                       myReceived.string(),
                                       "--acse-timeout",
                                       patience,
                                       "--socket-timeout",
                                       patience};
      // Extra options such as the TLS ones go after the fixed ones and before the port, which
      // storescp takes last.
      command.insert(command.end(), options.begin(), options.end());
      command.push_back(std::to_string(myPort));
      // reset drops the process of any failed earlier attempt before this one is held.
      myProcess.reset(new VoTest::BackgroundProcess(command, directory / "storescp.log"));
      // The port must answer and the process must still be alive, so a process that exited after
      // some other listener took the port counts as a failure.
      if (VoTest::WaitForLoopbackPort(myPort, *myProcess) && myProcess->Running())
      {
        return;
      }
      myProcess->Stop();
    }
    // After five failed attempts the log is included in the error, to show why storescp did not
    // start.
    throw std::runtime_error("storescp did not start: " +
                             VoTest::ReadFile(directory / "storescp.log"));
  }

  unsigned short Port() const { return myPort; }

  // The received files, in name order.
  std::vector<fs::path> Received() const
  {
    std::vector<fs::path> files;
    // Directory iteration has no defined order, so the paths are sorted to give callers name
    // order.
    for (fs::directory_iterator entry(myReceived), end; entry != end; ++entry)
    {
      files.push_back(entry->path());
    }
    std::sort(files.begin(), files.end());
    return files;
  }

private:
  fs::path myReceived;
  unsigned short myPort = 0;
  std::unique_ptr<VoTest::BackgroundProcess> myProcess;
};

// A self-signed certificate and its key, made by openssl.
void MakeCertificate(fs::path const& key, fs::path const& certificate, std::string const& name)
{
  // -nodes writes the key unencrypted, which fits storescp's --null-passwd and the client key
  // passed to the sender.
  VoTest::ProcessResult const made = VoTest::RunProgram(
      {"/usr/bin/openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-sha256", "-days", "2",
       "-subj", "/CN=" + name, "-keyout", key.string(), "-out", certificate.string()});
  // openssl's output is printed only if it fails.
  ASSERT_EQ(0, made.exitCode) << made.output;
}

TEST(NetworkTest, StoresObjectsFilesAndDirectoriesOnStorescp)
{
  VoTest::TempDirectory const directory;
  StoreScp const peer(directory, {});
  Network network(PeerSettings(peer.Port(), "STORESCP"));

  Object object = MakeObject(MrImageStorage);
  // Store returns true once the peer has accepted the object.
  EXPECT_TRUE(object.Store(network));
  std::string const sent = object.Instance().CommonModule()->sopInstanceUid;
  object.Flush();
  EXPECT_NE(sent, object.Instance().CommonModule()->sopInstanceUid);  // a store is a use

  std::vector<fs::path> const files = SaveObjects(directory / "out", CaptureClass, 2);
  // One file is sent, then the directory's two files again: with the stored object that makes four
  // received files.
  EXPECT_TRUE(network.SendFile(files[0]));
  EXPECT_TRUE(network.Send(directory / "out"));  // both files again
  // Successful sends leave the sender enabled.
  EXPECT_FALSE(network.IsDisabled());
  network.Close();

  std::vector<fs::path> const received = peer.Received();
  ASSERT_EQ(4u, received.size());
  // The patient name is the same in every sent file, so checking the last file by name is enough
  // here.
  auto const values = VoDicomTest::ReadWithPydicom(received.back(), {"0008,0016", "0010,0010"});
  EXPECT_EQ("PN Doe^Jane", values.at("0010,0010"));
  bool found = false;
  // Received names do not say which file holds the stored object, so it is searched for by its SOP
  // instance UID.
  for (fs::path const& file : received)
  {
    found =
        found || VoDicomTest::ReadWithPydicom(file, {"0008,0018"}).at("0008,0018") == "UI " + sent;
  }
  EXPECT_TRUE(found) << "the stored object is not among the received files";
}

class TlsTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // Each test gets new certificates in its own temporary directory: server, trusted client, and
    // a third one the server never signs with.
    MakeCertificate(myDirectory / "server.key", myDirectory / "server.crt", "storescp");
    MakeCertificate(myDirectory / "client.key", myDirectory / "client.crt", "vorecon");
    MakeCertificate(myDirectory / "other.key", myDirectory / "other.crt", "other");
  }

  // storescp over TLS that requires the client's certificate.
  std::vector<std::string> PeerOptions() const
  {
    // storescp presents the server pair, trusts only client.crt, and rejects a client that shows
    // no certificate.
    return {"+tls",
            (myDirectory / "server.key").string(),
            (myDirectory / "server.crt").string(),
            "--null-passwd",
            "--add-cert-file",
            (myDirectory / "client.crt").string(),
            "--require-peer-cert"};
  }

  // trusted names the file the sender trusts. Choosing server.crt or other.crt decides whether the
  // server's certificate passes verification.
  NetworkSettings TlsSettings(unsigned short port, std::string const& trusted) const
  {
    NetworkSettings settings = PeerSettings(port, "STORESCP");
    settings.tls.enabled = true;
    // The client always presents client.crt, which storescp trusts.
    settings.tls.trustedCertificates = (myDirectory / trusted).string();
    settings.tls.privateKey = (myDirectory / "client.key").string();
    settings.tls.certificate = (myDirectory / "client.crt").string();
    return settings;
  }

  VoTest::TempDirectory myDirectory;
};

TEST_F(TlsTest, StoresOnAPeerWhoseCertificateIsTrusted)
{
  StoreScp const peer(myDirectory, PeerOptions());
  // The sender trusts exactly the certificate storescp presents, so the handshake and the store
  // both succeed.
  Network network(TlsSettings(peer.Port(), "server.crt"));
  Object object = MakeObject(MrImageStorage);
  EXPECT_TRUE(object.Store(network));
  network.Close();
  EXPECT_EQ(1u, peer.Received().size());
}

TEST_F(TlsTest, RefusesAPeerWhoseCertificateIsNotTrusted)
{
  StoreScp const peer(myDirectory, PeerOptions());
  // The sender trusts only other.crt, so verifying the server's certificate fails and nothing is
  // stored.
  Network network(TlsSettings(peer.Port(), "other.crt"));
  Object object = MakeObject(MrImageStorage);
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(object.Store(network));
  std::string const errors = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(errors, HasSubstr("DICOM negotiation failed: TLS error: certificate verify failed. "
                                "Network connection with STORESCP will be disabled.\n"));
  // A failed negotiation disables the sender.
  EXPECT_TRUE(network.IsDisabled());
  EXPECT_TRUE(peer.Received().empty());
}

TEST_F(TlsTest, TlsSenderDoesNotFallBackToAPlainPeer)
{
  // storescp runs without TLS here, and the TLS sender must fail rather than send in plain text.
  StoreScp const peer(myDirectory, {});
  Network network(TlsSettings(peer.Port(), "server.crt"));
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(MakeObject(MrImageStorage).Store(network));
  EXPECT_THAT(::testing::internal::GetCapturedStderr(), HasSubstr("DICOM negotiation failed: "));
  EXPECT_TRUE(peer.Received().empty());
}

struct StatusCase
{
  char const* name;
  unsigned short status;
  bool stored;
  char const* message;  // on standard error; "" for none

  // Names the case in test listings instead of its bytes.
  friend void PrintTo(StatusCase const& c, std::ostream* os) { *os << c.name; }
};

class StatusTest : public ::testing::TestWithParam<StatusCase>
{
};

TEST_P(StatusTest, StoreSucceedsOnSuccessAndWarningsOnly)
{
  StatusCase const& c = GetParam();
  StoragePeerOptions options;
  // The peer answers the single store with the status under test.
  options.statuses = {c.status};
  StoragePeer const peer(options);
  Network network(PeerSettings(peer.Port(), peer.AETitle()));
  Object object = MakeObject(MrImageStorage);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(c.stored, object.Store(network));
  std::string const errors = ::testing::internal::GetCapturedStderr();
  // Only a store that fails disables the sender, so a warning leaves it enabled.
  EXPECT_EQ(!c.stored, network.IsDisabled());
  // Exactly one store reaches the peer in each case, whatever the answer.
  EXPECT_EQ(1, peer.Stores());
  // An empty message means nothing mentioning DICOM may appear on standard error.
  if (*c.message == '\0')
  {
    EXPECT_THAT(errors, ::testing::Not(HasSubstr("DICOM")));
  }
  else
  {
    EXPECT_THAT(errors, HasSubstr(c.message));
  }
}

// 0x0000 and the three B0xx warnings count as stored. 0xA700, 0xC000 and 0x0001 fail, so 0x0001 is
// treated as a failure and not a warning.
INSTANTIATE_TEST_SUITE_P(
    Statuses, StatusTest,
    ::testing::Values(
        StatusCase{"Success", 0x0000, true, ""},
        StatusCase{"Coercion", 0xB000, true,
                   "DICOM store on PEER succeeded with warning status 0xB000 (coercion of data "
                   "elements)\n"},
        StatusCase{"ElementsDiscarded", 0xB006, true, "warning status 0xB006"},
        StatusCase{"DoesNotMatchClass", 0xB007, true, "warning status 0xB007"},
        StatusCase{"OutOfResources", 0xA700, false,
                   "DICOM cannot send store request: the peer answered with status 0xA700. "
                   "Network connection with PEER will be disabled.\n"},
        StatusCase{"CannotUnderstand", 0xC000, false, "status 0xC000"},
        StatusCase{"OtherWarning", 0x0001, false, "status 0x0001"}),
    [](::testing::TestParamInfo<StatusCase> const& info) { return info.param.name; });

TEST(NetworkTest, DirectoryStopsStoringAfterTheFirstFailure)
{
  VoTest::TempDirectory const directory;
  std::vector<fs::path> const files = SaveObjects(directory / "series", MrImageStorage, 3);
  StoragePeerOptions options;
  // Three files meet three scripted answers. The second answer fails, so the third file must never
  // be sent.
  options.statuses = {0x0000, 0xA700, 0x0000};
  StoragePeer const peer(options);
  Network network(PeerSettings(peer.Port(), peer.AETitle()));
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(network.SendDirectory(directory / "series"));
  std::string const errors = ::testing::internal::GetCapturedStderr();
  // Two stores reached the peer: the first file and the one that failed.
  EXPECT_EQ(2, peer.Stores());
  // The error names the second file in name order, the one the 0xA700 answer came back for.
  EXPECT_THAT(errors, HasSubstr("DICOM send failed: \"" + files[1].string() +
                                "\": the peer answered with status 0xA700"));
}

TEST(NetworkTest, PresentationContextFollowsTheSopClass)
{
  StoragePeerOptions options;
  // The peer accepts a presentation context for this one class only.
  options.storageClasses = {CaptureClass};
  StoragePeer const peer(options);
  Network network(PeerSettings(peer.Port(), peer.AETitle()));
  EXPECT_TRUE(MakeObject(CaptureClass).Store(network));
  EXPECT_EQ(std::vector<std::string>{CaptureClass}, peer.StoredClasses());
  ::testing::internal::CaptureStderr();
  // A store of another class then fails for lack of an accepted context, and the peer still counts
  // only the first store.
  EXPECT_FALSE(MakeObject(MrImageStorage).Store(network));
  EXPECT_THAT(
      ::testing::internal::GetCapturedStderr(),
      HasSubstr("the peer accepted no presentation context for SOP class " + MrImageStorage));
  EXPECT_EQ(1, peer.Stores());
}

TEST(NetworkTest, RefusedAssociationDisablesTheSenderForGood)
{
  VoTest::TempDirectory const directory;
  std::vector<fs::path> const files = SaveObjects(directory / "series", MrImageStorage, 1);
  StoragePeerOptions options;
  // The peer refuses every association request.
  options.refuse = true;
  StoragePeer const peer(options);
  Network network(PeerSettings(peer.Port(), peer.AETitle()));
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(MakeObject(MrImageStorage).Store(network));
  std::string const errors = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(errors, HasSubstr("DICOM negotiation failed: "));
  EXPECT_THAT(errors, HasSubstr(". Network connection with PEER will be disabled.\n"));
  EXPECT_EQ(1, peer.Associations());
  // Once disabled, Store, SendFile and SendDirectory all fail without trying a new association:
  // the count stays at one.
  EXPECT_FALSE(MakeObject(MrImageStorage).Store(network));
  EXPECT_FALSE(network.SendFile(files[0]));
  EXPECT_FALSE(network.SendDirectory(directory / "series"));
  EXPECT_EQ(1, peer.Associations());
}

// The store returns within the sender's timeout (here its own, of ten seconds); one that hangs
// ends the test at the last guard.
TEST(NetworkTest, SilentPortFailsWithoutHanging)
{
  // A port just found free has no listener, so the connection attempt cannot succeed.
  unsigned short const port = VoTest::FreeLoopbackPort();  // nobody listens there
  NetworkSettings settings = PeerSettings(port, "NOBODY");
  // The sender's own timeout here is 10 seconds instead of the last guard.
  settings.timeoutSeconds = 10;
  Network network(settings);
  ::testing::internal::CaptureStderr();
  // WithoutHang ends the test at the last guard if the store does not return.
  VoTest::WithoutHang("a store to a port where nobody listens",
                      [&] { EXPECT_FALSE(MakeObject(MrImageStorage).Store(network)); });
  EXPECT_THAT(::testing::internal::GetCapturedStderr(),
              HasSubstr("Network connection with NOBODY will be disabled."));
}

TEST(NetworkTest, PathsThatNeedNoPeerDoNotConnect)
{
  VoTest::TempDirectory const directory;
  fs::create_directory(directory / "empty");
  StoragePeer const peer;
  Network network(PeerSettings(peer.Port(), peer.AETitle()));
  // A missing file fails before any connection is made.
  EXPECT_FALSE(network.Send(directory / "missing.dcm"));
  // An empty directory succeeds with nothing to send, and Send on a directory behaves the same.
  EXPECT_TRUE(network.SendDirectory(directory / "empty"));
  EXPECT_TRUE(network.Send(directory / "empty"));
  // No association was opened and the sender is still enabled.
  EXPECT_EQ(0, peer.Associations());
  EXPECT_FALSE(network.IsDisabled());
}

TEST(NetworkTest, KeepAliveEchoesUntilClosed)
{
  StoragePeer const peer;
  NetworkSettings settings = PeerSettings(peer.Port(), peer.AETitle());
  // One echo a second keeps the association in use between stores.
  settings.keepAliveSeconds = 1;
  Network network(settings);
  EXPECT_TRUE(MakeObject(MrImageStorage).Store(network));
  // The proving echo, the keep-alive thread's first, then one a second.
  EXPECT_TRUE(peer.WaitForEchoes(4)) << peer.Echoes();
  // The association is still open while the keep-alive runs.
  EXPECT_EQ(0, peer.Releases());
  network.Close();
  EXPECT_EQ(1, peer.Releases());  // released before Close returned
  int const echoes = peer.Echoes();
  // 1.5 seconds is longer than the one-second interval. An echo sent after Close would show up in
  // the count.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(echoes, peer.Echoes());
  // Keep-alive echoes used the one association and opened no new one.
  EXPECT_EQ(1, peer.Associations());
  // A later store opens a new association and a new keep-alive thread.
  EXPECT_TRUE(MakeObject(MrImageStorage).Store(network));
  EXPECT_EQ(2, peer.Associations());
  // Three more echoes come from the new association's proving echo, its thread's first and one
  // more a second later.
  EXPECT_TRUE(peer.WaitForEchoes(echoes + 3));
}

// The keep-alive's next echo is due long after the last guard: a close that waited for it
// instead of waking the thread ends the test there.
TEST(NetworkTest, CloseWakesTheKeepAliveAtOnce)
{
  StoragePeer const peer;
  NetworkSettings settings = PeerSettings(peer.Port(), peer.AETitle());
  // An hour-long interval means the thread's next echo comes far later than any wait in this test.
  settings.keepAliveSeconds = 3600;
  {
    std::unique_ptr<Network> network(new Network(settings));
    EXPECT_TRUE(MakeObject(MrImageStorage).Store(*network));
    // Two echoes arrive: the proving echo and the keep-alive thread's first.
    EXPECT_TRUE(peer.WaitForEchoes(2));
    // The destructor closes: it joins the keep-alive thread, which releases the association.
    VoTest::WithoutHang("closing the sender", [&] { network.reset(); });
  }
  EXPECT_EQ(1, peer.Releases());
  // No echo was sent while closing, and the association was released once.
  EXPECT_EQ(2, peer.Echoes());
}

TEST(NetworkTest, WithoutConfiguredPeerThereIsNoSender)
{
  // No peer options are set in this process, so no settings come back and Create gives no sender.
  EXPECT_FALSE(NetworkSettings::FromProgramOptions());
  EXPECT_FALSE(Network::Create());
  // Storing with that empty sender fails rather than throwing.
  EXPECT_FALSE(MakeObject(MrImageStorage).Store(Network::Create()));
}

// Returns 1 when the parsed settings are wrong and 2 when Create still gives no sender. Only 0
// passes the death test.
int CheckConfiguredPeer()
{
  SetUpCommandLine({"--VoDicom.Network.PeerHost=127.0.0.1", "--VoDicom.Network.PeerPort=11112",
                    "--VoDicom.Network.AETitle=VORECON", "--VoDicom.Network.PeerAETitle=PACS",
                    "--VoDicom.Network.TimeoutSeconds=3", "--VoDicom.Network.Tls=true",
                    "--VoDicom.Network.Tls.TrustedCertificates=/etc/pacs.crt"});
  boost::optional<NetworkSettings> const settings = NetworkSettings::FromProgramOptions();
  if (!settings || settings->peerHost != "127.0.0.1" || settings->peerPort != 11112 ||
      settings->aeTitle != "VORECON" || settings->peerAETitle != "PACS" ||
      settings->timeoutSeconds != 3 || !settings->tls.enabled ||
      settings->tls.trustedCertificates != "/etc/pacs.crt" || !settings->tls.privateKey.empty())
  {
    return 1;
  }
  return Network::Create() ? 0 : 2;
}

// 0 when the options are refused with a message that names the key.
int CheckRefusedOptions(std::vector<char const*> arguments, std::string const& key)
{
  SetUpCommandLine(arguments);
  std::string const error =
      VoTest::ErrorOf<std::runtime_error>([] { NetworkSettings::FromProgramOptions(); });
  return error.find(key) != std::string::npos ? 0 : 1;
}

TEST(NetworkDeathTest, PeersComeFromOptions)
{
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  // Each EXPECT_EXIT runs its helper in a fresh child, so the command lines of the cases do not
  // mix.
  EXPECT_EXIT(std::exit(CheckConfiguredPeer()), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(std::exit(CheckRefusedOptions({"--VoDicom.Network.PeerHost=pacs"},
                                            "VoDicom.Network.PeerPort is missing")),
              ::testing::ExitedWithCode(0), "");
  // 70000 is above 65535, the largest value of the unsigned short port.
  EXPECT_EXIT(std::exit(CheckRefusedOptions(
                  {"--VoDicom.Network.PeerHost=pacs", "--VoDicom.Network.PeerPort=70000",
                   "--VoDicom.Network.AETitle=A", "--VoDicom.Network.PeerAETitle=B"},
                  "VoDicom.Network.PeerPort holds 70000")),
              ::testing::ExitedWithCode(0), "");
  // TLS turned on without trusted certificates is refused.
  EXPECT_EXIT(std::exit(CheckRefusedOptions(
                  {"--VoDicom.Network.PeerHost=pacs", "--VoDicom.Network.PeerPort=104",
                   "--VoDicom.Network.AETitle=A", "--VoDicom.Network.PeerAETitle=B",
                   "--VoDicom.Network.Tls=true"},
                  "VoDicom.Network.Tls.TrustedCertificates is missing")),
              ::testing::ExitedWithCode(0), "");
  // Trusted certificates given while TLS is not turned on is refused too.
  EXPECT_EXIT(std::exit(CheckRefusedOptions(
                  {"--VoDicom.Network.PeerHost=pacs", "--VoDicom.Network.PeerPort=104",
                   "--VoDicom.Network.AETitle=A", "--VoDicom.Network.PeerAETitle=B",
                   "--VoDicom.Network.Tls.TrustedCertificates=/etc/pacs.crt"},
                  "VoDicom.Network.Tls is missing")),
              ::testing::ExitedWithCode(0), "");
  // The 19-character title is longer than the 16 characters a DICOM AE title may hold.
  EXPECT_EXIT(
      std::exit(CheckRefusedOptions(
          {"--VoDicom.Network.PeerHost=pacs", "--VoDicom.Network.PeerPort=104",
           "--VoDicom.Network.AETitle=MUCH_TOO_LONG_TITLE", "--VoDicom.Network.PeerAETitle=B"},
          "VoDicom.Network.AETitle holds 'MUCH_TOO_LONG_TITLE'")),
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
