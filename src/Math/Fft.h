#pragma once

// In-place, unnormalised FFTs of strided multi-dimensional complex arrays, planned once
// per call with Estimate directly on the caller's storage. data is the element whose
// indices are all 0; dims and strides (in elements) give rank extents and strides in the
// array's own dimension order. Elements that the description does not address are not
// touched. For std::complex<float> and std::complex<double>.

namespace VoMath
{

// Forward transform over all rank dimensions.
template <typename T>
void Fft(T* data, int rank, int const* dims, int const* strides);

// Forward transform of every line along dimension dim.
// Throws std::runtime_error when dim is not a dimension of the array.
template <typename T>
void Fft(T* data, int rank, int const* dims, int const* strides, int dim);

// Inverse transform over all rank dimensions (not divided by the number of points).
template <typename T>
void Ifft(T* data, int rank, int const* dims, int const* strides);

// Inverse transform of every line along dimension dim.
template <typename T>
void Ifft(T* data, int rank, int const* dims, int const* strides, int dim);

}  // namespace VoMath
