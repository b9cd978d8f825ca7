// FFTW's allocator and executors of each precision, by overload: the transform templates call
// them for std::complex<float> and std::complex<double> alike.
#pragma once

#include <complex>
#include <cstdint>

#include <fftw3.h>

namespace VoMath
{
namespace FftwCalls
{

inline void* Allocate(std::complex<float>*, std::uint64_t bytes)
{
  return fftwf_malloc(bytes);
}
inline void* Allocate(std::complex<double>*, std::uint64_t bytes)
{
  return fftw_malloc(bytes);
}
inline void Free(std::complex<float>* buffer)
{
  fftwf_free(buffer);
}
inline void Free(std::complex<double>* buffer)
{
  fftw_free(buffer);
}
inline int AlignmentOf(std::complex<float> const* data)
{
  return fftwf_alignment_of(reinterpret_cast<float*>(const_cast<std::complex<float>*>(data)));
}
inline int AlignmentOf(std::complex<double> const* data)
{
  return fftw_alignment_of(reinterpret_cast<double*>(const_cast<std::complex<double>*>(data)));
}
// The plan on the data it was made for.
inline void Run(fftwf_plan plan)
{
  fftwf_execute(plan);
}
inline void Run(fftw_plan plan)
{
  fftw_execute(plan);
}
// The plan on other data of the same layout and alignment, in place.
inline void RunOn(fftwf_plan plan, std::complex<float>* data)
{
  fftwf_complex* const d = reinterpret_cast<fftwf_complex*>(data);
  fftwf_execute_dft(plan, d, d);
}
inline void RunOn(fftw_plan plan, std::complex<double>* data)
{
  fftw_complex* const d = reinterpret_cast<fftw_complex*>(data);
  fftw_execute_dft(plan, d, d);
}

}  // namespace FftwCalls
}  // namespace VoMath
