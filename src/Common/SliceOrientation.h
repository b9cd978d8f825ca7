// How a slice's final image is turned: rotation and transpose codes with their raw values.
#pragma once

#include "System/Serialization/PendingLoads.h"

#include <cstdint>

#include <boost/serialization/access.hpp>

namespace VoRecon
{

// Quarter turns of a final image. Only the number of turns matters to the users:
// Rotate0 0, Rotate90 and RotateMinus270 1, Rotate180 2, Rotate270 and RotateMinus90 3.
enum class Rotation : std::int32_t
{
  Rotate0 = 1001,
  RotateMinus90 = 1002,
  Rotate270 = 1003,
  Rotate180 = 1004,
  Rotate90 = 1005,
  RotateMinus270 = 1006
};

// Whether a final image is transposed: only Code0 transposes.
enum class Transpose : std::int32_t
{
  Code0 = 2001,
  Code3 = 2002,
  CodeMinus1 = 2003,
  Code1 = 2004
};

// The quarter turns a rotation code stands for; a code outside 1001-1006 turns nothing.
unsigned long QuarterTurns(Rotation rotation);

// True exactly for Transpose::Code0.
bool IsTransposed(Transpose transpose);

// The orientation of one slice's displayed image: the rotation and transpose codes and the
// raw-header rotate and transpose values they were derived from. The default, from raw
// values (0, 0), transposes.
class SliceOrientation
{
public:
  SliceOrientation();
  // Stored as given; nothing is checked.
  SliceOrientation(Rotation rotation, Transpose transpose, int rawRotate, int rawTranspose);
  SliceOrientation(SliceOrientation const& other) = default;
  SliceOrientation& operator=(SliceOrientation const& other) = default;
  virtual ~SliceOrientation() = default;

  Rotation RotationType() const { return myRotation; }
  Transpose TransposeType() const { return myTranspose; }
  int RawRotate() const { return myRawRotate; }
  int RawTranspose() const { return myRawTranspose; }

private:
  friend class boost::serialization::access;

  // Only the two codes are archived ("TType" then "RType"); the raw values are not.
  // Defined and instantiated for the XML and binary archives in GeometryArchive.cpp.
  template <class Archive>
  void serialize(Archive& archive, unsigned int version);

  Rotation myRotation;
  Transpose myTranspose;
  std::int32_t myRawRotate;
  std::int32_t myRawTranspose;
};

// Read through a pointer by the slice table.
VO_OWN_LOAD_ENDS_ON_FAILURE(SliceOrientation)

}  // namespace VoRecon
