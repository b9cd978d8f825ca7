// Where and how the DICOM sender reaches its storage peer. Nothing is assumed: without a
// configured peer there is no sender.
#pragma once

#include <string>

#include <boost/optional.hpp>

namespace VoDicom
{

// TLS through DCMTK's TLS layer. When enabled the peer's certificate is always verified
// against the trusted certificates; the own key and certificate are given together or not
// at all (a peer that asks for a client certificate needs them).
struct NetworkTlsSettings
{
  bool enabled = false;
  std::string trustedCertificates;  // PEM file of the certificates that may sign the peer's
  std::string privateKey;           // PEM file, not encrypted: keep it readable by the owner only
  std::string certificate;          // PEM file
};

struct NetworkSettings
{
  std::string peerHost;
  unsigned short peerPort = 0;
  std::string aeTitle;
  std::string peerAETitle;
  // The longest wait for a connection, an association answer or a message from the peer.
  int timeoutSeconds = 30;
  // The pause between the echoes that keep an idle association open.
  int keepAliveSeconds = 5;
  NetworkTlsSettings tls;

  // The settings of the options VoDicom.Network.*: none unless a peer is configured (host,
  // port and both AE titles). Throws std::runtime_error naming the option when the options
  // are given only in part or hold a value the sender cannot use.
  static boost::optional<NetworkSettings> FromProgramOptions();

  // The option keys, as registered.
  static char const* const PeerHostKey;
  static char const* const PeerPortKey;
  static char const* const AETitleKey;
  static char const* const PeerAETitleKey;
  static char const* const TimeoutKey;
  static char const* const TlsKey;
  static char const* const TrustedCertificatesKey;
  static char const* const PrivateKeyKey;
  static char const* const CertificateKey;
};

}  // namespace VoDicom
