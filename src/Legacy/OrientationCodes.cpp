#include "Legacy/OrientationCodes.h"

#include "Common/ReconException.h"
#include "Legacy/CodeTable.h"
#include "System/Exceptions/CommonExceptionBaseT.h"
#include "System/Utilities/CodeLocation.h"

namespace VoRecon
{
namespace Legacy
{
namespace
{

CodeRow<VoRecon::Rotation> const Rotations[] = {
    {0, VoRecon::Rotation::Rotate0},
    {1, VoRecon::Rotation::Rotate90},
    {2, VoRecon::Rotation::Rotate180},
    {3, VoRecon::Rotation::Rotate270},
};

// Code 2 is not one of them.
CodeRow<VoRecon::Transpose> const Transposes[] = {
    {0, VoRecon::Transpose::Code0},
    {1, VoRecon::Transpose::Code1},
    {3, VoRecon::Transpose::Code3},
    {-1, VoRecon::Transpose::CodeMinus1},
};

// The value of the code's row; a code of no row throws the recon exception with the message's
// format (static text) and the code.
template <class Value, std::size_t Rows>
Value Translated(CodeRow<Value> const (&table)[Rows], int code, char const* format, bool core)
{
  for (CodeRow<Value> const& row : table)
  {
    if (row.code == code)
    {
      return row.value;
    }
  }
  throw ReconException(VO_CODE_LOCATION, format, static_cast<unsigned int>(code), core);
}

}  // namespace

VoRecon::Rotation RotationOfCode(int rotate, bool core)
{
  return Translated(Rotations, rotate, "Rotation value %u from Rv Rx is not recognized.", core);
}

VoRecon::Transpose TransposeOfCode(int transpose, bool core)
{
  return Translated(Transposes, transpose, "Transpose value %u from Rv Rx is not recognized.",
                    core);
}

}  // namespace Legacy
}  // namespace VoRecon
