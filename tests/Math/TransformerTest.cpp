// Transformers: construction, the plain executions, and the centred, weighted and shifted
// line transforms against numpy references and the worked examples.
#include "Math/Transformer.h"

#include "Math/FftFixtures.h"
#include "Math/FftwUtils.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <complex>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <type_traits>
#include <vector>

namespace
{

using VoMath::TransformDirection;
using VoMath::Transformer;
using VoMath::TransformScheme;
using VoMathTest::LineCase;

// Maps a Transformer instantiation back to its template arguments and to the transformer of the
// opposite direction. Only this partial specialisation is defined, so passing any other type fails
// to compile.
template <typename X>
struct Traits;
template <TransformDirection D, typename T, TransformScheme S, typename W>
struct Traits<Transformer<D, T, S, W>>
{
  static constexpr TransformDirection direction = D;
  using Element = T;
  using Weight = W;
  using Real = typename T::value_type;
  // True when the weight type is the element type, as in Transformer<Fwd, CF, Msr, CF>.
  // MatchesNumpyReferences uses it to choose between the real and complex weighted cases and the
  // matching weight vector.
  static constexpr bool complexWeights = std::is_same<W, T>::value;
  using Opposite = Transformer<D == TransformDirection::Forward ? TransformDirection::Inverse
                                                                : TransformDirection::Forward,
                               T, S, W>;
  // Absolute tolerance per unit of output scale in MatchesNumpyReferences. It is looser for single
  // precision.
  static double Tolerance() { return std::is_same<Real, float>::value ? 2e-5 : 1e-12; }
};

using CF = std::complex<float>;
using CD = std::complex<double>;
using VoMathTest::Est;
using VoMathTest::Fwd;
using VoMathTest::Inv;
using VoMathTest::Msr;

// Runs each typed test over all sixteen combinations: two directions, two precisions, two schemes,
// and real or complex weights.
template <typename X>
class TransformerTyped : public ::testing::Test
{
};
using AllTransformers =
    ::testing::Types<Transformer<Fwd, CF, Msr, float>, Transformer<Fwd, CF, Msr, CF>,
                     Transformer<Fwd, CF, Est, float>, Transformer<Fwd, CF, Est, CF>,
                     Transformer<Inv, CF, Msr, float>, Transformer<Inv, CF, Msr, CF>,
                     Transformer<Inv, CF, Est, float>, Transformer<Inv, CF, Est, CF>,
                     Transformer<Fwd, CD, Msr, double>, Transformer<Fwd, CD, Msr, CD>,
                     Transformer<Fwd, CD, Est, double>, Transformer<Fwd, CD, Est, CD>,
                     Transformer<Inv, CD, Msr, double>, Transformer<Inv, CD, Msr, CD>,
                     Transformer<Inv, CD, Est, double>, Transformer<Inv, CD, Est, CD>>;
TYPED_TEST_SUITE(TransformerTyped, AllTransformers);

// A length of zero or below must make the constructor throw runtime_error with the plan-failure
// message. Reaching ADD_FAILURE means the length was accepted.
TYPED_TEST(TransformerTyped, LengthOfZeroOrLessFailsToConstruct)
{
  for (int n : {0, -1, -64})
  {
    try
    {
      TypeParam transformer(n);
      ADD_FAILURE() << "length " << n << " was accepted";
    }
    catch (std::runtime_error const& error)
    {
      EXPECT_STREQ(error.what(), "FFTW plan creation failure!");
    }
  }
}

// Execute applies no normalisation in either direction. With length 4, a delta at index 0 gives
// all ones whatever the exponent sign, and all ones gives (4, 0, 0, 0) rather than (1, 0, 0, 0).
TYPED_TEST(TransformerTyped, PlainExecutionsAreUnnormalised)
{
  using T = typename Traits<TypeParam>::Element;
  TypeParam const one(1);
  T value(2.5, -1.5);
  one.Execute(&value);
  EXPECT_EQ(value, T(2.5, -1.5)) << "length 1 is the identity";

  TypeParam const four(4);
  EXPECT_EQ(four.Length(), 4);
  T* const buffer = four.Buffer();
  std::vector<T> delta = {T(1, 0), T(0, 0), T(0, 0), T(0, 0)};
  four.Execute(delta.data());
  EXPECT_EQ(delta, std::vector<T>(4, T(1, 0)));
  std::vector<T> ones(4, T(1, 0));
  four.Execute(ones.data());
  EXPECT_EQ(ones, (std::vector<T>{T(4, 0), T(0, 0), T(0, 0), T(0, 0)})) << "no division by n";
  EXPECT_EQ(std::vector<T>(four.Buffer(), four.Buffer() + 4), ones)
      << "the buffer keeps the last result";

  // Zero clears the work buffer and Execute() transforms it in place. The transform of zeros is
  // zeros, and the buffer pointer must stay the one taken before.
  four.Zero();
  four.Execute();
  EXPECT_EQ(std::vector<T>(four.Buffer(), four.Buffer() + 4), std::vector<T>(4, T(0, 0)));
  EXPECT_EQ(four.Buffer(), buffer);
}

// Without normalisation, a forward then an inverse transform returns n times the input. Lengths 5
// and 6 cover odd and even sizes.
TYPED_TEST(TransformerTyped, ForwardThenInverseMultipliesByLength)
{
  using T = typename Traits<TypeParam>::Element;
  for (int n : {5, 6})
  {
    TypeParam const there(n);
    typename Traits<TypeParam>::Opposite const back(n);
    std::vector<T> data, original;
    for (int i = 0; i < n; ++i)
    {
      original.emplace_back(0.5 * i - 1, 0.25 * i * i);
    }
    data = original;
    there.Execute(data.data());
    back.Execute(data.data());
    for (int i = 0; i < n; ++i)
    {
      EXPECT_NEAR(std::abs(data[i] - original[i] * static_cast<typename T::value_type>(n)), 0.0,
                  1e-4);
    }
  }
}

// Lays a line out with a stride; the elements in between hold NaN, so reading them would
// show in the result.
template <typename V>
std::vector<V> Strided(std::vector<V> const& line, long stride)
{
  // The gap value is NaN for a real V and NaN in the real part for a complex V.
  V gap;
  if constexpr (std::is_floating_point<V>::value)
  {
    gap = std::numeric_limits<V>::quiet_NaN();
  }
  else
  {
    gap = V(std::numeric_limits<typename V::value_type>::quiet_NaN(), 0);
  }
  // A line of s elements takes (s - 1) * stride + 1 slots; for example, 3 elements at stride 2 use
  // slots 0, 2 and 4 of 5. An empty line still gets one gap slot.
  std::vector<V> laid(line.empty() ? 1 : (line.size() - 1) * stride + 1, gap);
  for (std::size_t k = 0; k < line.size(); ++k)
  {
    laid[k * stride] = line[k];
  }
  return laid;
}

// Turns the reference values into the element or weight type. A real target takes a static_cast of
// each value, and a complex target is built from the real and imaginary parts.
template <typename To, typename From>
std::vector<To> Convert(std::vector<From> const& values)
{
  std::vector<To> converted;
  for (auto const& v : values)
  {
    if constexpr (std::is_floating_point<To>::value)
    {
      converted.push_back(static_cast<To>(v));
    }
    else
    {
      converted.emplace_back(v.real(), v.imag());
    }
  }
  return converted;
}

// Every numpy case that this transformer type can run, in several layouts: contiguous,
// strided, and with the output written over the input.
TYPED_TEST(TransformerTyped, MatchesNumpyReferences)
{
  using X = Traits<TypeParam>;
  using T = typename X::Element;
  using W = typename X::Weight;
  // This string is compared with each reference case's direction, so only cases of this
  // transformer's direction run.
  std::string const direction = X::direction == Fwd ? "forward" : "inverse";
  std::vector<LineCase> const cases = VoMathTest::LoadLineCases();
  ASSERT_FALSE(cases.empty());
  int run = 0;
  for (LineCase const& c : cases)
  {
    // weighted-real cases run only on real-weight transformers and weighted-complex cases only on
    // complex-weight ones. Every other op runs on both.
    bool const weighted = c.op.rfind("weighted", 0) == 0;
    if (c.direction != direction || (c.op == "weighted-real" && X::complexWeights) ||
        (c.op == "weighted-complex" && !X::complexWeights))
    {
      continue;
    }
    SCOPED_TRACE(c.Name());
    TypeParam const transformer(c.n);
    std::vector<T> const in = Convert<T>(c.in);
    std::vector<W> weights;
    if constexpr (X::complexWeights)
    {
      weights = Convert<W>(c.complexWeights);
    }
    else
    {
      weights = Convert<W>(c.realWeights);
    }
    struct Layout
    {
      long in, out, weight;
      bool sameLine;
    };
    // The four layouts are contiguous; input stride 3 with output and weight stride 2; in place
    // with weight stride 3; and in place at stride 2.
    for (Layout layout : {Layout{1, 1, 1, false}, Layout{3, 2, 2, false}, Layout{1, 1, 3, true},
                          Layout{2, 2, 1, true}})
    {
      // Writing the output over the input only makes sense when both lines have the same length,
      // so other cases skip the in-place layouts.
      if (layout.sameLine && c.inLength != c.outLength)
      {
        continue;
      }
      SCOPED_TRACE("strides in " + std::to_string(layout.in) + " out " +
                   std::to_string(layout.out) + (layout.sameLine ? " same line" : ""));
      std::vector<T> input = Strided(in, layout.in);
      std::vector<W> const weightLine = Strided(weights, layout.weight);
      // The separate output starts as sentinels so that the gap check below can tell whether any
      // slot between strided outputs was written.
      std::vector<T> separate(static_cast<std::size_t>((c.outLength - 1) * layout.out + 1),
                              VoMathTest::Sentinel<T>());
      T* out = layout.sameLine ? input.data() : separate.data();
      if (c.op == "shift")
      {
        transformer.ShiftAndExecute(out, c.outLength, layout.out, input.data(), c.inLength,
                                    layout.in);
      }
      else if (weighted)
      {
        transformer.Execute(out, c.outLength, layout.out, input.data(), c.inLength, layout.in,
                            weightLine.data(), layout.weight);
      }
      else
      {
        transformer.Execute(out, c.outLength, layout.out, input.data(), c.inLength, layout.in);
      }
      std::vector<CD> got;
      for (int k = 0; k < c.outLength; ++k)
      {
        T const v = out[k * layout.out];
        got.emplace_back(v.real(), v.imag());
      }
      // The tolerance grows with the largest expected magnitude; the 1 keeps it non-zero for
      // all-zero references.
      double const scale = 1.0 + VoMathTest::MaxMagnitude(c.out);
      EXPECT_LE(VoMathTest::MaxDifference(got, c.out), X::Tolerance() * scale);
      if (!layout.sameLine)
      {
        for (std::size_t p = 0; p < separate.size(); ++p)
        {
          if (p % static_cast<std::size_t>(layout.out) != 0)
          {
            EXPECT_EQ(separate[p], VoMathTest::Sentinel<T>()) << "gap " << p << " was written";
          }
        }
      }
      ++run;
    }
  }
  // Guards against a reference file that, after filtering, leaves too few cases for this
  // transformer type.
  EXPECT_GE(run, 90);
}

// The worked examples of where input elements land in the work buffer. The buffer holds
// the transform after the call; a plain DFT with the opposite sign brings back what it
// held before.
using DoubleForward = Transformer<Fwd, CD, Est, CD>;

// After a call, the buffer holds the forward transform of what was placed there. The DFT with +1
// sign, divided by the length, recovers that placed content for comparison with the worked
// examples.
std::vector<CD> BufferBeforeTransform(DoubleForward const& transformer)
{
  std::vector<CD> const after(transformer.Buffer(), transformer.Buffer() + transformer.Length());
  std::vector<CD> before = VoMathTest::NaiveDft(after, +1);
  for (CD& v : before)
  {
    v /= static_cast<double>(transformer.Length());
  }
  return before;
}

// Each k gives a distinct non-zero value, e.g. X(0) = (1, -3) and X(2) = (3, 17), so every buffer
// position shows which input landed there.
CD X(int k)
{
  return CD(k + 1, 10 * k - 3);
}
// Weights such as Wt(2) = (0, 2) are complex, so a weighted placement is told apart from a plain
// one.
CD Wt(int k)
{
  return CD(0.5 * k - 1, k % 3);
}

struct PlacementCase
{
  char const* op;  // plain, weighted, shift
  int n;
  int inLength;
  long inStride;
  // Each token names a single-digit index, so the input lines here stay below ten elements.
  char const* expected;  // 0, xK or xKwK per buffer position
};

// A short line is padded with zeros around it, e.g. 5 elements in n = 8 fill positions 1 to 5. A
// long line keeps a middle run, e.g. x1..x4 of 7. The input stride changes nothing but where
// elements are read from.
PlacementCase const placementCases[] = {
    {"plain", 8, 5, 1, "0 x0 x1 x2 x3 x4 0 0"},
    {"plain", 8, 5, 3, "0 x0 x1 x2 x3 x4 0 0"},
    {"plain", 4, 7, 1, "x1 x2 x3 x4"},
    {"plain", 5, 8, 2, "x1 x2 x3 x4 x5"},
    {"weighted", 4, 7, 3, "x1w1 x2w2 x3w3 x4w4"},
    {"weighted", 8, 5, 1, "0 x0w0 x1w1 x2w2 x3w3 x4w4 0 0"},
    {"shift", 4, 4, 1, "x2 x3 x0 x1"},
    {"shift", 5, 5, 1, "x3 x4 x0 x1 x2"},
    {"shift", 8, 5, 1, "x3 x4 0 0 0 x0 x1 x2"},
    {"shift", 4, 8, 2, "x6 x7 x0 x1"},
    {"shift", 5, 2, 1, "0 0 0 x0 x1"},
};

TEST(TransformerPlacement, InputLandsWhereTheWorkedExamplesSay)
{
  for (PlacementCase const& c : placementCases)
  {
    SCOPED_TRACE(std::string(c.op) + " n=" + std::to_string(c.n) +
                 " in=" + std::to_string(c.inLength) + " stride=" + std::to_string(c.inStride));
    std::vector<CD> line;
    std::vector<CD> weights;
    for (int k = 0; k < c.inLength; ++k)
    {
      line.push_back(X(k));
      weights.push_back(Wt(k));
    }
    std::vector<CD> const input = Strided(line, c.inStride);
    DoubleForward const transformer(c.n);
    std::vector<CD> out(static_cast<std::size_t>(c.n));
    if (std::string(c.op) == "plain")
    {
      transformer.Execute(out.data(), c.n, 1, input.data(), c.inLength, c.inStride);
    }
    else if (std::string(c.op) == "weighted")
    {
      transformer.Execute(out.data(), c.n, 1, input.data(), c.inLength, c.inStride, weights.data(),
                          1);
    }
    else
    {
      transformer.ShiftAndExecute(out.data(), c.n, 1, input.data(), c.inLength, c.inStride);
    }
    std::vector<CD> const before = BufferBeforeTransform(transformer);
    std::istringstream tokens(c.expected);
    std::string token;
    for (int p = 0; p < c.n; ++p)
    {
      ASSERT_TRUE(tokens >> token);
      CD expected = 0.0;
      if (token != "0")
      {
        // The second character is the index. A token longer than two characters is the "xKwK"
        // form, meaning input times its weight.
        int const k = token[1] - '0';
        expected = X(k) * (token.size() > 2 ? Wt(k) : CD(1.0));
      }
      // An absolute tolerance is needed here because the recovery goes through a naive
      // double-precision DFT.
      EXPECT_NEAR(std::abs(before[p] - expected), 0.0, 1e-9) << "buffer position " << p;
    }
  }
}

struct OutputCase
{
  bool shift;
  int n;
  int outLength;
  char const* expected;  // yK per output element, '-' for an element left as it was
};

// A shorter output takes a middle run of the transform, e.g. y1..y5 of 8. A longer one surrounds
// it with untouched elements. Shifted output, e.g. n = 4 into 8, puts y2 y3 first and y0 y1 last.
OutputCase const outputCases[] = {
    {false, 8, 5, "y1 y2 y3 y4 y5"},       {false, 8, 11, "- y0 y1 y2 y3 y4 y5 y6 y7 - -"},
    {false, 5, 8, "- y0 y1 y2 y3 y4 - -"}, {false, 7, 4, "y1 y2 y3 y4"},
    {true, 4, 4, "y2 y3 y0 y1"},           {true, 5, 5, "y2 y3 y4 y0 y1"},
    {true, 4, 8, "y2 y3 - - - - y0 y1"},   {true, 8, 4, "y6 y7 y0 y1"},
};

TEST(TransformerPlacement, OutputTakesTheWorkedExamplesPositions)
{
  for (OutputCase const& c : outputCases)
  {
    SCOPED_TRACE(std::string(c.shift ? "shift" : "plain") + " n=" + std::to_string(c.n) +
                 " out=" + std::to_string(c.outLength));
    std::vector<CD> line;
    for (int k = 0; k < c.n; ++k)
    {
      line.push_back(X(k));
    }
    DoubleForward const transformer(c.n);
    CD const untouched(-7, 7);
    std::vector<CD> out(static_cast<std::size_t>(c.outLength), untouched);
    if (c.shift)
    {
      transformer.ShiftAndExecute(out.data(), c.outLength, 1, line.data(), c.n, 1);
    }
    else
    {
      transformer.Execute(out.data(), c.outLength, 1, line.data(), c.n, 1);
    }
    CD const* y = transformer.Buffer();
    std::istringstream tokens(c.expected);
    std::string token;
    for (int k = 0; k < c.outLength; ++k)
    {
      ASSERT_TRUE(tokens >> token);
      // Output is compared exactly with the buffer, since the elements are copied from it without
      // further arithmetic.
      CD const expected = token == "-" ? untouched : y[token[1] - '0'];
      EXPECT_EQ(out[k], expected) << "output element " << k;
    }
  }
}

// With length 1, the real weight scales (3, 5) by -2.5 to (-7.5, -12.5). The complex weight gives
// (3 + 5i)(2 + 13i) = 6 - 65 + (39 + 10)i = (-59, 49).
TEST(TransformerWeights, RealWeightsScaleBothPartsAndComplexWeightsMultiply)
{
  // Length 1 is the identity transform, so the buffer shows the weighted input.
  Transformer<Inv, CF, Est, float> const real(1);
  CF const x(3, 5);
  float const w = -2.5f;
  CF out;
  real.Execute(&out, 1, 1, &x, 1, 1, &w, 1);
  EXPECT_EQ(out, CF(-7.5f, -12.5f));

  Transformer<Inv, CF, Est, CF> const complex(1);
  CF const cw(2, 13);
  complex.Execute(&out, 1, 1, &x, 1, 1, &cw, 1);
  EXPECT_EQ(out, CF(-59, 49));
}

// A full-length unit-stride line must give exactly the result of the in-place Execute for both an
// odd and a power-of-two length.
TEST(TransformerPlain, FullLengthLineEqualsInPlaceExecute)
{
  for (int n : {9, 16})
  {
    Transformer<Inv, CF, Est, CF> const transformer(n);
    std::vector<CF> line;
    for (int k = 0; k < n; ++k)
    {
      line.emplace_back(std::sin(0.3f * k), std::cos(1.7f * k * k));
    }
    std::vector<CF> copy = line;
    transformer.Execute(copy.data());
    std::vector<CF> out(static_cast<std::size_t>(n));
    transformer.Execute(out.data(), n, 1, line.data(), n, 1);
    EXPECT_EQ(out, copy) << "n = " << n;
  }
}

// An empty input line with a null pointer zeros all six outputs. An empty output line with a null
// pointer writes nothing, and the shifted form with empty input also gives zeros.
TEST(TransformerPlain, EmptyLinesGiveZerosAndWriteNothing)
{
  Transformer<Fwd, CD, Est, double> const transformer(6);
  CD const untouched(3, 3);
  std::vector<CD> out(6, untouched);
  transformer.Execute(out.data(), 6, 1, nullptr, 0, 1);
  EXPECT_EQ(out, std::vector<CD>(6, CD(0, 0)));
  transformer.Execute(nullptr, 0, 1, out.data(), 6, 1);
  transformer.ShiftAndExecute(out.data(), 6, 1, nullptr, 0, 1);
  EXPECT_EQ(out, std::vector<CD>(6, CD(0, 0)));
}

// While this scope holds the planner mutex, the worker's delete must block, so destroyed stays
// false after 100 ms. Releasing the lock lets the deletion finish before join.
TEST(TransformerLifetime, DestructionWaitsForThePlannerLock)
{
  auto* transformer = new Transformer<Fwd, CF, Est, CF>(32);
  std::atomic<bool> destroyed(false);
  std::thread worker;
  {
    boost::mutex::scoped_lock hold(*VoMath::FftwUtils::ourMutex);
    worker = std::thread(
        [&]
        {
          delete transformer;
          destroyed = true;
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(destroyed) << "the plan was destroyed without the planner lock";
  }
  worker.join();
  EXPECT_TRUE(destroyed);
}

// Eight threads each build and destroy twenty pairs of transformers with lengths 16 to 38, so plan
// creation and destruction overlap across threads. Failures are counted in an atomic and checked
// after every thread has joined.
TEST(TransformerLifetime, TransformersOnManyThreads)
{
  std::vector<std::thread> threads;
  std::atomic<int> failures(0);
  for (int t = 0; t < 8; ++t)
  {
    threads.emplace_back(
        [&failures, t]
        {
          for (int round = 0; round < 20; ++round)
          {
            int const n = 16 + (t * 7 + round) % 23;
            Transformer<Fwd, CF, Est, CF> const forward(n);
            Transformer<Inv, CF, Est, CF> const inverse(n);
            std::vector<CF> data(static_cast<std::size_t>(n));
            for (int k = 0; k < n; ++k)
            {
              data[k] = CF(static_cast<float>(k % 5), static_cast<float>(t));
            }
            std::vector<CF> const original = data;
            forward.Execute(data.data());
            inverse.Execute(data.data());
            for (int k = 0; k < n; ++k)
            {
              // The bound scales with n because the round trip multiplies values, and their
              // rounding error, by n.
              if (std::abs(data[k] - original[k] * static_cast<float>(n)) > 1e-3f * n)
              {
                ++failures;
              }
            }
          }
        });
  }
  for (auto& thread : threads)
  {
    thread.join();
  }
  EXPECT_EQ(failures, 0);
}

}  // namespace
