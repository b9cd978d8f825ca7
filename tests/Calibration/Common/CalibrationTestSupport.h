// Helpers of the calibration tests: the download data of a calibration scan, the processing
// controls of a calibration and a target scan, a control source that gives the calibration
// scan a known slice geometry, and arrays whose every element tells its own index.
#pragma once

#include <complex>
#include <cstring>
#include <stdexcept>
#include <string>

#include <blitz/array.h>
#include <boost/filesystem/path.hpp>
#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include "Common/ExamData.h"
#include "Common/ReconException.h"
#include "Common/SliceCorners.h"
#include "Common/SliceInfoTable.h"
#include "Common/SliceOrientation.h"
#include "Control/Param.h"
#include "Control/ProcessingControl.h"
#include "Legacy/RvDownloadData.h"
#include "support/ExceptionKinds.h"
#include "support/ReconMessage.h"

namespace CalibrationTest
{

using Complex = std::complex<float>;
using Array4 = blitz::Array<Complex, 4>;

using VoTest::ReconMessage;

inline void CopyText(char* field, std::size_t width, std::string const& text)
{
  std::memset(field, 0, width);
  std::memcpy(field, text.data(), std::min(width - 1, text.size()));
}

// A calibration scan of exam 4321 with a patient identity, a series description and a few
// raw-header values that anonymization leaves alone.
inline boost::shared_ptr<VoRecon::Legacy::RvDownloadData> CalibrationScan()
{
  boost::shared_ptr<_POOL_HEADER> header = boost::make_shared<_POOL_HEADER>();
  std::memset(header.get(), 0, sizeof(_POOL_HEADER));
  header->rdb_hdr_rec.rdb_hdr_rdbm_rev = 27.0f;
  header->rdb_hdr_rec.rdb_hdr_da_xres = 64;
  header->rdb_hdr_rec.rdb_hdr_nslices = 10;
  header->rdb_hdr_exam.ex_no = 4321;
  CopyText(header->rdb_hdr_exam.patnameff, sizeof header->rdb_hdr_exam.patnameff, "DOE^JANE");
  CopyText(header->rdb_hdr_exam.patidff, sizeof header->rdb_hdr_exam.patidff, "PID-778");
  header->rdb_hdr_series.se_no = 3;
  CopyText(header->rdb_hdr_series.se_desc, sizeof header->rdb_hdr_series.se_desc,
           "Coil calibration");
  auto scan = boost::make_shared<VoRecon::Legacy::RvDownloadData>();
  scan->Initialize(*header);
  return scan;
}

inline std::string Text(char const* field, std::size_t width)
{
  return std::string(field, strnlen(field, width));
}

template <class T>
void Add(VoRecon::Control::ProcessingControl& control, std::string const& name, T const& value)
{
  control.Add(boost::make_shared<VoRecon::Control::Param>(name, value));
}

// The parameters from which a raw file is described: exam 5, coil 7, landmark 12.5,
// position 1, entry 2.
inline boost::shared_ptr<VoRecon::Control::ProcessingControl> CalibrationControl()
{
  boost::shared_ptr<VoRecon::Control::ProcessingControl> control =
      VoRecon::Control::ProcessingControl::Create();
  Add(*control, "CoilConfigUID", 7);
  Add(*control, "ExamNumber", 5);
  Add(*control, "Landmark", 12.5f);
  Add(*control, "PatientPosition", 1);
  Add(*control, "PatientEntry", 2);
  return control;
}

// A plane of width by height millimetres centred on the z axis at height z: frequency along
// +x, phase along -y.
inline VoRecon::SliceCorners Plane(float width, float height, float z)
{
  using VoRecon::Point3D;
  return VoRecon::SliceCorners(Point3D(-width / 2, height / 2, z, Point3D::Units::Millimeters),
                               Point3D(width / 2, height / 2, z, Point3D::Units::Millimeters),
                               Point3D(-width / 2, -height / 2, z, Point3D::Units::Millimeters));
}

// The calibration scan's geometry that GeometrySource hands out.
struct Geometry
{
  VoRecon::SliceCorners first = Plane(80, 60, -15);
  VoRecon::SliceCorners last = Plane(80, 60, 15);
  unsigned int slices = 4;
  float scanCenter = 0.0f;
};

inline Geometry& CalibrationGeometry()
{
  static Geometry geometry;
  return geometry;
}

// Builds the calibration scan's control from CalibrationGeometry(): "SliceTable" with the
// slices spread evenly from the first to the last corners, and "ScanCenter".
class GeometrySource
{
public:
  explicit GeometrySource(boost::shared_ptr<VoRecon::Legacy::RvDownloadData const> const& data)
  {
    if (!data)
    {
      throw std::logic_error("GeometrySource without download data");
    }
    ++Constructed();
  }

  boost::shared_ptr<VoRecon::Control::ProcessingControl> CreateQuorvantaProcessingControl() const
  {
    Geometry const& g = CalibrationGeometry();
    VoRecon::SliceInfoTable table;
    for (unsigned int k = 0; k < g.slices; ++k)
    {
      float const t = g.slices > 1 ? static_cast<float>(k) / (g.slices - 1) : 0.0f;
      VoRecon::SliceCorners corners = g.first;
      corners.UL.z += t * (g.last.UL.z - g.first.UL.z);
      corners.UR.z += t * (g.last.UR.z - g.first.UR.z);
      corners.LL.z += t * (g.last.LL.z - g.first.LL.z);
      table.AddSlice(0, k, k, boost::make_shared<VoRecon::SliceCorners>(corners),
                     boost::make_shared<VoRecon::SliceOrientation>(VoRecon::Rotation::Rotate0,
                                                                   VoRecon::Transpose::Code0, 0, 0),
                     boost::make_shared<VoRecon::Point3D>(0.0f, 0.0f, 0.0f,
                                                          VoRecon::Point3D::Units::Millimeters),
                     1.0f, 1.0f, 1.0f);
    }
    boost::shared_ptr<VoRecon::Control::ProcessingControl> control =
        VoRecon::Control::ProcessingControl::Create();
    Add(*control, "SliceTable", table);
    Add(*control, "ScanCenter", g.scanCenter);
    return control;
  }

  static int& Constructed()
  {
    static int count = 0;
    return count;
  }
};

// A control source that cannot build the control.
class FailingSource
{
public:
  explicit FailingSource(boost::shared_ptr<VoRecon::Legacy::RvDownloadData const> const&) {}
  boost::shared_ptr<VoRecon::Control::ProcessingControl> CreateQuorvantaProcessingControl() const
  {
    throw VoRecon::ReconException(VO_CODE_LOCATION, "No parameters for this scan.", false);
  }
};

// element (i, j, k, l) = (i + 10 j + 100 k + 1000 l + seed) + i (l - k), column-major.
inline Array4 IndexArray(int e0, int e1, int e2, int e3, int seed)
{
  Array4 a(e0, e1, e2, e3, blitz::ColumnMajorArray<4>());
  for (int l = 0; l < e3; ++l)
    for (int k = 0; k < e2; ++k)
      for (int j = 0; j < e1; ++j)
        for (int i = 0; i < e0; ++i)
          a(i, j, k, l) = Complex(static_cast<float>(i + 10 * j + 100 * k + 1000 * l + seed),
                                  static_cast<float>(l - k));
  return a;
}

// Reads a calibration file the way the application does: its exam-data top directory is the
// directory that holds it.
template <class File>
void LoadFromItsDirectory(File& file, boost::filesystem::path const& path)
{
  file.TopDirectory(path.parent_path());
  file.Load(path, VoRecon::ExamData::LoadMode::ThrowOnMismatch);
}

}  // namespace CalibrationTest
