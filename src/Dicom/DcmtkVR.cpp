/*
 * Maps each VRType to DCMTK's DcmEVR and back through one table of pairs. Both overloads search
 * that table from the start. A VR that has no row maps to EVR_UN in one direction and to Unknown
 * in the other.
 */
#include "Dicom/DcmtkVR.h"

namespace VoDicom
{

namespace
{

struct VRPair
{
  VRType vr;
  DcmEVR evr;
};

// Each VRType and each DcmEVR appears in only one row, so either search finds at most one match.
// The order of the rows does not affect the result.
VRPair const VRTable[] = {
    {VRType::AE, EVR_AE}, {VRType::AS, EVR_AS}, {VRType::AT, EVR_AT}, {VRType::CS, EVR_CS},
    {VRType::DA, EVR_DA}, {VRType::DS, EVR_DS}, {VRType::DT, EVR_DT}, {VRType::FL, EVR_FL},
    {VRType::FD, EVR_FD}, {VRType::IS, EVR_IS}, {VRType::LO, EVR_LO}, {VRType::LT, EVR_LT},
    {VRType::OB, EVR_OB}, {VRType::OF, EVR_OF}, {VRType::OW, EVR_OW}, {VRType::PN, EVR_PN},
    {VRType::SH, EVR_SH}, {VRType::SL, EVR_SL}, {VRType::SQ, EVR_SQ}, {VRType::SS, EVR_SS},
    {VRType::ST, EVR_ST}, {VRType::TM, EVR_TM}, {VRType::UI, EVR_UI}, {VRType::UL, EVR_UL},
    {VRType::US, EVR_US}, {VRType::UT, EVR_UT},
};

}  // namespace

DcmEVR TranslateVR(VRType vr)
{
  for (VRPair const& pair : VRTable)
  {
    if (pair.vr == vr)
    {
      return pair.evr;
    }
  }
  return EVR_UN;
}

VRType TranslateVR(DcmEVR vr)
{
  for (VRPair const& pair : VRTable)
  {
    if (pair.evr == vr)
    {
      return pair.vr;
    }
  }
  return VRType::Unknown;
}

}  // namespace VoDicom
