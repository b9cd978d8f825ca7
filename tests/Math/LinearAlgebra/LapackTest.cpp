// The library's invalid-argument handler and threading as this system sets them up.
#include "Math/LinearAlgebra/Lapack.h"

#include "Math/LinearAlgebra/LinearSystem.h"
#include "Math/LinearAlgebra/Multiply.h"
#include "Math/LinearAlgebra/Svd.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include "support/ChildProcess.h"
#include "support/ResourceLimits.h"

#include <atomic>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

extern "C" int openblas_get_num_threads() __attribute__((weak));
// 0 for OpenBLAS's sequential build, 1 for its threaded one, 2 for its OpenMP one.
extern "C" int openblas_get_parallel() __attribute__((weak));

namespace
{
// Fills a and b (order x order, column-major) from the seed and gives their product.
std::vector<std::complex<float>> SeededProduct(int order, int seed,
                                               std::vector<std::complex<float>>& a,
                                               std::vector<std::complex<float>>& b)
{
  using C = std::complex<float>;
  a.assign(order * order, C());
  b.assign(order * order, C());
  for (int i = 0; i < order * order; ++i)
  {
    a[i] = C(std::sin(0.1f * (i + seed)), std::cos(0.3f * i));
    b[i] = C(std::cos(0.2f * (i + seed)), std::sin(0.7f * i));
  }
  std::vector<C> product(order * order);
  VoMath::Multiply<VoMath::StorageOrder::ColumnMajor, C>(product.data(), a.data(), b.data(), order,
                                                         order, order);
  return product;
}

// Runs work(t) once per thread one after another, then `rounds` times on each of `threads`
// threads at once; gives, per thread, how many concurrent results differed in any bit.
template <class Work>
std::vector<int> MismatchesOnThreads(Work const& work, int threads, int rounds)
{
  using Result = decltype(work(0));
  std::vector<Result> serial;
  for (int t = 0; t < threads; ++t)
  {
    serial.push_back(work(t));
  }
  std::vector<int> mismatches(threads, 0);
  std::vector<std::thread> team;
  for (int t = 0; t < threads; ++t)
  {
    team.emplace_back(
        [&, t]
        {
          for (int round = 0; round < rounds; ++round)
          {
            Result const result = work(t);
            if (result.size() != serial[t].size() ||
                std::memcmp(result.data(), serial[t].data(), result.size() * sizeof(result[0])) !=
                    0)
            {
              ++mismatches[t];
            }
          }
        });
  }
  for (std::thread& thread : team)
  {
    thread.join();
  }
  return mismatches;
}

// The library reports a rejected argument through this system's handler, which prints the
// one-line notice and returns, so that the solve can report the rejection itself.
TEST(LapackTest, LibraryCallsThisSystemsErrorHandlerAndContinues)
{
  struct Case
  {
    char const* name;
    void (*call)();
    char const* notice;
  };
  Case const cases[] = {
      // LDA = 0 (argument 5 of DPOSV) is below the minimum of 1.
      {"Fortran LAPACK routine",
       []
       {
         double a = 1.0, b = 1.0;
         VoMath::LinearAlgebraStatus status = VoMath::LinearAlgebraStatus::Success;
         VoMath::SolveLinearSystem<VoMath::StorageOrder::ColumnMajor,
                                   VoMath::MatrixType::PositiveDefinite,
                                   VoMath::MatrixStorage::Full, double>(&a, &b, 0, 1, status);
         EXPECT_EQ(status, VoMath::LinearAlgebraStatus::InvalidArgument);
       },
       "** On entry to DPOSV , parameter number  5 had an illegal value\n"},
      // A negative N (argument 4 of CGEMM).
      {"BLAS routine",
       []
       {
         std::complex<float> a(1.0f), b(1.0f), c(3.0f);
         VoMath::Multiply<VoMath::StorageOrder::ColumnMajor, std::complex<float>>(&c, &a, &b, 1, 1,
                                                                                  -1);
         EXPECT_EQ(c, std::complex<float>(3.0f));
       },
       "** On entry to CGEMM , parameter number  4 had an illegal value\n"},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.name);
    unsigned long const before = VoMath::Lapack::XerblaCallCount();
    testing::internal::CaptureStdout();
    c.call();
    std::string const printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(VoMath::Lapack::XerblaCallCount(), before + 1);
    // The library's own handler would print without the comma.
    EXPECT_EQ(printed.substr(printed.find("**")), c.notice);
  }
}

// The handler reads the routine name by its hidden length; it is not terminated.
TEST(LapackTest, HandlerReadsTheNameByItsLength)
{
  char const name[] = {'S', 'G', 'E', 'S', 'V', 'D', 'X', 'Y'};
  VoMath::Lapack::integer const info = 12;
  testing::internal::CaptureStdout();
  VoMath::Lapack::xerbla_(name, &info, 6);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "** On entry to SGESVD, parameter number 12 had an illegal value\n");
}

TEST(LapackTest, LibraryRunsOnOneThread)
{
  VoMath::Lapack::InitialiseThreading();
  if (openblas_get_num_threads == nullptr)
  {
    GTEST_SKIP() << "the BLAS in use has no thread count";
  }
  EXPECT_EQ(openblas_get_num_threads(), 1);
}

// The threads of the process (the entries of /proc/self/task).
int ThreadCount()
{
  int count = 0;
  for (auto const& entry : std::filesystem::directory_iterator("/proc/self/task"))
  {
    (void)entry;
    ++count;
  }
  return count;
}

// Checks the library that the process loaded, sets the threading up and multiplies: exit
// status 4 when the library is not OpenBLAS's sequential build, 1 when the process has more
// threads after the product than before the library was first set up, 3 when the library's
// thread count is not one, 2 for a wrong product.
[[noreturn]] void MultiplyWithTheSequentialLibrary()
{
  if (openblas_get_parallel == nullptr || openblas_get_parallel() != 0)
  {
    std::exit(4);
  }
  int const before = ThreadCount();
  VoMath::Lapack::InitialiseThreading();
  using C = std::complex<float>;
  C const a[4] = {C(1, 0), C(2, 0), C(3, 0), C(4, 1)};
  C product[4];
  VoMath::Multiply<VoMath::StorageOrder::ColumnMajor, C>(product, a, a, 2, 2, 2);
  int const after = ThreadCount();
  std::fprintf(stderr, "threads before %d, after %d\n", before, after);
  if (after > before)
  {
    std::exit(1);
  }
  if (openblas_get_num_threads != nullptr && openblas_get_num_threads() != 1)
  {
    std::exit(3);
  }
  std::exit(product[3] == C(21, 8) ? 0 : 2);
}

// In a fresh process (the death test runs the test program again, in the environment that
// CTest gives it, no library setting among it), the library loaded is OpenBLAS's sequential
// build, which starts no thread: not when it is loaded, not when it is set up, not for a
// product.
TEST(LapackTest, TheSequentialLibraryStartsNoThread)
{
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(MultiplyWithTheSequentialLibrary(), testing::ExitedWithCode(0), "threads before");
}

// Whether the process runs under the library of the test tree whose own calls bind within it
// (found first through LD_LIBRARY_PATH).
bool UnderTheDirectlyBoundLibrary()
{
#ifdef VO_DIRECTLY_BOUND_OPENBLAS_DIR
  return std::filesystem::path(VoMath::Lapack::LibraryFile()).parent_path() ==
         std::filesystem::path(VO_DIRECTLY_BOUND_OPENBLAS_DIR);
#else
  return false;
#endif
}

// The set-up finds by a product whether the library's claims of work buffers reach this system:
// they do from the library that the programs link (its calls of the claim go through its
// procedure linkage table, where the process's definition wins); they do not from one whose
// calls bind within it, whatever the process's lookup of the name finds, and its calls then run
// one at a time.
TEST(LapackTest, TheSetUpFindsWhetherTheLibrarysClaimsPassHere)
{
  VoMath::Lapack::InitialiseThreading();
  std::cout << "matrix library: " << VoMath::Lapack::LibraryFile() << std::endl;
  if (UnderTheDirectlyBoundLibrary())
  {
    EXPECT_EQ(VoMath::Lapack::BufferClaims::Unseen, VoMath::Lapack::LibraryBufferClaims());
    EXPECT_TRUE(VoMath::Lapack::CallsRunOneAtATime());
  }
  else
  {
    EXPECT_EQ(VoMath::Lapack::BufferClaims::ThroughThisSystem,
              VoMath::Lapack::LibraryBufferClaims());
    EXPECT_FALSE(VoMath::Lapack::CallsRunOneAtATime());
  }
}

// Under OpenBLAS's sequential build linked so that its own calls bind within it (as a site may
// build it; the test tree's library, found first through LD_LIBRARY_PATH), the calls on several
// threads give what they give one after another, and the set-up knows that the claims do not
// pass here: the tests of that run in this test program, under that library.
TEST(LapackTest, UnderALibraryWhoseCallsBindWithinItConcurrentCallsAgreeWithSerialCalls)
{
#ifndef VO_DIRECTLY_BOUND_OPENBLAS_DIR
  GTEST_SKIP() << "no static OpenBLAS archive (libopenblas-serial-dev's libopenblas.a) or no "
                  "libgfortran to link the directly bound library of the test tree from";
#else
  std::filesystem::path const program = std::filesystem::read_symlink("/proc/self/exe");
  VoTest::ProcessResult const result = VoTest::RunProgram(
      {"/usr/bin/env", std::string("LD_LIBRARY_PATH=") + VO_DIRECTLY_BOUND_OPENBLAS_DIR,
       program.string(),
       "--gtest_filter=LapackTest.TheSetUpFindsWhetherTheLibrarysClaimsPassHere:"
       "LapackTest.ConcurrentProductsAgreeWithSerialProducts:"
       "LapackTest.ConcurrentCallsOnDistinctMatricesAgreeWithSerialCalls"});
  EXPECT_EQ(0, result.exitCode) << result.output;
  EXPECT_NE(std::string::npos, result.output.find("[  PASSED  ] 3 tests."));
  // The library loaded was the directly bound one.
  EXPECT_NE(std::string::npos,
            result.output.find(std::string("matrix library: ") + VO_DIRECTLY_BOUND_OPENBLAS_DIR +
                               "/libopenblas.so.0"))
      << result.output;
#endif
}

// Every call of the library claims its work buffer through this system's claim, which takes
// the claims of several threads one at a time: a product claims at least one.
TEST(LapackTest, EveryCallClaimsItsBufferThroughThisSystem)
{
  using C = std::complex<float>;
  std::vector<C> const a(16 * 16, C(1.0f, 0.5f));
  std::vector<C> product(16 * 16);
  for (int call = 0; call < 3; ++call)
  {
    unsigned long const before = VoMath::Lapack::ClaimedBufferCount();
    VoMath::Multiply<VoMath::StorageOrder::ColumnMajor, C>(product.data(), a.data(), a.data(), 16,
                                                           16, 16);
    EXPECT_LT(before, VoMath::Lapack::ClaimedBufferCount()) << "call " << call;
  }
}

// Small products on several threads at once, back to back, give bit for bit what they give one
// after another. Without the claims taken one at a time, two calls that start at once may share
// the library's work buffer and overwrite each other's partial products: about one product in
// thirty went wrong so on four threads.
TEST(LapackTest, ConcurrentProductsAgreeWithSerialProducts)
{
  using C = std::complex<float>;
  int const order = 24, threads = 4, rounds = 3000;
  auto product = [&](int seed)
  {
    std::vector<C> a, b;
    return SeededProduct(order, seed, a, b);
  };
  EXPECT_EQ(MismatchesOnThreads(product, threads, rounds), std::vector<int>(threads, 0));
}

// Products, solves and decompositions on distinct matrices run on several threads at once
// and give, bit for bit, what they give one after another.
TEST(LapackTest, ConcurrentCallsOnDistinctMatricesAgreeWithSerialCalls)
{
  using C = std::complex<float>;
  int const order = 24, threads = 4, rounds = 20;
  auto work = [&](int seed)
  {
    std::vector<C> a, b;
    std::vector<C> product = SeededProduct(order, seed, a, b);
    // The Gram matrix of a plus a diagonal is positive definite.
    std::vector<C> gram(order * order), inverse(order * order), vh(order * order);
    std::vector<C> adjoint(order * order);
    for (int i = 0; i < order; ++i)
    {
      for (int j = 0; j < order; ++j)
      {
        adjoint[i + j * order] = std::conj(a[j + i * order]);
      }
    }
    VoMath::Multiply<VoMath::StorageOrder::ColumnMajor, C>(gram.data(), adjoint.data(), a.data(),
                                                           order, order, order);
    for (int i = 0; i < order; ++i)
    {
      gram[i + i * order] += C(float(order));
    }
    VoMath::Invert<VoMath::StorageOrder::ColumnMajor, VoMath::MatrixType::PositiveDefinite,
                   VoMath::MatrixStorage::Full, C>(inverse.data(), gram.data(), order);
    std::vector<float> s(order);
    VoMath::Svd<VoMath::StorageOrder::ColumnMajor, VoMath::SvdOptions::RightVectors, float, C>(
        vh.data(), s.data(), product.data(), order, order);
    std::vector<C> result = inverse;
    result.insert(result.end(), vh.begin(), vh.end());
    for (float value : s)
    {
      result.emplace_back(value);
    }
    return result;
  };

  EXPECT_EQ(MismatchesOnThreads(work, threads, rounds), std::vector<int>(threads, 0));
}
// The process's address space in bytes.
long long AddressSpaceBytes()
{
  std::FILE* const file = std::fopen("/proc/self/statm", "r");
  long long pages = 0;
  if (file != nullptr)
  {
    if (std::fscanf(file, "%lld", &pages) != 1)
    {
      pages = 0;
    }
    std::fclose(file);
  }
  return pages * ::sysconf(_SC_PAGESIZE);
}

// Calls one at a time, as a run under a memory limit sets them: the set-up's product, the first
// call, takes the library's work buffer, no larger than WorkBufferBytes (the room that such a
// run checks for before it), and threads that multiply at once take no further one. Exit status
// 0; 1 when the first call took nothing or more, 2 when the threads took more.
[[noreturn]] void MultiplyOnOneBuffer()
{
  long long const before = AddressSpaceBytes();
  VoMath::Lapack::InitialiseThreading();
  long long const first = AddressSpaceBytes() - before;
  VoMath::Lapack::RunCallsOneAtATime();
  using C = std::complex<float>;
  std::fprintf(stderr, "first call took %lld bytes\n", first);
  if (first <= 0 || first > static_cast<long long>(VoMath::Lapack::WorkBufferBytes) + (1 << 20))
  {
    std::exit(1);
  }
  int const threads = 4, order = 48;
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t)
  {
    workers.emplace_back(
        [&]
        {
          std::vector<C> a(order * order, C(1.0f, 0.5f)), c(order * order);
          ++ready;
          while (!go.load())
          {
            std::this_thread::yield();
          }
          for (int round = 0; round < 200; ++round)
          {
            VoMath::Multiply<VoMath::StorageOrder::ColumnMajor, C>(c.data(), a.data(), a.data(),
                                                                   order, order, order);
          }
        });
  }
  while (ready.load() < threads)
  {
    std::this_thread::yield();
  }
  long long const start = AddressSpaceBytes();
  go = true;
  for (std::thread& worker : workers)
  {
    worker.join();
  }
  long long const grown = AddressSpaceBytes() - start;
  std::fprintf(stderr, "threads multiplying at once took %lld bytes\n", grown);
  std::exit(grown < static_cast<long long>(VoMath::Lapack::WorkBufferBytes) ? 0 : 2);
}

// In a fresh process, as a run under a memory limit starts.
TEST(LapackTest, CallsOneAtATimeKeepToTheFirstWorkBuffer)
{
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(MultiplyOnOneBuffer(), testing::ExitedWithCode(0), "first call took");
}

// Claims a work buffer as a thread of a threaded library's own team does as it starts (on a
// thread of its own, outside any call of this system) under an address-space limit that leaves
// no room for it, and releases what it got; the library itself retries such a buffer for ever
// (SIGALRM ends the child then). Exit status 0 when the claim was refused (null).
[[noreturn]] void ClaimAsTheLibrarysOwnThreadWithoutRoom()
{
  ::alarm(120);
  VoTest::LimitAddressSpace(std::uint64_t(64) << 20);
  void* buffer = &buffer;
  std::thread team(
      [&buffer]
      {
        buffer = VoMath::Lapack::blas_memory_alloc(2);
        VoMath::Lapack::blas_memory_free(buffer);
      });
  team.join();
  std::fprintf(stderr, "the claim was %s\n", buffer == nullptr ? "refused" : "met");
  std::exit(buffer == nullptr ? 0 : 1);
}

// A claim that no call of this system makes (a threaded build's team claims one buffer per
// thread as the library loads, for work that this system never hands it) and that the memory
// limit cannot hold is refused at once, instead of the library's retry for ever under the lock
// of the claims, for which the other claims and the stop of the team (also at the process's
// exit) would then wait.
TEST(LapackTest, AClaimOfTheLibrarysOwnThreadThatTheLimitCannotHoldIsRefused)
{
  VO_SKIP_ADDRESS_SPACE_LIMIT_UNDER_ASAN();
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(ClaimAsTheLibrarysOwnThreadWithoutRoom(), testing::ExitedWithCode(0),
              "the claim was refused");
}

}  // namespace
