#include "Core/RotateTranspose.h"

#include "Common/ReconException.h"
#include "System/Utilities/CodeLocation.h"

namespace VoRecon
{

namespace
{

// Quarter turns of each rotation code; any other code is refused.
struct RotationTurns
{
  Rotation code;
  unsigned long quarterTurns;
};

RotationTurns const RotationTable[] = {
    {Rotation::Rotate0, 0},   {Rotation::RotateMinus90, 3}, {Rotation::Rotate270, 3},
    {Rotation::Rotate180, 2}, {Rotation::Rotate90, 1},      {Rotation::RotateMinus270, 1},
};

bool FindQuarterTurns(Rotation rotation, unsigned long& quarterTurns)
{
  for (RotationTurns const& row : RotationTable)
  {
    if (row.code == rotation)
    {
      quarterTurns = row.quarterTurns;
      return true;
    }
  }
  return false;
}

}  // namespace

template <typename TDst, typename TSrc>
void RotateTranspose::Apply(blitz::Array<TDst, 2>& target, blitz::Array<TSrc, 2> const& source,
                            Rotation rotation, Transpose transpose)
{
  unsigned long quarterTurns = 0;
  if (!FindQuarterTurns(rotation, quarterTurns))
  {
    throw VoSystem::CommonExceptionBaseT<ReconExceptionInfo>(
        VO_CODE_LOCATION, "Invalid rotate value specified", true);
  }
  bool const transposed = transpose == Transpose::Code0;

  // The copy checks only the target's first extent; a target too short along its second
  // dimension would be written beyond its end, so it is refused the same way.
  if (source.extent(0) == source.extent(1) && target.extent(0) == source.extent(0) &&
      target.extent(1) != source.extent(0))
  {
    throw TransposeAndRotateException();
  }
  // An image without pixels has nothing to copy; such arrays may hold no storage at all, so
  // their first-element addresses must not be taken for an in-place call.
  if (source.extent(0) == 0 && source.extent(1) == 0 && target.extent(0) == 0 &&
      target.extent(1) == 0)
  {
    return;
  }
  ImageUtils::TransposeAndRotate<TDst, TSrc>(
      target.data(), source.data(), static_cast<unsigned long>(target.extent(0)),
      static_cast<unsigned long>(target.extent(1)), static_cast<long>(target.stride(0)),
      static_cast<long>(target.stride(1)), static_cast<unsigned long>(source.extent(0)),
      static_cast<unsigned long>(source.extent(1)), static_cast<long>(source.stride(0)),
      static_cast<long>(source.stride(1)), quarterTurns, transposed);
}

template <typename TDst, typename TSrc>
blitz::Array<TDst, 2> RotateTranspose::Apply(blitz::Array<TSrc, 2> const& source, Rotation rotation,
                                             Transpose transpose)
{
  blitz::Array<TDst, 2> result(source.extent(0), source.extent(1), blitz::ColumnMajorArray<2>());
  Apply<TDst, TSrc>(result, source, rotation, transpose);
  return result;
}

#define VO_ROTATE_TRANSPOSE_INSTANTIATE(Dst, Src)                                             \
  template void RotateTranspose::Apply<Dst, Src>(                                             \
      blitz::Array<Dst, 2>&, blitz::Array<Src, 2> const&, Rotation, Transpose);               \
  template blitz::Array<Dst, 2> RotateTranspose::Apply<Dst, Src>(blitz::Array<Src, 2> const&, \
                                                                 Rotation, Transpose);
VO_IMAGE_UTILS_PIXEL_PAIRS(VO_ROTATE_TRANSPOSE_INSTANTIATE)
#undef VO_ROTATE_TRANSPOSE_INSTANTIATE

}  // namespace VoRecon
