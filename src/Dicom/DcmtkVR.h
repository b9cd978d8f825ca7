// Translation between VoDicom::VRType and DCMTK's DcmEVR. DCMTK has reordered its enumeration
// between versions, so both directions walk one explicit table instead of counting.
#pragma once

#include "dcmtk/config/osconfig.h"  // first of every DCMTK include

#include "dcmtk/dcmdata/dcvr.h"

#include "Dicom/VRType.h"

namespace VoDicom
{

// EVR_UN for Unknown and any value outside the table.
DcmEVR TranslateVR(VRType vr);

// Unknown for DCMTK's context-dependent and internal kinds and for EVR_UN.
VRType TranslateVR(DcmEVR vr);

}  // namespace VoDicom
