/*
 * Builds the DICOM image plane module for one image from its three corners and the download data's
 * raw, series and image headers. Orientation turns the row edge (upper-left to upper-right) and
 * column edge (upper-right to lower-right) into unit vectors and signs them by patient entry and
 * position. If the slice's raw rotation is in range, it reorders them through the Normals table
 * and picks the plane letter from the dominant axis of their cross product. Position then computes
 * the top-left corner in LPS and the slice centre, and turns that letter into a side letter and
 * slice location. PlaneModule calls Orientation before Position because Position reads the plane
 * Orientation writes. Every table is searched first match; an unmatched entry or position leaves
 * the outputs as they were.
 */
#include "Legacy/DicomGeometry.h"

#include <algorithm>
#include <cmath>

#include <boost/make_shared.hpp>

#include "Dicom/ValueFormat.h"
#include "Legacy/DicomUtils.h"
#include "Legacy/RvDownloadData.h"

namespace VoRecon
{
namespace Legacy
{
namespace DicomGeometry
{

namespace
{

using VoDicom::PatientEntry;
using VoDicom::PatientOrientation;

// Short names for the entry and orientation values the tables below are keyed on.
constexpr PatientEntry HeadFirst = PatientEntry::HeadFirst;
constexpr PatientEntry FeetFirst = PatientEntry::FeetFirst;
constexpr PatientOrientation Supine = PatientOrientation::Supine;
constexpr PatientOrientation Prone = PatientOrientation::Prone;
constexpr PatientOrientation DecubitusLeft = PatientOrientation::DecubitusLeft;
constexpr PatientOrientation DecubitusRight = PatientOrientation::DecubitusRight;

// A component of a value list taken with a sign: Q1 or -Q1 in the tables below.
struct Term
{
  // Implicit, so that a plain component stands for itself in the tables.
  constexpr Term(int component) : sign(1.0f), index(component) {}
  // Used by the unary minus operators to make a negated component.
  constexpr Term(float s, int component) : sign(s), index(component) {}
  float sign;
  int index;

  // `index` must be valid for `values`: 0 to 5 for the six components, 0 to 2 for the three
  // offsets.
  float Of(float const* values) const { return sign * values[index]; }
};

// The components of the ordered vectors: P is first, Q is second.
enum Component
{
  // P0 to P2 index the first vector and Q0 to Q2 the second, in the six-value array
  // ReComputeNormals builds.
  P0,
  P1,
  P2,
  Q0,
  Q1,
  Q2
};
// Lets a table cell read -Q1 for "minus the second vector's y component".
constexpr Term operator-(Component component)
{
  return Term(-1.0f, component);
}

// The offsets of a point from the upper-left corner: a = W.x - ul.x, b = W.y - ul.y,
// h = W.z + ul.z.
enum Offset
{
  // Values 0, 1 and 2 index the offsets array built in OffsetPoint.
  a,
  b,
  h
};
constexpr Term operator-(Offset offset)
{
  return Term(-1.0f, offset);
}

// True for the eight entry and position pairs the tables cover; ReComputeNormals returns early for
// any other pair.
bool Known(PatientEntry entry, PatientOrientation position)
{
  return (entry == HeadFirst || entry == FeetFirst) &&
         (position == Supine || position == Prone || position == DecubitusLeft ||
          position == DecubitusRight);
}

// Signs of the frequency (row edge) and phase (column edge) components, x, y, z.
struct SignRow
{
  PatientEntry entry;
  PatientOrientation position;
  float freq[3];
  float phase[3];
};

// Multiplied component by component into the unit edges. Example: head first, supine negates x and
// y of both edges and keeps z.
SignRow const DirectionSigns[] = {
    {HeadFirst, Supine, {-1, -1, 1}, {-1, -1, 1}},
    {HeadFirst, Prone, {1, 1, 1}, {1, 1, 1}},
    {FeetFirst, Supine, {1, -1, -1}, {1, -1, -1}},
    {FeetFirst, Prone, {-1, 1, -1}, {-1, 1, -1}},
    {HeadFirst, DecubitusRight, {-1, -1, 1}, {-1, 1, 1}},
    {HeadFirst, DecubitusLeft, {1, -1, 1}, {-1, -1, 1}},
    {FeetFirst, DecubitusRight, {1, 1, 1}, {1, 1, 1}},
    {FeetFirst, DecubitusLeft, {1, 1, 1}, {1, 1, 1}},
};

// A rotation and transpose pair; Any matches every pair.
struct Turn
{
  int rotation;
  int transpose;
};
// Rows whose turn is {0, 0} match every rotation and transpose. The specific turns in the table,
// such as {1001, 2001}, are compared against RotationType() and TransposeType().
constexpr Turn Any = {0, 0};

// Along columns: the phase encoding is Column; otherwise any other direction.
enum class Encoding
{
  // Only a column phase-encoding direction selects the Column rows; every other direction,
  // including an unknown one, uses the Other rows.
  Column,
  Other
};

struct NormalsRow
{
  PatientEntry entry;
  PatientOrientation position;
  Encoding encoding;
  Turn turn;
  Term row[3];
  Term column[3];
};

// Tried from the top; the first row that matches gives the row and column vectors.
NormalsRow const Normals[] = {
    {HeadFirst, Supine, Encoding::Column, Any, {P0, P1, P2}, {Q0, Q1, Q2}},
    {HeadFirst, Supine, Encoding::Other, Any, {Q0, Q1, Q2}, {P0, P1, P2}},
    {HeadFirst, Prone, Encoding::Column, Any, {P0, P1, P2}, {Q0, Q1, Q2}},
    {HeadFirst, Prone, Encoding::Other, Any, {Q0, Q1, Q2}, {P0, P1, P2}},
    {FeetFirst, Supine, Encoding::Column, Any, {P0, P1, P2}, {Q0, Q1, Q2}},
    {FeetFirst, Supine, Encoding::Other, Any, {Q0, Q1, Q2}, {P0, P1, P2}},
    {FeetFirst, Prone, Encoding::Column, Any, {P0, P1, P2}, {Q0, Q1, Q2}},
    {FeetFirst, Prone, Encoding::Other, Any, {Q0, Q1, Q2}, {P0, P1, P2}},

    {HeadFirst, DecubitusRight, Encoding::Column, {1001, 2001}, {Q1, Q0, Q2}, {P1, P0, P2}},
    {HeadFirst, DecubitusRight, Encoding::Column, {1005, 2002}, {-Q1, Q0, Q2}, {-P1, P0, P2}},
    {HeadFirst, DecubitusRight, Encoding::Column, Any, {P1, P0, P2}, {Q1, Q0, Q2}},
    {HeadFirst, DecubitusRight, Encoding::Other, {1005, 2001}, {-P1, P0, P2}, {Q1, Q0, Q2}},
    {HeadFirst, DecubitusRight, Encoding::Other, Any, {-Q1, Q0, Q2}, {-P1, P0, P2}},

    {HeadFirst, DecubitusLeft, Encoding::Column, {1001, 2001}, {Q1, Q0, Q2}, {P1, P0, P2}},
    {HeadFirst, DecubitusLeft, Encoding::Column, {1005, 2002}, {Q1, Q0, Q2}, {P1, -P0, P2}},
    {HeadFirst, DecubitusLeft, Encoding::Column, Any, {P1, P0, P2}, {Q1, Q0, Q2}},
    {HeadFirst, DecubitusLeft, Encoding::Other, {1003, 2001}, {P1, P0, P2}, {Q1, Q0, Q2}},
    {HeadFirst, DecubitusLeft, Encoding::Other, {1005, 2002}, {Q1, Q0, Q2}, {P1, -P0, P2}},
    {HeadFirst, DecubitusLeft, Encoding::Other, Any, {Q1, Q0, Q2}, {P1, P0, P2}},

    {FeetFirst, DecubitusRight, Encoding::Column, {1001, 2001}, {-Q1, Q0, -Q2}, {P1, P0, -P2}},
    {FeetFirst, DecubitusRight, Encoding::Column, {1005, 2002}, {Q1, Q0, -Q2}, {-P1, P0, -P2}},
    {FeetFirst, DecubitusRight, Encoding::Column, Any, {P1, P0, P2}, {Q1, Q0, -Q2}},
    {FeetFirst, DecubitusRight, Encoding::Other, {1005, 2001}, {-P1, P0, -P2}, {Q1, Q0, -Q2}},
    {FeetFirst, DecubitusRight, Encoding::Other, Any, {Q1, Q0, Q2}, {P1, P0, -P2}},

    {FeetFirst, DecubitusLeft, Encoding::Column, {1001, 2001}, {-Q1, -Q0, -Q2}, {-P1, -P0, -P2}},
    {FeetFirst, DecubitusLeft, Encoding::Column, {1005, 2002}, {-Q1, -Q0, -Q2}, {-P1, -P0, -P2}},
    {FeetFirst, DecubitusLeft, Encoding::Column, Any, {-P1, -P0, P2}, {-Q1, -Q0, -Q2}},
    {FeetFirst, DecubitusLeft, Encoding::Other, {1003, 2001}, {-P1, -P0, -P2}, {-Q1, -Q0, -Q2}},
    {FeetFirst, DecubitusLeft, Encoding::Other, Any, {-Q1, -Q0, Q2}, {-P1, -P0, -P2}},
};

// LPS coordinates of a point from its offsets (a, b, h) by the patient position.
struct LpsRow
{
  PatientEntry entry;
  PatientOrientation position;
  Term lps[3];
};

// Example: head first, supine gives LPS (a, b, h), while head first, prone negates the first two
// to (-a, -b, h).
LpsRow const LpsFromOffsets[] = {
    {HeadFirst, Supine, {a, b, h}},         {HeadFirst, Prone, {-a, -b, h}},
    {HeadFirst, DecubitusLeft, {b, -a, h}}, {HeadFirst, DecubitusRight, {-b, a, h}},
    {FeetFirst, Supine, {-a, b, -h}},       {FeetFirst, Prone, {a, -b, -h}},
    {FeetFirst, DecubitusLeft, {b, a, -h}}, {FeetFirst, DecubitusRight, {-b, -a, -h}},
};

// The point at offset W from the upper-left corner, in LPS; false for an unknown position.
bool OffsetPoint(float* lps, RAS const& ul, float const* w, PatientEntry entry,
                 PatientOrientation position)
{
  // x and y offsets subtract the corner, while z adds it. Example: w = (1, 2, 3), ul = (10, 20,
  // 30) gives offsets (-9, -18, 33), which head first, prone maps to (9, 18, 33).
  float const offsets[3] = {w[0] - ul.x, w[1] - ul.y, w[2] + ul.z};
  for (LpsRow const& row : LpsFromOffsets)
  {
    if (row.entry == entry && row.position == position)
    {
      for (int i = 0; i < 3; ++i)
      {
        lps[i] = row.lps[i].Of(offsets);
      }
      return true;
    }
  }
  return false;
}

// A zero-length edge gives 0 here, and the callers' divisions by it then give infinities or NaN.
float Length(float x, float y, float z)
{
  return std::sqrt(x * x + y * y + z * z);
}

// Numbers as the default stream format writes them, joined by backslashes.
std::string Joined(float const* values, int count)
{
  // Example: {1, 0, 0, 0, 1, 0} becomes "1\0\0\0\1\0", one backslash between values and none at
  // either end.
  std::string text;
  for (int i = 0; i < count; ++i)
  {
    if (i > 0)
    {
      text += '\\';
    }
    text += VoDicom::ToString<float>(values[i]);
  }
  return text;
}

}  // namespace

// `plane` and `location` start at zero and are passed by reference: Orientation writes the plane
// letter, and Position reads it to choose the side letter and slice location.
boost::shared_ptr<VoDicom::ImagePlaneModule> PlaneModule(VoRecon::ImageCorners const& corners,
                                                         RvDownloadData const& data)
{
  _MRIMAGEDATATYPE const& image = data.ImageHeaderData();
  unsigned char plane = 0;
  float location = 0.0f;
  // Must run before Position, which switches on the plane letter this call leaves.
  std::string const orientation = Orientation(plane, corners, data);
  std::string const position = Position(plane, location, corners, data);
  auto const module = boost::make_shared<VoDicom::ImagePlaneModule>(
      image.pixsize_X, image.pixsize_Y, orientation, position, image.slthick);
  module->SetSliceLocation(location);
  module->SetPlaneCode(plane);
  module->SetDirty();
  return module;
}

std::string Orientation(unsigned char& plane, VoRecon::ImageCorners const& corners,
                        RvDownloadData const& data)
{
  Point3D const& ul = corners.UpperLeft();
  Point3D const& ur = corners.UpperRight();
  Point3D const& lr = corners.LowerRight();
  // The column edge runs from the upper-right to the lower-right corner, not from the upper-left.
  float const rowEdge[3] = {ur.x - ul.x, ur.y - ul.y, ur.z - ul.z};
  float const columnEdge[3] = {lr.x - ur.x, lr.y - ur.y, lr.z - ur.z};
  float const rowLength = Length(rowEdge[0], rowEdge[1], rowEdge[2]);
  float const columnLength = Length(columnEdge[0], columnEdge[1], columnEdge[2]);

  _SERIESDATATYPE const& series = data.SeriesData();
  PatientEntry const entry = DicomUtils::Entry(series.entry);
  PatientOrientation const position = DicomUtils::Orientation(series.position);

  float phase[3] = {0.0f, 0.0f, 0.0f};
  float freq[3] = {0.0f, 0.0f, 0.0f};
  ComputePhaseFreq(phase, freq, entry, position, rowEdge[0], rowEdge[1], rowEdge[2], rowLength,
                   columnEdge[0], columnEdge[1], columnEdge[2], columnLength);
  // The row (frequency) cosines come first and the column (phase) cosines second, the order the
  // joined string keeps.
  float cosines[6] = {freq[0], freq[1], freq[2], phase[0], phase[1], phase[2]};

  float first[3] = {0.0f, 0.0f, 0.0f};
  float second[3] = {0.0f, 0.0f, 0.0f};
  short done = 0;
  SliceOrientation const& turn = corners.Orientation();
  // `done` becomes 1 only when the raw rotation is 0 to 3. Otherwise the signed unit vectors are
  // used unchanged.
  ScalePhaseFreq(first, second, done, phase, freq, turn);
  if (done != 0)
  {
    VoDicom::MR::PhaseEncodeDirectionType const direction =
        DicomUtils::PhaseEncodeDirection(series, data.ImageHeaderData());
    // Overwrites all six cosines only when a Normals row matches; otherwise they keep the values
    // from ComputePhaseFreq.
    ReComputeNormals(cosines[0], cosines[1], cosines[2], cosines[3], cosines[4], cosines[5], first,
                     second, entry, position, direction, turn);
  }

  float const* r = cosines;
  float const* c = cosines + 3;
  // Absolute components of the row × column normal. The letter comes from the largest: z must
  // strictly exceed both others, and a tie between x and y gives 'R'. Example: r = (1, 0, 0), c =
  // (0, 1, 0) gives nz = 1 and 'S'. Only 'S', 'A' or 'R' is written here.
  float const nx = std::fabs(r[1] * c[2] - r[2] * c[1]);
  float const ny = std::fabs(r[2] * c[0] - r[0] * c[2]);
  float const nz = std::fabs(r[0] * c[1] - r[1] * c[0]);
  if (nz > std::max(nx, ny))
  {
    plane = 'S';
  }
  else if (ny > nx)
  {
    plane = 'A';
  }
  else
  {
    plane = 'R';
  }
  return Joined(cosines, 6);
}

std::string Position(unsigned char& plane, float& location, VoRecon::ImageCorners const& corners,
                     RvDownloadData const& data)
{
  _RDB_HEADER_REC const& raw = data.RawHeader();
  // The scan centre is subtracted from every corner's z before positions are computed.
  float const s = raw.rdb_hdr_scancent;
  Point3D const& UL = corners.UpperLeft();
  Point3D const& UR = corners.UpperRight();
  Point3D const& LR = corners.LowerRight();
  RAS const ul = {UL.x, UL.y, UL.z - s};

  // In patient coordinates x and y are the negated differences; no position rule applies here.
  float r[3] = {UL.x - UR.x, UL.y - UR.y, (UR.z - s) - (UL.z - s)};
  // Uses the same corner pairs as Orientation, but as upper-left minus upper-right and upper-right
  // minus lower-right, with no sign table applied.
  float c[3] = {UR.x - LR.x, UR.y - LR.y, (LR.z - s) - (UR.z - s)};
  float const rowLength = Length(r[0], r[1], r[2]);
  float const columnLength = Length(c[0], c[1], c[2]);
  // Normalised in place; a degenerate edge of length 0 turns its components into infinities or
  // NaN.
  for (int i = 0; i < 3; ++i)
  {
    r[i] /= rowLength;
    c[i] /= columnLength;
  }

  _SERIESDATATYPE const& series = data.SeriesData();
  PatientEntry const entry = DicomUtils::Entry(series.entry);
  PatientOrientation const position = DicomUtils::Orientation(series.position);

  float corner[3] = {0.0f, 0.0f, 0.0f};
  // The corner stays (0, 0, 0) when the entry and position pair has no LpsFromOffsets row.
  ComputeTopLeftHandCornerLPS(corner[0], corner[1], corner[2], ul, data.ImageHeaderData(), entry,
                              position, r[0], r[1], r[2], c[0], c[1], c[2]);
  RAS centre = {0.0f, 0.0f, 0.0f};
  // The centre likewise stays at zero for a pair with no LpsFromOffsets row.
  ComputeSliceCenterRAS(centre, ul, raw.rdb_hdr_fov, entry, position, r[0], r[1], r[2], c[0], c[1],
                        c[2]);

  // A location that is not a number counts as lying on the positive side.
  auto const positive = [](float value)
  {
    // Written as a negated comparison so that NaN, which fails every comparison, counts as
    // positive.
    return !(value <= 0.0f);
  };
  // Maps the axis letter to a side letter by the sign of the location. Example: plane 'A' with
  // centre.y = 12 gives location -12, which is not positive, so 'P'. Any other plane value, such
  // as 0 when Orientation has not run, leaves both the plane and the location untouched.
  switch (plane)
  {
    case 'L':
    case 'R':
      location = -centre.x;
      plane = positive(location) ? 'R' : 'L';
      break;
    case 'A':
    case 'P':
      location = -centre.y;
      plane = positive(location) ? 'A' : 'P';
      break;
    case 'I':
    case 'S':
      location = centre.z;
      plane = positive(location) ? 'S' : 'I';
      break;
    default:
      break;
  }
  return Joined(corner, 3);
}

// Moves from the upper-left corner half a pixel along the row direction (pixsize_X) and half along
// the column direction (pixsize_Y). The outputs are written only for a known entry and position.
void ComputeTopLeftHandCornerLPS(float& x, float& y, float& z, RAS const& ul,
                                 _MRIMAGEDATATYPE const& image, PatientEntry const& entry,
                                 PatientOrientation const& position, float r0, float r1, float r2,
                                 float c0, float c1, float c2)
{
  float const px = image.pixsize_X;
  float const py = image.pixsize_Y;
  float const w[3] = {(r0 * px + c0 * py) * 0.5f, (r1 * px + c1 * py) * 0.5f,
                      (r2 * px + c2 * py) * 0.5f};
  float lps[3];
  if (OffsetPoint(lps, ul, w, entry, position))
  {
    x = lps[0];
    y = lps[1];
    z = lps[2];
  }
}

// The same offset rule with the field of view on both axes: half the FOV along the row and half
// along the column. `centre` is untouched for an unknown position.
void ComputeSliceCenterRAS(RAS& centre, RAS const& ul, float fov, PatientEntry const& entry,
                           PatientOrientation const& position, float r0, float r1, float r2,
                           float c0, float c1, float c2)
{
  float const w[3] = {(r0 * fov + c0 * fov) * 0.5f, (r1 * fov + c1 * fov) * 0.5f,
                      (r2 * fov + c2 * fov) * 0.5f};
  float point[3];
  if (OffsetPoint(point, ul, w, entry, position))
  {
    centre = {point[0], point[1], point[2]};
  }
}

// Normalises both edges and applies the DirectionSigns row for the pair. With no matching row the
// outputs keep whatever the caller put there.
void ComputePhaseFreq(float* phase, float* freq, PatientEntry const& entry,
                      PatientOrientation const& position, float dxr, float dyr, float dzr,
                      float rowLength, float dxc, float dyc, float dzc, float columnLength)
{
  float const rowUnit[3] = {dxr / rowLength, dyr / rowLength, dzr / rowLength};
  float const columnUnit[3] = {dxc / columnLength, dyc / columnLength, dzc / columnLength};
  for (SignRow const& row : DirectionSigns)
  {
    if (row.entry == entry && row.position == position)
    {
      for (int i = 0; i < 3; ++i)
      {
        freq[i] = row.freq[i] * rowUnit[i];
        phase[i] = row.phase[i] * columnUnit[i];
      }
      return;
    }
  }
}

// Returns without setting `done` for a raw rotation outside 0 to 3. The frequency vector goes
// first when exactly one of "odd rotation" and "transposed" holds. Example: rotate 1, transpose 0
// puts frequency first; rotate 1, transpose 1 puts phase first.
void ScalePhaseFreq(float* first, float* second, short& done, float const* phase, float const* freq,
                    VoRecon::SliceOrientation const& orientation)
{
  int const rotate = orientation.RawRotate();
  int const transpose = orientation.RawTranspose();
  if (rotate < 0 || rotate > 3)
  {
    return;
  }
  bool const frequencyFirst = (rotate % 2 == 1) != (transpose != 0);
  ScaledVector(first, frequencyFirst ? freq : phase, 1.0f);
  ScaledVector(second, frequencyFirst ? phase : freq, 1.0f);
  done = 1;
}

// Writes three components; `dst` and `src` must each hold at least three.
void ScaledVector(float* dst, float const* src, float scale)
{
  for (int i = 0; i < 3; ++i)
  {
    dst[i] = src[i] * scale;
  }
}

// P stands for `first` and Q for `second`. The Normals table is searched from the top, and within
// each entry and position the rows with a specific turn come before the Any row, so they win when
// they match. With no match, or an unknown pair, all six outputs are left unchanged.
void ReComputeNormals(float& r0, float& r1, float& r2, float& c0, float& c1, float& c2,
                      float const* first, float const* second, PatientEntry const& entry,
                      PatientOrientation const& position,
                      VoDicom::MR::PhaseEncodeDirectionType const& direction,
                      VoRecon::SliceOrientation const& orientation)
{
  if (!Known(entry, position))
  {
    return;
  }
  Encoding const encoding = direction == VoDicom::MR::PhaseEncodeDirectionType::Column
                                ? Encoding::Column
                                : Encoding::Other;
  int const rotation = static_cast<int>(orientation.RotationType());
  int const transpose = static_cast<int>(orientation.TransposeType());
  float const values[6] = {first[0], first[1], first[2], second[0], second[1], second[2]};
  for (NormalsRow const& row : Normals)
  {
    // A row carries either the Any marker, which accepts every turn, or a specific pair that must
    // equal both the rotation and the transpose.
    bool const anyTurn = row.turn.rotation == Any.rotation && row.turn.transpose == Any.transpose;
    bool const turnMatches =
        anyTurn || (row.turn.rotation == rotation && row.turn.transpose == transpose);
    if (row.entry == entry && row.position == position && row.encoding == encoding && turnMatches)
    {
      r0 = row.row[0].Of(values);
      r1 = row.row[1].Of(values);
      r2 = row.row[2].Of(values);
      c0 = row.column[0].Of(values);
      c1 = row.column[1].Of(values);
      c2 = row.column[2].Of(values);
      return;
    }
  }
}

}  // namespace DicomGeometry
}  // namespace Legacy
}  // namespace VoRecon
