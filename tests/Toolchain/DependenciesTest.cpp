// Checks the facts the build relies on about the installed libraries: the shared settings
// reach every translation unit, and each library links and answers.
#include <blitz/array.h>
#include <boost/date_time/posix_time/posix_time.hpp>
#include <fftw3.h>
#include <H5Cpp.h>
#include <json/json.h>
#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdict.h>
#include <gtest/gtest.h>

#include <complex>

extern "C" void sgemm_(char const* transa, char const* transb, int const* m, int const* n,
                       int const* k, float const* alpha, float const* a, int const* lda,
                       float const* b, int const* ldb, float const* beta, float* c, int const* ldc,
                       size_t, size_t);

TEST(Toolchain, SharedSettingsAreOn)
{
#ifndef BZ_THREADSAFE
  FAIL() << "BZ_THREADSAFE is not defined";
#endif
  EXPECT_EQ(boost::posix_time::time_duration::ticks_per_second(), 1000000000);
}

// Only the test tree is built with Blitz++'s extent checks; the release tree leaves them out.
TEST(Toolchain, TestBuildKeepsTheExtentChecks)
{
#ifndef BZ_DEBUG
  FAIL() << "BZ_DEBUG is not defined in the test build";
#endif
#ifdef NDEBUG
  FAIL() << "NDEBUG is defined in the test build: a failed extent check would not stop the test";
#endif
}

// An access past an array's extent ends the program instead of reading past the data.
TEST(ToolchainDeathTest, ExtentCheckEndsTheProgram)
{
  blitz::Array<float, 1> array(3);
  array = 0;
  int volatile index = 3;
  EXPECT_DEATH(array(index) = 1, "");
}

TEST(Toolchain, LibrariesLinkAndAnswer)
{
  // FFTW: a length-4 transform of an impulse is flat.
  fftwf_complex in[4] = {{1, 0}, {0, 0}, {0, 0}, {0, 0}};
  fftwf_complex out[4];
  fftwf_plan plan = fftwf_plan_dft_1d(4, in, out, FFTW_FORWARD, FFTW_ESTIMATE);
  fftwf_execute(plan);
  fftwf_destroy_plan(plan);
  for (auto const& v : out)
    EXPECT_FLOAT_EQ(v[0], 1.0f);

  // BLAS with 32-bit Fortran integers.
  int const one = 1;
  float const a = 2, b = 3, alpha = 1, beta = 0;
  float c = 0;
  sgemm_("N", "N", &one, &one, &one, &alpha, &a, &one, &b, &one, &beta, &c, &one, 1, 1);
  EXPECT_FLOAT_EQ(c, 6.0f);

  // Blitz++ column-major storage from 0.
  blitz::Array<float, 2> m(2, 3, blitz::ColumnMajorArray<2>());
  EXPECT_EQ(m.stride(0), 1);
  EXPECT_EQ(m.stride(1), 2);

  Json::Value json;
  json["a"] = 1;
  EXPECT_EQ(json["a"].asInt(), 1);

  EXPECT_GE(H5::FileAccPropList::DEFAULT.getId(), 0);
  EXPECT_TRUE(dcmDataDict.isDictionaryLoaded());
}
