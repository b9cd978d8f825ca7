// Compression matrices and their application: the volume-receive matrix from weights or from
// the processing control, Compress against numpy for data in every layout, the worked cases
// of the matrix shapes, the refusals, and the two debug snapshots as h5py reads them.
#include "Core/CompressionMatrix.h"
#include "Arrays/Contiguous.h"
#include "CombinationReference.h"
#include "Control/ProcessingControl.h"
#include "support/ArrayCompare.h"
#include "support/ReconMessage.h"
#include "support/ChildProcess.h"
#include "support/ChildScenario.h"
#include "support/ExceptionKinds.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <vector>

namespace
{

using VoRecon::CompressionMatrix;
using Complex = std::complex<float>;
using Data = blitz::Array<Complex, 3>;
using Matrix = blitz::Array<Complex, 2>;

// Copies the values into a zero-based 1-D complex array, element i holding values[i].
blitz::Array<Complex, 1> ComplexVector(std::vector<Complex> const& values)
{
  blitz::Array<Complex, 1> v(static_cast<int>(values.size()));
  for (std::size_t i = 0; i < values.size(); ++i)
  {
    v(static_cast<int>(i)) = values[i];
  }
  return v;
}

// The layout that Compress's result is held to: lower bound 0 in every dimension and
// MDArray::IsContiguous true.
bool IsColumnMajorFromZero(Data const& data)
{
  return blitz::all(data.lbound() == 0) && MDArray::IsContiguous(data);
}

TEST(CompressionMatrixTest, VolumeReceiveMatrixHoldsTheWeightsAsOneColumn)
{
  // Taken in order from the array's own first index: a reversed view with base 4.
  blitz::Array<Complex, 1> stored = ComplexVector({{1, 2}, {3, -4}, {0, 5}});
  // After the reverse and the reindexing, index 4 holds (0,5), index 5 holds (3,-4) and index 6
  // holds (1,2); the matrix rows follow that index order, not memory order.
  blitz::Array<Complex, 1> weights = stored.reverse(0);
  weights.reindexSelf(blitz::TinyVector<int, 1>(4));
  Matrix const matrix = CompressionMatrix::ConstructVolumeReceiveCompressionMatrix(weights);
  ASSERT_EQ(3, matrix.extent(0));
  ASSERT_EQ(1, matrix.extent(1));
  // Whatever the layout of the weights, the matrix starts at 0 and its first dimension is the one
  // stored fastest.
  EXPECT_EQ(0, matrix.lbound(0));
  EXPECT_EQ(0, matrix.ordering(0));
  EXPECT_TRUE(VoTest::ArrayNear(matrix, std::vector<Complex>{{0, 5}, {3, -4}, {1, 2}},
                                VoTest::Elementwise(0)));

  // From the processing control's "VolumeReceiverWeights".
  boost::shared_ptr<VoRecon::Control::ProcessingControl> const control =
      VoRecon::Control::ProcessingControl::Create();
  // Here the unreversed array is stored, so the rows come in its plain order.
  control->Add(boost::make_shared<VoRecon::Control::Param>("VolumeReceiverWeights", stored));
  EXPECT_TRUE(
      VoTest::ArrayNear(CompressionMatrix::ConstructVolumeReceiveCompressionMatrix(*control),
                        std::vector<Complex>{{1, 2}, {3, -4}, {0, 5}}, VoTest::Elementwise(0)));
}

TEST(CompressionMatrixTest, VolumeReceiveWeightsMustBeAComplexArrayInTheControl)
{
  boost::shared_ptr<VoRecon::Control::ProcessingControl> const control =
      VoRecon::Control::ProcessingControl::Create();
  EXPECT_EQ("Get: Param with key VolumeReceiverWeights not found.",
            VoTest::ReconMessage(
                [&] { CompressionMatrix::ConstructVolumeReceiveCompressionMatrix(*control); }));

  blitz::Array<float, 1> real(2);
  real = 1;
  control->Add(boost::make_shared<VoRecon::Control::Param>("VolumeReceiverWeights", real));
  // A float array under the right key is refused with a bad cast.
  EXPECT_THROW(CompressionMatrix::ConstructVolumeReceiveCompressionMatrix(*control),
               VoTest::BadCastException);
}

TEST(CompressionMatrixTest, CompressesLikeNumpyInEveryLayout)
{
  VoTest::ScriptReference const& reference = CoreTest::Reference();
  // Channels run along the last dimension: 6 x 5 samples of 8 channels, an 8 x 3 general matrix
  // and an 8 x 1 volume-receive matrix.
  Data const data = reference.ComplexArray<3>("compress.data", blitz::shape(6, 5, 8));
  Matrix const general = reference.ComplexArray<2>("compress.matrix", blitz::shape(8, 3));
  Matrix const volume = CompressionMatrix::ConstructVolumeReceiveCompressionMatrix(
      reference.ComplexArray<1>("compress.volumeWeights", blitz::shape(8)));
  // Rows 0 to 5 of the general matrix make it 6 x 3, so only the first 6 of the 8 channels enter
  // the sums, and more channels than rows are accepted.
  Matrix const firstRows = general(blitz::Range(0, 5), blitz::Range::all());
  struct Case
  {
    char const* name;
    Matrix matrix;
    char const* expected;
    int virtualChannels;
  };
  Case const cases[] = {
      {"8 channels to 3", general, "compress.general", 3},
      {"volume receive: 8 channels to 1", volume, "compress.volume", 1},
      {"a matrix of 6 rows leaves the last 2 channels out", firstRows, "compress.firstRows", 3},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.name);
    for (CoreTest::Layout<3> const& layout : CoreTest::Layouts<3>(data))
    {
      SCOPED_TRACE(layout.name);
      // A deep copy, compared after the call, shows that Compress leaves its input untouched in
      // every layout, the strided view included.
      Data const before = layout.values.copy();
      Data const compressed = CompressionMatrix::Compress(layout.values, c.matrix);
      // The sample dimensions are kept, and the channel dimension takes the matrix's column count.
      ASSERT_EQ(6, compressed.extent(0));
      ASSERT_EQ(5, compressed.extent(1));
      ASSERT_EQ(c.virtualChannels, compressed.extent(2));
      EXPECT_TRUE(IsColumnMajorFromZero(compressed));
      // Compared as a whole under an NRMSE bound of 1e-6 rather than element by element.
      EXPECT_TRUE(
          VoTest::ArrayNear(compressed, reference.ComplexValues(c.expected), VoTest::Nrmse(1e-6)));
      EXPECT_TRUE(VoTest::ArrayNear(layout.values, before, VoTest::Elementwise(0)));
    }
  }
}

TEST(CompressionMatrixTest, WorkedMatrices)
{
  // Channels a = 1 + 2i and b = 3 - i at every sample.
  Data data(2, 3, 2, blitz::ColumnMajorArray<3>());
  data(blitz::Range::all(), blitz::Range::all(), 0) = Complex(1, 2);
  data(blitz::Range::all(), blitz::Range::all(), 1) = Complex(3, -1);
  struct Case
  {
    char const* name;
    Matrix matrix;
    std::vector<Complex> perSample;  // the virtual channels of each sample
  };
  Matrix identity(2, 2, blitz::ColumnMajorArray<2>());
  identity = 0;
  identity(0, 0) = identity(1, 1) = 1;
  Matrix topOfIdentity(2, 1, blitz::ColumnMajorArray<2>());
  topOfIdentity = 0;
  topOfIdentity(0, 0) = 1;
  // Each virtual channel j is the sum over channels k of the data times matrix(k, j): with weights
  // 1 and i, (1+2i) + i(3-i) = 2+5i, whereas a conjugated i would give 0-i.
  Case const cases[] = {
      // a + i b: weights are not conjugated.
      {"weights 1 and i",
       CompressionMatrix::ConstructVolumeReceiveCompressionMatrix(
           ComplexVector({1, Complex(0, 1)})),
       {Complex(2, 5)}},
      {"the identity keeps every channel", identity, {Complex(1, 2), Complex(3, -1)}},
      {"the top of the identity keeps the first channel", topOfIdentity, {Complex(1, 2)}},
      {"no virtual channels", Matrix(2, 0, blitz::ColumnMajorArray<2>()), {}},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.name);
    std::vector<Complex> expected;
    for (Complex const& v : c.perSample)
    {
      // Channel by channel, each value is repeated for all 6 samples, which is the order of a
      // column-major result with channels last.
      expected.insert(expected.end(), 6, v);
    }
    Data const compressed = CompressionMatrix::Compress(data, c.matrix);
    EXPECT_EQ(static_cast<int>(c.perSample.size()), compressed.extent(2));
    EXPECT_TRUE(VoTest::ArrayNear(compressed, expected, VoTest::Elementwise(0)));
  }

  // One channel and one weight: the channel times the weight.
  Data single(3, 1, 1, blitz::ColumnMajorArray<3>());
  single = Complex(2, 1);
  // (2+i)(2i) = -2+4i at each of the 3 samples.
  EXPECT_TRUE(VoTest::ArrayNear(
      CompressionMatrix::Compress(
          single,
          CompressionMatrix::ConstructVolumeReceiveCompressionMatrix(ComplexVector({{0, 2}}))),
      std::vector<Complex>(3, Complex(-2, 4)), VoTest::Elementwise(0)));

  // No channels and a matrix of no rows: an empty sum for each virtual channel.
  Data none(2, 2, 0, blitz::ColumnMajorArray<3>());
  // The 2 x 2 x 0 data and a 0 x 2 matrix give 2 x 2 x 2 = 8 zeros.
  EXPECT_TRUE(VoTest::ArrayNear(
      CompressionMatrix::Compress(none, Matrix(0, 2, blitz::ColumnMajorArray<2>())),
      std::vector<Complex>(8, 0), VoTest::Elementwise(0)));
}

TEST(CompressionMatrixTest, DataWithFewerChannelsThanMatrixRowsAreRefused)
{
  Data data(4, 4, 3, blitz::ColumnMajorArray<3>());
  data = 1;
  Matrix matrix(8, 1, blitz::ColumnMajorArray<2>());
  matrix = 1;
  // Only fewer channels than rows are refused; the 6-row case above shows that extra channels are
  // left out.
  EXPECT_EQ(
      "Compress: The data hold 3 channels, fewer than the 8 rows of the "
      "compression matrix.",
      VoTest::ReconMessage([&] { CompressionMatrix::Compress(data, matrix); }));
}

// The snapshots are switched on for the whole process when it first asks, so they are
// written by a child process (a "threadsafe" death test starts the program anew) with the
// switch file in its own temporary directory; the parent reads the files with h5py.
char const* const DirectoryVariable = "VO_COMPRESSION_SNAP_DIRECTORY";

// Run by Python with the temporary directory as its argument. Complex values are stored with real
// and imag fields, and matrices are transposed back from HDF5's reversed extents. The 4 x 3 x 3
// data must appear as 12 samples by 3 channels in Fortran order, and the output must equal the
// input times the matrix. Each covariance is taken over the samples with the mean removed and is
// divided by n - 1.
char const* const SnapshotChecker = R"(
import sys, h5py, numpy as np
top = sys.argv[1]

def complex_matrix(f, name):
    d = f[name][...]
    return (d['real'] + 1j * d['imag']).T  # HDF5 keeps the extents reversed

def covariance(x):
    y = x - x.mean(axis=0)
    return y.conj().T @ y / (x.shape[0] - 1)

with h5py.File(top + '/CompressionSnap/compressionSnap.h5', 'r') as f:
    assert sorted(f.keys()) == ['compressionMatrix', 'volumeReceiverWeights'], list(f.keys())
    w = f['volumeReceiverWeights'][...]
    w = w['real'] + 1j * w['imag']
    assert np.array_equal(w, [1 + 2j, 3, -1j]), w
    assert np.array_equal(complex_matrix(f, 'compressionMatrix'), w.reshape(3, 1))

with h5py.File(top + '/ReceiverCovarianceSnap/ReceiverCovariance.h5', 'r') as f:
    assert list(f.keys()) == sorted(['InputData', 'OutputData', 'CompressionMatrix',
                                     'InputDataCovariance', 'OutputDataCovariance']), list(f.keys())
    a = complex_matrix(f, 'InputData')
    b = complex_matrix(f, 'OutputData')
    m = complex_matrix(f, 'CompressionMatrix')
    # Sample (i, j) of the 4 x 3 data is row i + 4 j; channel k is column k.
    i, j, k = np.meshgrid(np.arange(4), np.arange(3), np.arange(3), indexing='ij')
    data = (i + 10 * j) + 1j * (k - j)
    assert np.array_equal(a, data.reshape(12, 3, order='F')), a
    assert np.array_equal(m, [[1 + 2j], [3], [-1j]]), m
    assert np.allclose(b, a @ m, rtol=1e-6, atol=1e-5), b
    assert np.allclose(complex_matrix(f, 'InputDataCovariance'), covariance(a), rtol=1e-5, atol=1e-4)
    assert np.allclose(complex_matrix(f, 'OutputDataCovariance'), covariance(b), rtol=1e-5, atol=1e-3)
print('checked')
)";

// In the child: builds a volume-receive matrix and compresses 4 x 3 samples of 3 channels
// with it.
void WriteSnapshots()
{
  // These weights are the [1+2j, 3, -1j] that the checker expects, forming a 3 x 1 matrix.
  Matrix const matrix = CompressionMatrix::ConstructVolumeReceiveCompressionMatrix(
      ComplexVector({{1, 2}, {3, 0}, {0, -1}}));
  Data data(4, 3, 3, blitz::ColumnMajorArray<3>());
  for (int i = 0; i < 4; ++i)
  {
    for (int j = 0; j < 3; ++j)
    {
      for (int k = 0; k < 3; ++k)
      {
        // The same values the checker rebuilds: real part i + 10 j, imaginary part k - j.
        data(i, j, k) = Complex(static_cast<float>(i + 10 * j), static_cast<float>(k - j));
      }
    }
  }
  // The result is not used: the checker looks for both snapshot files after this one call.
  CompressionMatrix::Compress(data, matrix);
}

class CompressionMatrixSnapshotTest : public VoTest::ChildScenarioTest
{
protected:
  CompressionMatrixSnapshotTest() : ChildScenarioTest("compressiontest", DirectoryVariable) {}
};

TEST_F(CompressionMatrixSnapshotTest, SnapshotsHoldTheMatricesAndCovariances)
{
  // Written into the temporary directory before the child starts, turning every HDF5 snapshot on
  // for it.
  VoTest::WriteFile(Tmp() / "HdfSnap.cfg", "VoHdf5.Snap.AllEnabled = true\n");
  // The child, given the temporary-directory option, must exit with code 0; the empty pattern
  // places no demand on its error output.
  EXPECT_EXIT(Child({TmpOption()}, WriteSnapshots), ::testing::ExitedWithCode(0), "");

  // The checker must exit with 0 and print nothing but its closing line.
  VoTest::ProcessResult const result = VoTest::RunPython(SnapshotChecker, {Tmp().string()});
  EXPECT_EQ(0, result.exitCode) << result.output;
  EXPECT_EQ("checked\n", result.output);
}

}  // namespace
