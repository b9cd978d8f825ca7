/*
 * Maps five maker-private groups of the data set (0009, 0019, 0021, 0023 and 0025) onto the fields
 * of five module classes. Each group has one constant table, and each entry pairs a value
 * representation, a group and element number, and a pointer to the member that holds the value.
 * Every module's Write passes its table, itself and the data set to WritePrivateElements, and Read
 * passes the same three to ReadPrivateElements. So the tables alone decide which elements a module
 * covers and how each is typed. The modules share no state, and a constructor only sets the
 * private creator string, which its table maps to element 0x0010 like any other value.
 */
#include "Dicom/PrivateModules.h"

#include "Dicom/PrivateElements.h"

namespace VoDicom
{
namespace MR
{

namespace
{

// The tables sit in an unnamed namespace, so they are visible only in this file and are built once
// as constants. Element numbers follow the private-block rule: the creator at (0009,0010) reserves
// block 0x10, so element 0x1002 is offset 0x02 of that block. Each VR matches its member type
// here: LO, SH and UI go to strings and SL to int.
PrivateElement<PrivateIdentityModule> const IdentityElements[] = {
    Private<VRType::LO>(0x0009, 0x0010, &PrivateIdentityModule::privateCreator),
    Private<VRType::SH>(0x0009, 0x1002, &PrivateIdentityModule::suiteId),
    Private<VRType::SH>(0x0009, 0x1004, &PrivateIdentityModule::productName),
    Private<VRType::SH>(0x0009, 0x1030, &PrivateIdentityModule::serviceId),
    Private<VRType::SH>(0x0009, 0x1031, &PrivateIdentityModule::mobileLocation),
    Private<VRType::UI>(0x0009, 0x10E3, &PrivateIdentityModule::equipmentUid),
    Private<VRType::SL>(0x0009, 0x1027, &PrivateIdentityModule::imageActualDateTime),
    Private<VRType::SL>(0x0009, 0x10E9, &PrivateIdentityModule::seriesActualDateTime),
};

// DS values are decimal text, so every DS member is a std::string. SL maps to int, UL to unsigned
// int, SS to short, FL to float, and the DT psdDateTime to a string. Entries are grouped by VR
// rather than sorted by element. The creator entry therefore sits among the LO entries, and user23
// and user24 (10DF, 10E0) follow user22 before 10BE. Adding a field means adding both a member and
// an entry, because Write and Read reach members only through this table.
PrivateElement<PrivateAcquisitionModule> const AcquisitionElements[] = {
    Private<VRType::DS>(0x0019, 0x100F, &PrivateAcquisitionModule::horizontalLandmark),
    Private<VRType::DS>(0x0019, 0x1019, &PrivateAcquisitionModule::startLocation),
    Private<VRType::DS>(0x0019, 0x101B, &PrivateAcquisitionModule::endLocation),
    Private<VRType::DS>(0x0019, 0x101E, &PrivateAcquisitionModule::dfovRect),
    Private<VRType::DS>(0x0019, 0x107D, &PrivateAcquisitionModule::te2),
    Private<VRType::DS>(0x0019, 0x107F, &PrivateAcquisitionModule::tableDelta),
    Private<VRType::DS>(0x0019, 0x1084, &PrivateAcquisitionModule::sarPeak),
    Private<VRType::DS>(0x0019, 0x1087, &PrivateAcquisitionModule::repTime),
    Private<VRType::DS>(0x0019, 0x108D, &PrivateAcquisitionModule::minDat),
    Private<VRType::DS>(0x0019, 0x1091, &PrivateAcquisitionModule::pauseTime),
    Private<VRType::DS>(0x0019, 0x1093, &PrivateAcquisitionModule::apsFrequency),
    Private<VRType::DS>(0x0019, 0x10A7, &PrivateAcquisitionModule::user0),
    Private<VRType::DS>(0x0019, 0x10A8, &PrivateAcquisitionModule::user1),
    Private<VRType::DS>(0x0019, 0x10A9, &PrivateAcquisitionModule::user2),
    Private<VRType::DS>(0x0019, 0x10AA, &PrivateAcquisitionModule::user3),
    Private<VRType::DS>(0x0019, 0x10AB, &PrivateAcquisitionModule::user4),
    Private<VRType::DS>(0x0019, 0x10AC, &PrivateAcquisitionModule::user5),
    Private<VRType::DS>(0x0019, 0x10AD, &PrivateAcquisitionModule::user6),
    Private<VRType::DS>(0x0019, 0x10AE, &PrivateAcquisitionModule::user7),
    Private<VRType::DS>(0x0019, 0x10AF, &PrivateAcquisitionModule::user8),
    Private<VRType::DS>(0x0019, 0x10B0, &PrivateAcquisitionModule::user9),
    Private<VRType::DS>(0x0019, 0x10B1, &PrivateAcquisitionModule::user10),
    Private<VRType::DS>(0x0019, 0x10B2, &PrivateAcquisitionModule::user11),
    Private<VRType::DS>(0x0019, 0x10B3, &PrivateAcquisitionModule::user12),
    Private<VRType::DS>(0x0019, 0x10B4, &PrivateAcquisitionModule::user13),
    Private<VRType::DS>(0x0019, 0x10B5, &PrivateAcquisitionModule::user14),
    Private<VRType::DS>(0x0019, 0x10B6, &PrivateAcquisitionModule::user15),
    Private<VRType::DS>(0x0019, 0x10B7, &PrivateAcquisitionModule::user16),
    Private<VRType::DS>(0x0019, 0x10B8, &PrivateAcquisitionModule::user17),
    Private<VRType::DS>(0x0019, 0x10B9, &PrivateAcquisitionModule::user18),
    Private<VRType::DS>(0x0019, 0x10BA, &PrivateAcquisitionModule::user19),
    Private<VRType::DS>(0x0019, 0x10BB, &PrivateAcquisitionModule::user20),
    Private<VRType::DS>(0x0019, 0x10BC, &PrivateAcquisitionModule::user21),
    Private<VRType::DS>(0x0019, 0x10BD, &PrivateAcquisitionModule::user22),
    Private<VRType::DS>(0x0019, 0x10DF, &PrivateAcquisitionModule::user23),
    Private<VRType::DS>(0x0019, 0x10E0, &PrivateAcquisitionModule::user24),
    Private<VRType::DS>(0x0019, 0x10BE, &PrivateAcquisitionModule::projectionAngle),
    Private<VRType::DS>(0x0019, 0x10D9, &PrivateAcquisitionModule::concatSat),
    Private<VRType::DS>(0x0019, 0x10E2, &PrivateAcquisitionModule::vencScale),
    Private<VRType::DS>(0x0019, 0x10F9, &PrivateAcquisitionModule::mpsTg),
    Private<VRType::LO>(0x0019, 0x109C, &PrivateAcquisitionModule::psdName),
    Private<VRType::LO>(0x0019, 0x0010, &PrivateAcquisitionModule::privateCreator),
    Private<VRType::LO>(0x0019, 0x1018, &PrivateAcquisitionModule::startRas),
    Private<VRType::LO>(0x0019, 0x101A, &PrivateAcquisitionModule::endRas),
    Private<VRType::LO>(0x0019, 0x109E, &PrivateAcquisitionModule::psdIName),
    Private<VRType::SH>(0x0019, 0x10D3, &PrivateAcquisitionModule::projectionName),
    Private<VRType::SL>(0x0019, 0x1092, &PrivateAcquisitionModule::slocFov),
    Private<VRType::SL>(0x0019, 0x1097, &PrivateAcquisitionModule::userBitmap),
    Private<VRType::SL>(0x0019, 0x10A2, &PrivateAcquisitionModule::rawDataRunNumber),
    Private<VRType::UL>(0x0019, 0x10A3, &PrivateAcquisitionModule::calFieldStrength),
    Private<VRType::SS>(0x0019, 0x1011, &PrivateAcquisitionModule::seriesContrast),
    Private<VRType::SS>(0x0019, 0x1012, &PrivateAcquisitionModule::seriesPulseSequence),
    Private<VRType::SS>(0x0019, 0x1017, &PrivateAcquisitionModule::seriesPlane),
    Private<VRType::SS>(0x0019, 0x107E, &PrivateAcquisitionModule::numberOfEchoes),
    Private<VRType::SS>(0x0019, 0x1081, &PrivateAcquisitionModule::contiguous),
    Private<VRType::SS>(0x0019, 0x1088, &PrivateAcquisitionModule::imagesPerCycle),
    Private<VRType::SS>(0x0019, 0x108A, &PrivateAcquisitionModule::mpsR1),
    Private<VRType::SS>(0x0019, 0x108B, &PrivateAcquisitionModule::mpsR2),
    Private<VRType::SS>(0x0019, 0x108F, &PrivateAcquisitionModule::swapPhaseFrequency),
    Private<VRType::SS>(0x0019, 0x1090, &PrivateAcquisitionModule::pauseInterval),
    Private<VRType::SS>(0x0019, 0x1094, &PrivateAcquisitionModule::apsTg),
    Private<VRType::SS>(0x0019, 0x1095, &PrivateAcquisitionModule::apsR1),
    Private<VRType::SS>(0x0019, 0x1096, &PrivateAcquisitionModule::apsR2),
    Private<VRType::SS>(0x0019, 0x109B, &PrivateAcquisitionModule::pulseSequenceMode),
    Private<VRType::SS>(0x0019, 0x109F, &PrivateAcquisitionModule::coilType),
    Private<VRType::SS>(0x0019, 0x10A0, &PrivateAcquisitionModule::surfaceCoilType),
    Private<VRType::SS>(0x0019, 0x10A1, &PrivateAcquisitionModule::surfaceCoilExt),
    Private<VRType::SS>(0x0019, 0x10A4, &PrivateAcquisitionModule::suppressionTechnique),
    Private<VRType::SS>(0x0019, 0x10C0, &PrivateAcquisitionModule::satBits),
    Private<VRType::SS>(0x0019, 0x10C2, &PrivateAcquisitionModule::satXLocation1),
    Private<VRType::SS>(0x0019, 0x10C3, &PrivateAcquisitionModule::satXLocation2),
    Private<VRType::SS>(0x0019, 0x10C4, &PrivateAcquisitionModule::satYLocation1),
    Private<VRType::SS>(0x0019, 0x10C5, &PrivateAcquisitionModule::satYLocation2),
    Private<VRType::SS>(0x0019, 0x10C6, &PrivateAcquisitionModule::satZLocation1),
    Private<VRType::SS>(0x0019, 0x10C7, &PrivateAcquisitionModule::satZLocation2),
    Private<VRType::SS>(0x0019, 0x10C8, &PrivateAcquisitionModule::satXThickness),
    Private<VRType::SS>(0x0019, 0x10C9, &PrivateAcquisitionModule::satYThickness),
    Private<VRType::SS>(0x0019, 0x10CA, &PrivateAcquisitionModule::satZThickness),
    Private<VRType::SS>(0x0019, 0x10CB, &PrivateAcquisitionModule::flax),
    Private<VRType::SS>(0x0019, 0x10CC, &PrivateAcquisitionModule::venc),
    Private<VRType::SS>(0x0019, 0x10CD, &PrivateAcquisitionModule::thicknessDisclaimer),
    Private<VRType::SS>(0x0019, 0x10CE, &PrivateAcquisitionModule::apsOrMps),
    Private<VRType::SS>(0x0019, 0x10CF, &PrivateAcquisitionModule::mpsBitmap),
    Private<VRType::SS>(0x0019, 0x10D2, &PrivateAcquisitionModule::projectionAlgorithm),
    Private<VRType::SS>(0x0019, 0x10D5, &PrivateAcquisitionModule::fractionalEcho),
    Private<VRType::SS>(0x0019, 0x10D7, &PrivateAcquisitionModule::cPhaseNumber),
    Private<VRType::SS>(0x0019, 0x10D8, &PrivateAcquisitionModule::variableEcho),
    Private<VRType::SS>(0x0019, 0x10F2, &PrivateAcquisitionModule::fPhase),
    Private<VRType::FL>(0x0019, 0x105A, &PrivateAcquisitionModule::scanTime),
    Private<VRType::DT>(0x0019, 0x109D, &PrivateAcquisitionModule::psdDateTime),
};

// DS rotations and timers are strings, SL slab counts are int, and SS prescription and format
// codes are short. Every element lies in block 0x10 of group 0021, under the creator at
// (0021,0010).
PrivateElement<PrivateReliabilityModule> const ReliabilityElements[] = {
    Private<VRType::LO>(0x0021, 0x0010, &PrivateReliabilityModule::privateCreator),
    Private<VRType::DS>(0x0021, 0x1051, &PrivateReliabilityModule::xAxisRotation),
    Private<VRType::DS>(0x0021, 0x1052, &PrivateReliabilityModule::yAxisRotation),
    Private<VRType::DS>(0x0021, 0x1053, &PrivateReliabilityModule::zAxisRotation),
    Private<VRType::DS>(0x0021, 0x105B, &PrivateReliabilityModule::ihTagFa),
    Private<VRType::DS>(0x0021, 0x105C, &PrivateReliabilityModule::ihTagOr),
    Private<VRType::DS>(0x0021, 0x105D, &PrivateReliabilityModule::ihBspti),
    Private<VRType::DS>(0x0021, 0x105E, &PrivateReliabilityModule::rtiaTimer),
    Private<VRType::DS>(0x0021, 0x105F, &PrivateReliabilityModule::fps),
    Private<VRType::SL>(0x0021, 0x1056, &PrivateReliabilityModule::numberOfSlabs),
    Private<VRType::SL>(0x0021, 0x1057, &PrivateReliabilityModule::locationsPerSlab),
    Private<VRType::SL>(0x0021, 0x1058, &PrivateReliabilityModule::overlaps),
    Private<VRType::SL>(0x0021, 0x1059, &PrivateReliabilityModule::slopInt4),
    Private<VRType::SL>(0x0021, 0x105A, &PrivateReliabilityModule::dfax),
    Private<VRType::SS>(0x0021, 0x1035, &PrivateReliabilityModule::seriesRx),
    Private<VRType::SS>(0x0021, 0x1036, &PrivateReliabilityModule::imageRx),
    Private<VRType::SS>(0x0021, 0x1037, &PrivateReliabilityModule::screenFormat),
    Private<VRType::SS>(0x0021, 0x104F, &PrivateReliabilityModule::sliceQuantity),
    Private<VRType::SS>(0x0021, 0x1050, &PrivateReliabilityModule::gpre),
};

// This is the only table with an FD entry, so firstAxTime keeps double precision. Besides the
// creator it has three values: a double, an int and a short.
PrivateElement<PrivateStudyModule> const PrivateStudyElements[] = {
    Private<VRType::LO>(0x0023, 0x0010, &PrivateStudyModule::privateCreator),
    Private<VRType::FD>(0x0023, 0x1070, &PrivateStudyModule::firstAxTime),
    Private<VRType::SL>(0x0023, 0x1074, &PrivateStudyModule::examDeltaCount),
    Private<VRType::SS>(0x0023, 0x107D, &PrivateStudyModule::studyStatus),
};

// protocolData (OB, stored in a vector<char>) is the only entry in these tables given an
// InsertPolicy, SkipEmpty; every other entry uses the Private overload without one. The pulse
// sequence and acquisition count are SS and short, while the other counts are SL and int.
PrivateElement<PrivateSeriesModule> const SeriesElements[] = {
    Private<VRType::LO>(0x0025, 0x0010, &PrivateSeriesModule::privateCreator),
    Private<VRType::SS>(0x0025, 0x1006, &PrivateSeriesModule::seriesPulseSequence),
    Private<VRType::SL>(0x0025, 0x1007, &PrivateSeriesModule::numberOfImages),
    Private<VRType::SL>(0x0025, 0x1010, &PrivateSeriesModule::landmarkCount),
    Private<VRType::SS>(0x0025, 0x1011, &PrivateSeriesModule::numberOfAcquisitions),
    Private<VRType::SL>(0x0025, 0x1014, &PrivateSeriesModule::seriesDeltaCount),
    Private<VRType::SL>(0x0025, 0x1017, &PrivateSeriesModule::seriesComplete),
    Private<VRType::SL>(0x0025, 0x1018, &PrivateSeriesModule::numberArchived),
    Private<VRType::SL>(0x0025, 0x1019, &PrivateSeriesModule::imageCount),
    Private<VRType::SH>(0x0025, 0x101A, &PrivateSeriesModule::prSysId),
    Private<VRType::OB>(0x0025, 0x101B, &PrivateSeriesModule::protocolData,
                        InsertPolicy::SkipEmpty),
};

}  // namespace

// Only privateCreator is set here. The table maps that member to (0009,0010) like any other value,
// so the string it holds when Write runs is the creator written for this group.
PrivateIdentityModule::PrivateIdentityModule() : privateCreator("DRAV_IDEN_01") {}

// The copy constructor copies every field, the creator included, into the new object, and the
// caller receives shared ownership of it typed as a plain Module.
boost::shared_ptr<Module> PrivateIdentityModule::Clone() const
{
  return boost::shared_ptr<Module>(new PrivateIdentityModule(*this));
}

// Write is const: WritePrivateElements receives *this as const and only reads each member through
// the table's member pointers.
void PrivateIdentityModule::Write(DataSet const& dataSet) const
{
  WritePrivateElements(dataSet, *this, IdentityElements);
}

// Read passes *this non-const so ReadPrivateElements can store each element's value through the
// same member pointers Write used. One table serves both directions, which keeps the elements read
// and the elements written in step.
void PrivateIdentityModule::Read(DataSet const& dataSet)
{
  ReadPrivateElements(dataSet, *this, IdentityElements);
}

// Each module's creator string is the value its own table places at (gggg,0010) of its own group.
// Block reservations in different groups are independent, so each module's block 0x10 stands
// alone.
PrivateAcquisitionModule::PrivateAcquisitionModule() : privateCreator("DRAV_ACQU_01") {}

boost::shared_ptr<Module> PrivateAcquisitionModule::Clone() const
{
  return boost::shared_ptr<Module>(new PrivateAcquisitionModule(*this));
}

void PrivateAcquisitionModule::Write(DataSet const& dataSet) const
{
  // The pattern is the same as the identity module, and only the table differs.
  // WritePrivateElements therefore receives the entries in the VR-grouped order of
  // AcquisitionElements, not in element order.
  WritePrivateElements(dataSet, *this, AcquisitionElements);
}

void PrivateAcquisitionModule::Read(DataSet const& dataSet)
{
  ReadPrivateElements(dataSet, *this, AcquisitionElements);
}

// Nothing in this file compares the creator string; it reaches the data set only through the table
// entry at (0021,0010).
PrivateReliabilityModule::PrivateReliabilityModule() : privateCreator("DRAV_RELA_01") {}

boost::shared_ptr<Module> PrivateReliabilityModule::Clone() const
{
  return boost::shared_ptr<Module>(new PrivateReliabilityModule(*this));
}

void PrivateReliabilityModule::Write(DataSet const& dataSet) const
{
  WritePrivateElements(dataSet, *this, ReliabilityElements);
}

void PrivateReliabilityModule::Read(DataSet const& dataSet)
{
  ReadPrivateElements(dataSet, *this, ReliabilityElements);
}

PrivateStudyModule::PrivateStudyModule() : privateCreator("DRAV_STDY_01") {}

boost::shared_ptr<Module> PrivateStudyModule::Clone() const
{
  return boost::shared_ptr<Module>(new PrivateStudyModule(*this));
}

void PrivateStudyModule::Write(DataSet const& dataSet) const
{
  // This module's table is named PrivateStudyElements, not StudyElements, and both Write and Read
  // must use that name.
  WritePrivateElements(dataSet, *this, PrivateStudyElements);
}

void PrivateStudyModule::Read(DataSet const& dataSet)
{
  ReadPrivateElements(dataSet, *this, PrivateStudyElements);
}

// The series creator reserves block 0x10 of group 0025, which holds the counts, the system id and
// the protocol data.
PrivateSeriesModule::PrivateSeriesModule() : privateCreator("DRAV_SERS_01") {}

boost::shared_ptr<Module> PrivateSeriesModule::Clone() const
{
  return boost::shared_ptr<Module>(new PrivateSeriesModule(*this));
}

void PrivateSeriesModule::Write(DataSet const& dataSet) const
{
  // protocolData goes through the same call as the other series values. Its SkipEmpty entry is the
  // only per-entry difference in how this module's table is handed over.
  WritePrivateElements(dataSet, *this, SeriesElements);
}

void PrivateSeriesModule::Read(DataSet const& dataSet)
{
  // Read uses the same table as Write, so protocolData comes back from (0025,101B) into its
  // vector<char> member, and the SS and SL counts fill their short and int members.
  ReadPrivateElements(dataSet, *this, SeriesElements);
}

}  // namespace MR
}  // namespace VoDicom
