// Helpers of the Parax tests: a calibration held in memory, planes, processing-control
// parameters, the reconstruction message of a statement, and fixtures that numpy computes
// and h5py writes (each array stored with its extents reversed, so that the index order seen
// here is the index order of the numpy array).
#pragma once

#include <complex>
#include <stdexcept>
#include <string>
#include <vector>

#include <blitz/array.h>
#include <boost/filesystem.hpp>
#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>
#include <gtest/gtest.h>

#include "Common/ReconException.h"
#include "Common/SliceCorners.h"
#include "Control/Param.h"
#include "Control/ProcessingControl.h"
#include "Hdf5/File.h"
#include "Parax/Calibration.h"
#include "Parax/CalibrationInfo.h"
#include "support/ChildProcess.h"
#include "support/ExceptionKinds.h"
#include "support/TempDirectory.h"
#include "support/ReconMessage.h"

namespace ParaxTest
{

using Complex = std::complex<float>;
using VoRecon::Point3D;
using VoRecon::SliceCorners;

// A calibration whose record and arrays the test sets directly.
class MemoryCalibration : public VoRecon::Parax::Calibration
{
public:
  MemoryCalibration() : ratios(blitz::ColumnMajorArray<4>()), coils(blitz::ColumnMajorArray<3>()) {}

  VoRecon::Parax::CalibrationInfo const& Info() const override { return info; }
  blitz::Array<Complex, 4> const& SensitivityRatios() const override { return ratios; }
  blitz::Array<float, 3> const& VirtualCoils() const override { return coils; }

  VoRecon::Parax::CalibrationInfo info;
  blitz::Array<Complex, 4> ratios;
  blitz::Array<float, 3> coils;
};

inline SliceCorners Corners(blitz::TinyVector<float, 3> const& ul,
                            blitz::TinyVector<float, 3> const& ur,
                            blitz::TinyVector<float, 3> const& ll)
{
  return SliceCorners(ul, ur, ll, Point3D::Units::Millimeters);
}

// A plane of width by height millimetres centred at (0, 0, z): x along +x, y along -y.
inline SliceCorners Plane(float width, float height, float z)
{
  return Corners(blitz::TinyVector<float, 3>(-width / 2, height / 2, z),
                 blitz::TinyVector<float, 3>(width / 2, height / 2, z),
                 blitz::TinyVector<float, 3>(-width / 2, -height / 2, z));
}

inline std::vector<float> Values(blitz::TinyVector<float, 3> const& v)
{
  return {v(0), v(1), v(2)};
}

// The values of the affine calibration below: channel c's sensitivity ratio and the virtual
// coil at sample (x, y) of slice s.
inline Complex Ratio(float x, float y, int c, float s)
{
  return Complex((c + 1) * (1.0f + 0.1f * x + 0.2f * y + 0.3f * s), c - 0.5f * s);
}

inline float Coil(float x, float y, float s)
{
  return 2.0f + x + 0.5f * y + 0.25f * s;
}

// A calibration of 8 x 6 samples, 3 channels and 5 slices from z = -20 to z = 20 (80 x 60 mm
// slices, 10 mm apart) whose values are affine in the sample indices, so that trilinear
// interpolation reproduces them exactly at any position inside the volume.
inline boost::shared_ptr<MemoryCalibration> AffineCalibration()
{
  auto calibration = boost::make_shared<MemoryCalibration>();
  calibration->info.xRes = 8;
  calibration->info.yRes = 6;
  calibration->info.channels = 3;
  calibration->info.slices = 5;
  calibration->info.FirstSliceCornerPoints(Plane(80, 60, -20));
  calibration->info.LastSliceCornerPoints(Plane(80, 60, 20));
  calibration->ratios.resize(8, 6, 3, 5);
  calibration->coils.resize(8, 6, 5);
  for (int s = 0; s < 5; ++s)
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 8; ++x)
      {
        calibration->coils(x, y, s) = Coil(x, y, s);
        for (int c = 0; c < 3; ++c)
        {
          calibration->ratios(x, y, c, s) = Ratio(x, y, c, s);
        }
      }
  return calibration;
}

template <class T>
void Add(VoRecon::Control::ProcessingControl& control, std::string const& name, T const& value)
{
  control.Add(boost::make_shared<VoRecon::Control::Param>(name, value));
}

// The reconstruction message of the statement without its kind's prefix; "" when nothing is
// thrown.
template <class Statement>
std::string ReconMessage(Statement&& statement)
{
  return VoTest::ReconMessage(std::forward<Statement>(statement), VoTest::ReconSite::None);
}

// Defines put(file, name, array) for the fixture scripts: complex arrays become the
// ("real", "imag") compound of 32-bit floats, floats 32-bit, integers 32-bit.
char const* const NumpyPrelude = R"(
import sys
import h5py
import numpy as np

COMPLEX = np.dtype([('real', '<f4'), ('imag', '<f4')])

def put(f, name, a, dtype=None):
    a = np.asarray(a)
    if np.iscomplexobj(a):
        b = np.empty(a.shape, COMPLEX)
        b['real'] = a.real
        b['imag'] = a.imag
        a = b
    elif dtype is not None:
        a = a.astype(dtype)
    elif a.dtype.kind == 'f':
        a = a.astype('<f4')
    elif a.dtype.kind in 'iu':
        a = a.astype('<i4')
    if a.ndim == 0:
        a = a.reshape(1)
    f.create_dataset(name, data=a.T)
)";

// Runs the script (after the prelude) with the fixture path as its argument and opens the
// file it wrote.
class NumpyFixture
{
public:
  explicit NumpyFixture(std::string const& script, std::vector<std::string> const& arguments = {})
      : myDirectory("vo-parax-"), myPath(myDirectory / "fixture.h5")
  {
    std::vector<std::string> all{myPath.string()};
    all.insert(all.end(), arguments.begin(), arguments.end());
    VoTest::ProcessResult const result = VoTest::RunPython(std::string(NumpyPrelude) + script, all);
    if (result.exitCode != 0)
    {
      throw std::runtime_error("fixture script failed: " + result.output);
    }
    myFile.reset(new VoHdf5::File(myPath.string(), VoHdf5::File::OpenMode::ReadOnly));
  }

  template <class T>
  T Get(std::string const& name) const
  {
    T value;
    myFile->Read(value, name);
    return value;
  }

  template <class T, int N>
  blitz::Array<T, N> Array(std::string const& name) const
  {
    blitz::Array<T, N> array{blitz::ColumnMajorArray<N>()};
    myFile->Read(array, name);
    return array;
  }

  VoTest::TempDirectory const& Directory() const { return myDirectory; }

private:
  VoTest::TempDirectory myDirectory;
  boost::filesystem::path myPath;
  std::unique_ptr<VoHdf5::File> myFile;
};

}  // namespace ParaxTest
