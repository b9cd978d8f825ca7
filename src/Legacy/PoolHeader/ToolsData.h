// The tools data `_TOOLSDATA` of the raw header: the system, coil and field-strength
// configuration, seen either as records or as 2048 raw bytes.
#pragma once

#include "System/Utilities/RecordFields.h"

// System configuration, 220 bytes; bytes 6 to 7 and 18 to 19 are named by no field.
#define VO_FIELDS_TD_MR_CFG(FIELD, UNMAPPED) \
  FIELD(0, fileFormatRev, int, )             \
  FIELD(4, researchSite, short, )            \
  UNMAPPED(6, unnamed_6, char, [2])          \
  FIELD(8, lineFreq, int, )                  \
  FIELD(12, specRFamp, short, )              \
  FIELD(14, broadBandXcvr, short, )          \
  FIELD(16, trDither, short, )               \
  UNMAPPED(18, unnamed_18, char, [2])        \
  FIELD(20, rfBodyVectorZ, int, )            \
  FIELD(24, rfBodyLength, int, )             \
  FIELD(28, rfBodyRadius, int, )             \
  FIELD(32, rfHeadVectorY, int, )            \
  FIELD(36, rfHeadVectorZ, int, )            \
  FIELD(40, rfHeadLength, int, )             \
  FIELD(44, rfHeadRadius, int, )             \
  FIELD(48, xfull, int, )                    \
  FIELD(52, yfull, int, )                    \
  FIELD(56, zfull, int, )                    \
  FIELD(60, gradientScale, float, )          \
  FIELD(64, minGradRamp, int, )              \
  FIELD(68, ampCalHead, int, )               \
  FIELD(72, ampCalBody, int, )               \
  FIELD(76, magnetType, int, )               \
  FIELD(80, fieldStrength, int, )            \
  FIELD(84, isoVectorZ, int, )               \
  FIELD(88, tableLimit, int, )               \
  FIELD(92, begTravel, int, )                \
  FIELD(96, endTravel, int, )                \
  FIELD(100, maxGradShim, int, )             \
  FIELD(104, hpdl, int, )                    \
  FIELD(108, bpdl, int, )                    \
  FIELD(112, hpsl, int, )                    \
  FIELD(116, bpsl, int, )                    \
  FIELD(120, hpv, int, )                     \
  FIELD(124, bpv, int, )                     \
  FIELD(128, hqpc, float, )                  \
  FIELD(132, bqpc, float, )                  \
  FIELD(136, hllr, int, )                    \
  FIELD(140, bllr, int, )                    \
  FIELD(144, netLoss, float, )               \
  FIELD(148, maxCoilCurrent, int, )          \
  FIELD(152, aveCoilCurrent, int, )          \
  FIELD(156, fixedHWtdel, int, )             \
  FIELD(160, cineTdel, int, )                \
  FIELD(164, minBW, int, )                   \
  FIELD(168, edrThreshold, int, )            \
  FIELD(172, numAPs, int, )                  \
  FIELD(176, sizeAP0, int, )                 \
  FIELD(180, sizeAP1, int, )                 \
  FIELD(184, sizeAP2, int, )                 \
  FIELD(188, sizeAP3, int, )                 \
  FIELD(192, numTPSmemBds, int, )            \
  FIELD(196, sizeTPSmemBd0, int, )           \
  FIELD(200, sizeTPSmemBd1, int, )           \
  FIELD(204, sizeTPSmemBd2, int, )           \
  FIELD(208, sizeTPSmemBd3, int, )           \
  FIELD(212, sizeTPSmemBd4, int, )           \
  FIELD(216, numRcvrs, int, )
// Each field sits at the previous field's offset plus its size, and UNMAPPED entries fill the gaps
// so the offsets stay contiguous. researchSite, a short at 4, ends at 6, so two unnamed bytes
// bring lineFreq to 8. trDither ends at 18, so two more bring rfBodyVectorZ to 20. The size 220 is
// the last field's offset 216 plus its 4-byte int. TOOLSDATA_INFO puts the coil array at 220,
// sixteen 64-byte entries up to 1244, and the 4-byte field strength ends at 1248. Bytes 1248 to
// 2047 are reachable only through toolsdataBuffer.
VO_RECORD(TD_MR_CFG, 220, VO_FIELDS_TD_MR_CFG)

// One coil configuration, 64 bytes; bytes 26 to 27 and 46 to 47 are named by no field.
#define VO_FIELDS_TD_COIL_CFG(FIELD, UNMAPPED) \
  FIELD(0, coilName, char, [16])               \
  FIELD(16, korecName, char, [4])              \
  FIELD(20, coilType, int, )                   \
  FIELD(24, extremity, short, )                \
  UNMAPPED(26, unnamed_26, char, [2])          \
  FIELD(28, cableLoss, float, )                \
  FIELD(32, coilLoss, float, )                 \
  FIELD(36, reconScale, float, )               \
  FIELD(40, linearQuad, int, )                 \
  FIELD(44, multiCoil, short, )                \
  UNMAPPED(46, unnamed_46, char, [2])          \
  FIELD(48, numRec, int, )                     \
  FIELD(52, startRec, int, )                   \
  FIELD(56, endRec, int, )                     \
  FIELD(60, mcPortEnable, int, )
VO_RECORD(TD_COIL_CFG, 64, VO_FIELDS_TD_COIL_CFG)

// Field strength, 4 bytes.
#define VO_FIELDS_TD_FS_CFG(FIELD, UNMAPPED) FIELD(0, field_strength, float, )
VO_RECORD(TD_FS_CFG, 4, VO_FIELDS_TD_FS_CFG)

// The structured view, 1248 bytes.
#define VO_FIELDS_TOOLSDATA_INFO(FIELD, UNMAPPED) \
  FIELD(0, mrCfg, TD_MR_CFG, )                    \
  FIELD(220, coilCfg, TD_COIL_CFG, [16])          \
  FIELD(1244, fsCfg, TD_FS_CFG, )
VO_RECORD(TOOLSDATA_INFO, 1248, VO_FIELDS_TOOLSDATA_INFO)

// The section: two views of the same 2048 bytes.
#define VO_FIELDS_TOOLSDATA(FIELD, UNMAPPED) \
  FIELD(0, toolsdataInfo, TOOLSDATA_INFO, )  \
  FIELD(0, toolsdataBuffer, char, [2048])
VO_RECORD_UNION(_TOOLSDATA, 2048, VO_FIELDS_TOOLSDATA)

VO_RECORD_FIELD_MAP_DECLARATION(TD_MR_CFG)
VO_RECORD_FIELD_MAP_DECLARATION(TD_COIL_CFG)
VO_RECORD_FIELD_MAP_DECLARATION(TD_FS_CFG)
VO_RECORD_FIELD_MAP_DECLARATION(TOOLSDATA_INFO)
VO_RECORD_FIELD_MAP_DECLARATION(_TOOLSDATA)
