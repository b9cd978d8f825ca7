// The Fortran interface of the installed BLAS and LAPACK (OpenBLAS, 32-bit integers), declared
// here because the library ships no C header for it: every argument by address, a hidden
// length after the other arguments for each character argument, and complex values as the
// library's own two-member records. Type-overloaded wrappers let one template call the
// routine of its element type.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <string>

namespace VoMath
{
namespace Lapack
{
// The library's INTEGER: 32 bits. A 64-bit integer here would be read half by the
// library and corrupt sizes and INFO.
using integer = std::int32_t;

// Hidden length of a CHARACTER argument, appended by the Fortran calling convention.
using FortranLength = std::size_t;

// The library's COMPLEX and DOUBLE COMPLEX: real part first.
struct complex
{
  float r;
  float i;
};
struct doublecomplex
{
  double r;
  double i;
};

// Complex matrices are handed over by reinterpreting the pointer, never by copying.
static_assert(sizeof(complex) == sizeof(std::complex<float>) &&
                  alignof(complex) <= alignof(std::complex<float>),
              "complex must have the layout of std::complex<float>");
static_assert(sizeof(doublecomplex) == sizeof(std::complex<double>) &&
                  alignof(doublecomplex) <= alignof(std::complex<double>),
              "doublecomplex must have the layout of std::complex<double>");

// Makes the library run every call on the caller's thread (once per process; cheap to call
// again). The build links OpenBLAS's sequential library, which starts no thread; where a
// threaded build is loaded in its place (LD_LIBRARY_PATH), its team is stopped here. Then it
// finds out, by a product that claims a work buffer, whether the library claims its buffers
// through this system (blas_memory_alloc below), which makes calls on several threads at once
// safe; where it does not, and the library is not a threaded OpenBLAS (which takes a lock of
// its own for them), the calls run one at a time from here on. Every operation of the linear
// algebra calls it before its first library call; a program calls it at its start, before its
// first product and before it starts threads.
void InitialiseThreading();

// How the library's calls on several threads are kept from sharing a work buffer, as
// InitialiseThreading found it.
enum class BufferClaims
{
  // The library's claims pass through this system's, which takes them one at a time: the
  // calls run side by side.
  ThroughThisSystem,
  // A threaded OpenBLAS (run at one thread), which takes its claims under a lock of its own:
  // the calls run side by side.
  LockedByTheLibrary,
  // Neither: a library whose own calls bind within it (linked with -Bsymbolic-functions, say),
  // or one that claims no buffer that this system sees. The calls run one at a time.
  Unseen
};

// What InitialiseThreading found (it runs it first where it has not run yet).
BufferClaims LibraryBufferClaims();

// The file of the BLAS library that the process loaded ("" where the system does not say).
std::string LibraryFile();

// Number of calls of the library's invalid-argument handler (xerbla_) in this process.
unsigned long XerblaCallCount();

// Number of work buffers that the library's calls claimed in this process (blas_memory_alloc).
unsigned long ClaimedBufferCount();

// The work buffer that the library (OpenBLAS, x86-64 builds) takes for each call that runs
// while others run: 32 << 22 bytes and a page. It keeps every buffer it took for the life of
// the process, and retries an allocation that fails forever.
constexpr std::size_t WorkBufferBytes = (std::size_t(32) << 22) + 4096;

// From now on the library's calls of all threads run one after another (once set, for the
// life of the process), so that it never takes a buffer beyond the one of its first call: for a
// process under a memory limit, which makes that call while there is room for it.
void RunCallsOneAtATime();

// Whether the library's calls run one after another (RunCallsOneAtATime, or the claims unseen).
bool CallsRunOneAtATime();

// Held around every call into the library (the wrappers below): waits for the call of another
// thread where calls run one at a time; otherwise costs one atomic load.
class LibraryCall
{
public:
  LibraryCall();
  ~LibraryCall();
  LibraryCall(LibraryCall const&) = delete;
  LibraryCall& operator=(LibraryCall const&) = delete;

private:
  bool myExclusive;
};

// The library's type for a std::complex element type (identity for real types).
template <typename T>
struct LibraryType
{
  using type = T;
};
template <>
struct LibraryType<std::complex<float>>
{
  using type = complex;
};
template <>
struct LibraryType<std::complex<double>>
{
  using type = doublecomplex;
};

template <typename T>
typename LibraryType<T>::type* ToLibrary(T* p)
{
  return reinterpret_cast<typename LibraryType<T>::type*>(p);
}
template <typename T>
typename LibraryType<T>::type const* ToLibrary(T const* p)
{
  return reinterpret_cast<typename LibraryType<T>::type const*>(p);
}

extern "C"
{
  // Invalid-argument handler: defined by this system (Lapack.cpp) in place of the library's.
  void xerbla_(char const* srname, integer const* info, FortranLength srnameLength);
  // The claim and release of a call's work buffer (OpenBLAS): defined by this system
  // (Lapack.cpp) in place of the library's, which they call under a lock. A claim made outside
  // this system's calls (a thread of a threaded build's own team) whose buffer cannot be mapped
  // gets null instead of the library's endless retry; the release of null does nothing.
  void* blas_memory_alloc(int position);
  void blas_memory_free(void* buffer);

  void sgemm_(char const* transa, char const* transb, integer const* m, integer const* n,
              integer const* k, float const* alpha, float const* a, integer const* lda,
              float const* b, integer const* ldb, float const* beta, float* c, integer const* ldc,
              FortranLength, FortranLength);
  void dgemm_(char const* transa, char const* transb, integer const* m, integer const* n,
              integer const* k, double const* alpha, double const* a, integer const* lda,
              double const* b, integer const* ldb, double const* beta, double* c,
              integer const* ldc, FortranLength, FortranLength);
  void cgemm_(char const* transa, char const* transb, integer const* m, integer const* n,
              integer const* k, complex const* alpha, complex const* a, integer const* lda,
              complex const* b, integer const* ldb, complex const* beta, complex* c,
              integer const* ldc, FortranLength, FortranLength);
  void zgemm_(char const* transa, char const* transb, integer const* m, integer const* n,
              integer const* k, doublecomplex const* alpha, doublecomplex const* a,
              integer const* lda, doublecomplex const* b, integer const* ldb,
              doublecomplex const* beta, doublecomplex* c, integer const* ldc, FortranLength,
              FortranLength);

  void sposv_(char const* uplo, integer const* n, integer const* nrhs, float* a, integer const* lda,
              float* b, integer const* ldb, integer* info, FortranLength);
  void dposv_(char const* uplo, integer const* n, integer const* nrhs, double* a,
              integer const* lda, double* b, integer const* ldb, integer* info, FortranLength);
  void cposv_(char const* uplo, integer const* n, integer const* nrhs, complex* a,
              integer const* lda, complex* b, integer const* ldb, integer* info, FortranLength);
  void zposv_(char const* uplo, integer const* n, integer const* nrhs, doublecomplex* a,
              integer const* lda, doublecomplex* b, integer const* ldb, integer* info,
              FortranLength);

  void sgesv_(integer const* n, integer const* nrhs, float* a, integer const* lda, integer* ipiv,
              float* b, integer const* ldb, integer* info);
  void dgesv_(integer const* n, integer const* nrhs, double* a, integer const* lda, integer* ipiv,
              double* b, integer const* ldb, integer* info);
  void cgesv_(integer const* n, integer const* nrhs, complex* a, integer const* lda, integer* ipiv,
              complex* b, integer const* ldb, integer* info);
  void zgesv_(integer const* n, integer const* nrhs, doublecomplex* a, integer const* lda,
              integer* ipiv, doublecomplex* b, integer const* ldb, integer* info);

  void sgesvd_(char const* jobu, char const* jobvt, integer const* m, integer const* n, float* a,
               integer const* lda, float* s, float* u, integer const* ldu, float* vt,
               integer const* ldvt, float* work, integer const* lwork, integer* info, FortranLength,
               FortranLength);
  void dgesvd_(char const* jobu, char const* jobvt, integer const* m, integer const* n, double* a,
               integer const* lda, double* s, double* u, integer const* ldu, double* vt,
               integer const* ldvt, double* work, integer const* lwork, integer* info,
               FortranLength, FortranLength);
  void cgesvd_(char const* jobu, char const* jobvt, integer const* m, integer const* n, complex* a,
               integer const* lda, float* s, complex* u, integer const* ldu, complex* vt,
               integer const* ldvt, complex* work, integer const* lwork, float* rwork,
               integer* info, FortranLength, FortranLength);
  void zgesvd_(char const* jobu, char const* jobvt, integer const* m, integer const* n,
               doublecomplex* a, integer const* lda, double* s, doublecomplex* u,
               integer const* ldu, doublecomplex* vt, integer const* ldvt, doublecomplex* work,
               integer const* lwork, double* rwork, integer* info, FortranLength, FortranLength);
}

// C = alpha*op(A)*op(B) + beta*C.
inline void Gemm(char transa, char transb, integer m, integer n, integer k, float alpha,
                 float const* a, integer lda, float const* b, integer ldb, float beta, float* c,
                 integer ldc)
{
  LibraryCall const call;
  sgemm_(&transa, &transb, &m, &n, &k, &alpha, a, &lda, b, &ldb, &beta, c, &ldc, 1, 1);
}
inline void Gemm(char transa, char transb, integer m, integer n, integer k, double alpha,
                 double const* a, integer lda, double const* b, integer ldb, double beta, double* c,
                 integer ldc)
{
  LibraryCall const call;
  dgemm_(&transa, &transb, &m, &n, &k, &alpha, a, &lda, b, &ldb, &beta, c, &ldc, 1, 1);
}
inline void Gemm(char transa, char transb, integer m, integer n, integer k, complex alpha,
                 complex const* a, integer lda, complex const* b, integer ldb, complex beta,
                 complex* c, integer ldc)
{
  LibraryCall const call;
  cgemm_(&transa, &transb, &m, &n, &k, &alpha, a, &lda, b, &ldb, &beta, c, &ldc, 1, 1);
}
inline void Gemm(char transa, char transb, integer m, integer n, integer k, doublecomplex alpha,
                 doublecomplex const* a, integer lda, doublecomplex const* b, integer ldb,
                 doublecomplex beta, doublecomplex* c, integer ldc)
{
  LibraryCall const call;
  zgemm_(&transa, &transb, &m, &n, &k, &alpha, a, &lda, b, &ldb, &beta, c, &ldc, 1, 1);
}

// Cholesky solve.
inline void Posv(char uplo, integer n, integer nrhs, float* a, integer lda, float* b, integer ldb,
                 integer& info)
{
  LibraryCall const call;
  sposv_(&uplo, &n, &nrhs, a, &lda, b, &ldb, &info, 1);
}
inline void Posv(char uplo, integer n, integer nrhs, double* a, integer lda, double* b, integer ldb,
                 integer& info)
{
  LibraryCall const call;
  dposv_(&uplo, &n, &nrhs, a, &lda, b, &ldb, &info, 1);
}
inline void Posv(char uplo, integer n, integer nrhs, complex* a, integer lda, complex* b,
                 integer ldb, integer& info)
{
  LibraryCall const call;
  cposv_(&uplo, &n, &nrhs, a, &lda, b, &ldb, &info, 1);
}
inline void Posv(char uplo, integer n, integer nrhs, doublecomplex* a, integer lda,
                 doublecomplex* b, integer ldb, integer& info)
{
  LibraryCall const call;
  zposv_(&uplo, &n, &nrhs, a, &lda, b, &ldb, &info, 1);
}

// LU solve with partial pivoting.
inline void Gesv(integer n, integer nrhs, float* a, integer lda, integer* ipiv, float* b,
                 integer ldb, integer& info)
{
  LibraryCall const call;
  sgesv_(&n, &nrhs, a, &lda, ipiv, b, &ldb, &info);
}
inline void Gesv(integer n, integer nrhs, double* a, integer lda, integer* ipiv, double* b,
                 integer ldb, integer& info)
{
  LibraryCall const call;
  dgesv_(&n, &nrhs, a, &lda, ipiv, b, &ldb, &info);
}
inline void Gesv(integer n, integer nrhs, complex* a, integer lda, integer* ipiv, complex* b,
                 integer ldb, integer& info)
{
  LibraryCall const call;
  cgesv_(&n, &nrhs, a, &lda, ipiv, b, &ldb, &info);
}
inline void Gesv(integer n, integer nrhs, doublecomplex* a, integer lda, integer* ipiv,
                 doublecomplex* b, integer ldb, integer& info)
{
  LibraryCall const call;
  zgesv_(&n, &nrhs, a, &lda, ipiv, b, &ldb, &info);
}

// Singular-value decomposition; rwork is ignored by the real routines.
inline void Gesvd(char jobu, char jobvt, integer m, integer n, float* a, integer lda, float* s,
                  float* u, integer ldu, float* vt, integer ldvt, float* work, integer lwork,
                  float* /*rwork*/, integer& info)
{
  LibraryCall const call;
  sgesvd_(&jobu, &jobvt, &m, &n, a, &lda, s, u, &ldu, vt, &ldvt, work, &lwork, &info, 1, 1);
}
inline void Gesvd(char jobu, char jobvt, integer m, integer n, double* a, integer lda, double* s,
                  double* u, integer ldu, double* vt, integer ldvt, double* work, integer lwork,
                  double* /*rwork*/, integer& info)
{
  LibraryCall const call;
  dgesvd_(&jobu, &jobvt, &m, &n, a, &lda, s, u, &ldu, vt, &ldvt, work, &lwork, &info, 1, 1);
}
inline void Gesvd(char jobu, char jobvt, integer m, integer n, complex* a, integer lda, float* s,
                  complex* u, integer ldu, complex* vt, integer ldvt, complex* work, integer lwork,
                  float* rwork, integer& info)
{
  LibraryCall const call;
  cgesvd_(&jobu, &jobvt, &m, &n, a, &lda, s, u, &ldu, vt, &ldvt, work, &lwork, rwork, &info, 1, 1);
}
inline void Gesvd(char jobu, char jobvt, integer m, integer n, doublecomplex* a, integer lda,
                  double* s, doublecomplex* u, integer ldu, doublecomplex* vt, integer ldvt,
                  doublecomplex* work, integer lwork, double* rwork, integer& info)
{
  LibraryCall const call;
  zgesvd_(&jobu, &jobvt, &m, &n, a, &lda, s, u, &ldu, vt, &ldvt, work, &lwork, rwork, &info, 1, 1);
}
}  // namespace Lapack
}  // namespace VoMath
