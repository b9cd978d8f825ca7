// Matrix product of two-dimensional Blitz++ arrays over the column-major BLAS product.
// Instances: Multiply<std::complex<float>>.
#pragma once

#include <blitz/array.h>

namespace MDArray
{

// C = A*B (first index the row). Throws std::runtime_error "Input matrices are not well
// formed. Multiplication could not be performed." when the columns of A and the rows of B
// differ, leaving C untouched. C is written in place when it already has the extents
// (rows of A, columns of B) and contiguous column-major storage (it may be a view into a
// larger array); otherwise it is rebound to new column-major storage. An inner extent of 0
// gives zeros. A and B are not changed and must not share storage with C.
template <typename T>
void Multiply(blitz::Array<T, 2>& C, blitz::Array<T, 2> const& A, blitz::Array<T, 2> const& B);

}  // namespace MDArray
