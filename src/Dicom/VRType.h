// The value representations and the empty-value policy passed with every typed insert.
#pragma once

namespace VoDicom
{

// Value representations in the order of DCMTK's list (alphabetical, but FL before FD); the
// numbers are stored and compared as they are. DcmtkVR.h translates them to DCMTK's own.
enum class VRType : int
{
  AE = 101,
  AS = 102,
  AT = 103,
  CS = 104,
  DA = 105,
  DS = 106,
  DT = 107,
  FL = 108,
  FD = 109,
  IS = 110,
  LO = 111,
  LT = 112,
  OB = 113,
  OF = 114,
  OW = 115,
  PN = 116,
  SH = 117,
  SL = 118,
  SQ = 119,
  SS = 120,
  ST = 121,
  TM = 122,
  UI = 123,
  UL = 124,
  US = 125,
  UT = 126,
  Unknown = 127
};

// What an insert does with an empty string or an array of count 0. Only SkipEmpty is tested;
// every other value behaves as Always. Inserts of a single number ignore the policy.
enum class InsertPolicy : int
{
  Always = 9423,    // an empty element is written
  SkipEmpty = 3823  // nothing is written, and the insert reports success
};

}  // namespace VoDicom
