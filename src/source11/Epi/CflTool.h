// The external tool's file and copy functions, declared with the C types they take: its own
// headers do not parse as C++ (C99 array parameters, a macro named auto). The tool's complex
// float has the layout of std::complex<float>.
#pragma once

#include <complex>
#include <cstddef>
#include <mutex>

extern "C"
{
  std::complex<float>* load_cfl(char const* name, int D, long dimensions[]);
  void unmap_cfl(int D, long const dimensions[], std::complex<float> const* x);
  int write_cfl_header(int fd, char const* filename, int D, long const dimensions[]);
  void md_set_dims(int D, long dims[], long value);
  void md_copy_block(int D, long const pos[], long const odims[], void* optr, long const idims[],
                     void const* iptr, std::size_t size);
  void io_reserve_input(char const* name);
  void io_reserve_output(char const* name);
  void io_unregister(char const* name);
}

namespace VoRecon
{
namespace Epi
{

// The tool keeps one process-wide list of the files it reads and writes; every use of that
// list, by the reader and by the writer, holds this lock.
std::mutex& CflToolLock();

}  // namespace Epi
}  // namespace VoRecon
