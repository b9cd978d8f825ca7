/*
 * Builds the sender's settings from the VoDicom.Network program options. It registers the option
 * group, then reads the four peer options: it returns none when all four are absent and throws
 * when only some are given. Host, port, both AE titles, the timeout and the TLS files are then
 * checked in that order. Each refusal throws std::runtime_error through Refuse, with the key in
 * its text, and keepAliveSeconds keeps its default.
 */
#include "Dicom/NetworkSettings.h"

#include <stdexcept>

#include <boost/program_options/options_description.hpp>
#include <boost/program_options/value_semantic.hpp>
#include <boost/thread/recursive_mutex.hpp>

#include "System/Utilities/ProgramOptions.h"

namespace VoDicom
{

char const* const NetworkSettings::PeerHostKey = "VoDicom.Network.PeerHost";
char const* const NetworkSettings::PeerPortKey = "VoDicom.Network.PeerPort";
char const* const NetworkSettings::AETitleKey = "VoDicom.Network.AETitle";
char const* const NetworkSettings::PeerAETitleKey = "VoDicom.Network.PeerAETitle";
char const* const NetworkSettings::TimeoutKey = "VoDicom.Network.TimeoutSeconds";
char const* const NetworkSettings::TlsKey = "VoDicom.Network.Tls";
char const* const NetworkSettings::TrustedCertificatesKey =
    "VoDicom.Network.Tls.TrustedCertificates";
char const* const NetworkSettings::PrivateKeyKey = "VoDicom.Network.Tls.PrivateKey";
char const* const NetworkSettings::CertificateKey = "VoDicom.Network.Tls.Certificate";

namespace
{

// Never returns; for example "DICOM network option VoDicom.Network.PeerHost is empty."
void Refuse(std::string const& key, std::string const& problem)
{
  throw std::runtime_error("DICOM network option " + key + " " + problem);
}

// An AE title: 1 to 16 characters, no backslash or control character, not only blanks.
void CheckAETitle(char const* key, std::string const& title)
{
  // An empty or over-long title starts as not printable, and the loop cannot turn that back to
  // true, so 17 characters are refused whatever they are; a title of spaces only passes the
  // character test and fails through blank.
  bool printable = !title.empty() && title.size() <= 16;
  bool blank = true;
  for (char const c : title)
  {
    // Only ASCII 32 to 126 pass, so control bytes and bytes of 128 or more fail whether char is
    // signed or not.
    printable = printable && c >= 32 && c < 127 && c != '\\';
    blank = blank && c == ' ';
  }
  if (!printable || blank)
  {
    Refuse(key, "holds '" + title + "', which is not an AE title of 1 to 16 characters.");
  }
}

}  // namespace

boost::optional<NetworkSettings> NetworkSettings::FromProgramOptions()
{
  namespace po = boost::program_options;
  po::options_description group("DICOM network options");
  group.add_options()(PeerHostKey, po::value<std::string>(), "Host of the DICOM storage peer.")(
      PeerPortKey, po::value<int>(), "Port of the DICOM storage peer.")(
      AETitleKey, po::value<std::string>(), "Own AE title towards the DICOM storage peer.")(
      PeerAETitleKey, po::value<std::string>(), "AE title of the DICOM storage peer.")(
      TimeoutKey, po::value<int>(), "Seconds to wait for the DICOM storage peer (default 30).")(
      TlsKey, po::value<bool>(), "Talk to the DICOM storage peer over TLS (true or false).")(
      TrustedCertificatesKey, po::value<std::string>(),
      "PEM file of the certificates trusted to sign the DICOM storage peer's certificate.")(
      PrivateKeyKey, po::value<std::string>(), "PEM file of the own TLS private key.")(
      CertificateKey, po::value<std::string>(), "PEM file of the own TLS certificate.");
  VoSystem::ProgramOptions const options;
  options.AddOptions(group);

  // Held until the function returns or throws; being recursive, the lock may be taken again by
  // this thread within the Get calls.
  boost::recursive_mutex::scoped_lock lock(options.Impl().Lock());
  boost::optional<std::string> const host = options.Get<std::string>(PeerHostKey);
  boost::optional<int> const port = options.Get<int>(PeerPortKey);
  boost::optional<std::string> const title = options.Get<std::string>(AETitleKey);
  boost::optional<std::string> const peerTitle = options.Get<std::string>(PeerAETitleKey);
  // The timeout and TLS options are then neither read nor checked.
  if (!host && !port && !title && !peerTitle)
  {
    return boost::none;
  }
  // The first missing key in this order is named: with host and port but no titles, the error
  // names VoDicom.Network.AETitle.
  char const* const peerKeys[] = {PeerHostKey, PeerPortKey, AETitleKey, PeerAETitleKey};
  bool const given[] = {bool(host), bool(port), bool(title), bool(peerTitle)};
  for (int i = 0; i < 4; ++i)
  {
    if (!given[i])
    {
      Refuse(peerKeys[i], "is missing: a DICOM peer needs its host, port and both AE titles.");
    }
  }

  NetworkSettings settings;
  settings.peerHost = *host;
  if (settings.peerHost.empty())
  {
    Refuse(PeerHostKey, "is empty.");
  }
  // Checked on the int before the narrowing below, since 70000 would otherwise wrap to 4464.
  if (*port < 1 || *port > 65535)
  {
    Refuse(PeerPortKey, "holds " + std::to_string(*port) + ", which is not a port (1 to 65535).");
  }
  settings.peerPort = static_cast<unsigned short>(*port);
  CheckAETitle(AETitleKey, *title);
  CheckAETitle(PeerAETitleKey, *peerTitle);
  settings.aeTitle = *title;
  settings.peerAETitle = *peerTitle;
  // When absent, the timeout keeps its default of 30 seconds; 0 or less is refused.
  if (boost::optional<int> const timeout = options.Get<int>(TimeoutKey))
  {
    if (*timeout < 1)
    {
      Refuse(TimeoutKey, "holds " + std::to_string(*timeout) + ", which is not a positive time.");
    }
    settings.timeoutSeconds = *timeout;
  }

  boost::optional<bool> const tls = options.Get<bool>(TlsKey);
  settings.tls.enabled = tls.value_or(false);
  boost::optional<std::string> const trusted = options.Get<std::string>(TrustedCertificatesKey);
  boost::optional<std::string> const key = options.Get<std::string>(PrivateKeyKey);
  boost::optional<std::string> const certificate = options.Get<std::string>(CertificateKey);
  // An absent TLS option counts as plain; with TLS set to false, certificate options pass but are
  // not copied, so the TLS files stay empty.
  if (settings.tls.enabled)
  {
    if (!trusted || trusted->empty())
    {
      Refuse(TrustedCertificatesKey,
             "is missing: TLS verifies the peer's certificate against trusted certificates.");
    }
    if (bool(key) != bool(certificate))
    {
      // Names the one that is missing: a key without a certificate refuses CertificateKey, a
      // certificate without a key refuses PrivateKeyKey.
      Refuse(key ? CertificateKey : PrivateKeyKey,
             "is missing: the own private key and certificate go together.");
    }
    settings.tls.trustedCertificates = *trusted;
    settings.tls.privateKey = key.value_or("");
    settings.tls.certificate = certificate.value_or("");
  }
  else if (!tls && (trusted || key || certificate))
  {
    // Certificates without a word on TLS: a plain connection may not be what was meant.
    Refuse(TlsKey, "is missing, but TLS certificates are configured: say true or false.");
  }
  return settings;
}

}  // namespace VoDicom
