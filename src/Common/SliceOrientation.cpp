/*
 * Maps rotation codes to quarter-turn counts and transpose codes to a yes/no flag, and builds the
 * orientation value that stores two codes and two raw header values.
 */
#include "Common/SliceOrientation.h"

namespace VoRecon
{

unsigned long QuarterTurns(Rotation rotation)
{
  switch (rotation)
  {
    case Rotation::RotateMinus90:
    case Rotation::Rotate270:
      return 3;
    case Rotation::Rotate180:
      return 2;
    case Rotation::Rotate90:
    case Rotation::RotateMinus270:
      return 1;
    case Rotation::Rotate0:
      // Rotate0, and any value cast from outside the six enumerators, ends here and gives zero
      // turns.
      break;
  }
  return 0;
}

bool IsTransposed(Transpose transpose)
{
  return transpose == Transpose::Code0;
}

SliceOrientation::SliceOrientation()
    : myRotation(Rotation::Rotate0),
      myTranspose(Transpose::Code0),
      myRawRotate(0),
      myRawTranspose(0)
{
}

SliceOrientation::SliceOrientation(Rotation rotation, Transpose transpose, int rawRotate,
                                   int rawTranspose)
    : myRotation(rotation),
      myTranspose(transpose),
      myRawRotate(rawRotate),
      myRawTranspose(rawTranspose)
{
}

}  // namespace VoRecon
