// Turning square images by quarter turns, optionally transposed first, with pixel-type
// conversion, and the same permutation applied to the corner points of an image plane.
#pragma once

#include <exception>

#include "Common/ImageUtilsMove.h"

namespace VoRecon
{

// Raised by the image transposition for identical buffers, a non-square source, a
// destination of another size or more than three quarter turns. Its std::exception base
// is private: only handlers of this type (or catch-all handlers) catch it.
class TransposeAndRotateException : private std::exception
{
public:
  TransposeAndRotateException() = default;
  ~TransposeAndRotateException() override = default;
  // "Error calling transpose and rotate.\n"
  char const* what() const noexcept override;
};

namespace ImageUtils
{

// Permutes four values held in the cyclic corner order upper left, upper right, lower
// right, lower left: a transpose exchanges c1 and c3 first, then every quarter turn
// replaces (c0, c1, c2, c3) by (c1, c2, c3, c0). A count of 4k + r acts as r.
void TransposeAndRotateCornerPoints(unsigned long quarterTurns, bool transpose, int& c0, int& c1,
                                    int& c2, int& c3);

// The corner-point form: source holds three points A, B, D (x, y, z each: a plane's upper
// left, upper right and lower left); destination receives twelve floats, the four corners
// of the turned plane in the order upper left, upper right, lower right, lower left.
// A negative count turns the other way (-1 acts as 3). Checks nothing.
void TransposeAndRotate(float* destination, float const* source, int quarterTurns, bool transpose);

// Writes the n x n destination from the n x n source turned by quarterTurns (0 to 3) quarter
// turns, transposed first when asked, converting each pixel as Move does. Element (i0, i1)
// lies i0 * stride0 + i1 * stride1 elements from the first one; dimension 0 runs along a
// row. The extent of the destination's dimension 1 is not examined. Throws
// TransposeAndRotateException (identical first elements, non-square source, destination
// extent 0 differing from the source's, more than three turns) and Boost's numeric
// overflow errors (extent or strides beyond 32 bits) before writing anything.
template <typename Dst, typename Src>
typename std::enable_if<IsPixelPair<Dst, Src>::value>::type TransposeAndRotate(
    Dst* destination, Src const* source, unsigned long destinationExtent0,
    unsigned long destinationExtent1, long destinationStride0, long destinationStride1,
    unsigned long sourceExtent0, unsigned long sourceExtent1, long sourceStride0,
    long sourceStride1, unsigned long quarterTurns, bool transpose);

// TransposeAndRotate with no turn and the transpose set.
template <typename Dst, typename Src>
typename std::enable_if<IsPixelPair<Dst, Src>::value>::type Transpose(
    Dst* destination, Src const* source, unsigned long destinationExtent0,
    unsigned long destinationExtent1, long destinationStride0, long destinationStride1,
    unsigned long sourceExtent0, unsigned long sourceExtent1, long sourceStride0,
    long sourceStride1);

// TransposeAndRotate with the given turns and no transpose.
template <typename Dst, typename Src>
typename std::enable_if<IsPixelPair<Dst, Src>::value>::type Rotate(
    Dst* destination, Src const* source, unsigned long destinationExtent0,
    unsigned long destinationExtent1, long destinationStride0, long destinationStride1,
    unsigned long sourceExtent0, unsigned long sourceExtent1, long sourceStride0,
    long sourceStride1, unsigned long quarterTurns);

}  // namespace ImageUtils
}  // namespace VoRecon
