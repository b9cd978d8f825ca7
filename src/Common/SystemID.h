// The identity of the system that acquired a scan, as an archive header records it: site,
// suite, host, unique identifier, software label and system type, configured by options.
#pragma once

#include <string>

#include <boost/serialization/access.hpp>
#include <boost/serialization/export.hpp>
#include <boost/serialization/version.hpp>

namespace VoRecon
{

class AnonymizationPolicy;

class SystemID
{
public:
  // All six texts empty.
  SystemID();
  SystemID(std::string const& hospitalName, std::string const& suiteID, std::string const& hostID,
           std::string const& uid, std::string const& softwareLabel, std::string const& icnType);

  // The identity configured by the "VoRecon.SystemID.*" options; an option without a value
  // gives its default (empty; for the unique identifier the host name, for the software
  // label the build platform, for the type "Unsupported"). Declares the options on its
  // first call in the process.
  static SystemID Create();
  // Declares the six options.
  static void SetupProgramOptions();

  // At the full level the site, suite, host and unique identifier are emptied.
  void Anonymize(AnonymizationPolicy const& policy);

  std::string const& HospitalName() const { return myHospitalName; }
  std::string const& SuiteID() const { return mySuiteID; }
  std::string const& HostID() const { return myHostID; }
  std::string const& UID() const { return myUID; }
  std::string const& SoftwareLabel() const { return mySoftwareLabel; }
  std::string const& IcnType() const { return myIcnType; }

  bool operator==(SystemID const& other) const;
  bool operator!=(SystemID const& other) const { return !(*this == other); }

private:
  friend class boost::serialization::access;

  // "HospitalName", "SuiteID", "HostID", "UID", "SoftwareLabel", then "IcnType" from class
  // version 1 on. Compiled for the XML and binary archives in ArchiveDocuments.cpp.
  template <class Archive>
  void serialize(Archive& archive, unsigned int version);

  std::string myHospitalName;
  std::string mySuiteID;
  std::string myHostID;
  std::string myUID;
  std::string mySoftwareLabel;
  std::string myIcnType;
};

}  // namespace VoRecon

BOOST_CLASS_VERSION(VoRecon::SystemID, 1)
BOOST_CLASS_EXPORT_KEY2(VoRecon::SystemID, "VoRecon::SystemID")
