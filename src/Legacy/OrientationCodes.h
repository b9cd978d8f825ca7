// The rotation and transpose codes of the raw header (its image header and the rows of its data
// acquisition table) as the image orientation kinds: the one translation that the slice table
// and the control source share.
#pragma once

#include "Common/SliceOrientation.h"

namespace VoRecon
{
namespace Legacy
{

// Any other code throws the recon exception "Rotation value %u from Rv Rx is not recognized."
// (or "Transpose value ...") with the code received, asking for a core image when core is true.
VoRecon::Rotation RotationOfCode(int rotate, bool core);
VoRecon::Transpose TransposeOfCode(int transpose, bool core);

}  // namespace Legacy
}  // namespace VoRecon
