// The calibration raw file: the file the system writes as h5py reads it (groups, reversed
// dimensions, the complex compound, the stored download data anonymized and cut before the
// root end tag) and read back into the same arrays; pass-set numbering, the accessors'
// refusals, the content check, the header rewritten with another text length, and reading
// accessors on a file that was never read.
#include "Calibration/Common/RawFile.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include <boost/archive/archive_exception.hpp>
#include <boost/filesystem.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Calibration/Common/CalibrationTestSupport.h"
#include "Hdf5/File.h"
#include "support/ArrayCompare.h"
#include "support/ChildProcess.h"
#include "support/ChildScenario.h"
#include "support/ErrorOf.h"
#include "support/ResourceLimits.h"
#include "support/TempDirectory.h"
#include "support/TestFiles.h"

namespace
{

using CalibrationTest::Array4;
using CalibrationTest::CalibrationControl;
using CalibrationTest::CalibrationGeometry;
using CalibrationTest::CalibrationScan;
using CalibrationTest::Complex;
using CalibrationTest::FailingSource;
using CalibrationTest::Geometry;
using CalibrationTest::GeometrySource;
using CalibrationTest::IndexArray;
using CalibrationTest::LoadFromItsDirectory;
using CalibrationTest::Plane;
using CalibrationTest::ReconMessage;
using CalibrationTest::Text;
using VoRecon::Calibration::AcquisitionType;
using VoRecon::Calibration::RawFile;
using VoRecon::Calibration::ReceiverDataType;
namespace fs = boost::filesystem;

// The arrays of the written file, each with its own seed and shape.
struct Written
{
  // Each array has its own seed and shape, so reading from the wrong dataset gives different
  // values or a different shape.
  Array4 surface0 = IndexArray(6, 5, 4, 3, 1);
  Array4 volume0 = IndexArray(6, 5, 4, 2, 2);
  Array4 volume1 = IndexArray(3, 2, 4, 1, 3);
  Array4 surfaceAll = IndexArray(4, 3, 5, 2, 4);
  Array4 surfacePaired = IndexArray(4, 3, 5, 1, 5);
  Array4 volumeImages = IndexArray(4, 3, 1, 2, 6);
};

// A file of two pass sets (the first with both k-spaces, the second with volume k-space
// only), the three image arrays, and the header of CalibrationControl() with acquisition
// type 7.
fs::path WriteFile(VoTest::TempDirectory const& directory, Written const& w)
{
  // The header values come from CalibrationControl(). Acquisition type 7 is cast from an int and
  // read back as 7.
  RawFile file(*CalibrationControl(), static_cast<AcquisitionType>(7));
  fs::path const path = directory / "RawCalibration-Coil7.h5";
  // The file goes to the second path. The first test checks that unused.h5 is never created.
  file.UseWritePaths(directory / "unused.h5", path);
  // AddData comes before WriteHeader here, yet the file still reads back complete.
  file.AddData(w.surface0, ReceiverDataType::SurfaceKSpace, 0);
  file.WriteHeader(*CalibrationScan());
  file.AddData(w.volume0, ReceiverDataType::VolumeKSpace, 0);
  // Pass set 1 gets volume k-space only, so its surface k-space reads back empty.
  file.AddData(w.volume1, ReceiverDataType::VolumeKSpace, 1);
  file.AddData(w.surfaceAll, ReceiverDataType::SurfaceImageSpaceAllPassSets, 0);
  // The pass-set number plays no part for images.
  file.AddData(w.surfacePaired, ReceiverDataType::SurfaceImageSpacePairedPassSets, 9);
  // The pass-set number 7 is ignored, as for the paired images above.
  file.AddData(w.volumeImages, ReceiverDataType::VolumeImageSpace, 7);
  return path;
}

// Python run on the written file checks the group and header names; the header values as
// one-element datasets of the given dtypes; every array as a compound of two float32 fields with
// its extents reversed; and its values against expected(), IndexArray's formula in numpy. It then
// checks the stored download-data text: an XML archive that ends at the DownloadData element
// without the root end tag, holds no NUL byte, and embeds the pool header with the replaced exam
// number and series description, a changed patient name and the kept raw value.
char const* const LayoutChecker = R"(
import base64, re, struct, sys
import h5py, numpy as np

def expected(shape, seed):
    i, j, k, l = np.meshgrid(*[np.arange(n) for n in shape], indexing='ij')
    return (i + 10 * j + 100 * k + 1000 * l + seed) + 1j * (l - k)

with h5py.File(sys.argv[1], 'r') as f:
    assert sorted(f.keys()) == ['Header', 'PassSet0', 'PassSet1', 'SurfaceImagesAllPassSets',
                                'SurfaceImagesPairedPassSets', 'VolumeImages'], list(f.keys())
    assert sorted(f['PassSet0'].keys()) == ['SurfaceKSpace', 'VolumeKSpace']
    assert list(f['PassSet1'].keys()) == ['VolumeKSpace']
    assert len(f.attrs) == 0
    h = f['Header']
    assert sorted(h.keys()) == ['AcquisitionType', 'DownloadData', 'Landmark', 'PatientEntry',
                                'PatientPosition', 'Version'], list(h.keys())
    for name, dtype, value in [('PatientEntry', np.int32, 2), ('PatientPosition', np.int32, 1),
                               ('Landmark', np.float32, 12.5), ('Version', np.int32, 0),
                               ('AcquisitionType', np.int32, 7)]:
        assert h[name].dtype == dtype and h[name].shape == (1,), (name, h[name].dtype)
        assert h[name][0] == value, (name, h[name][0])

    for path, shape, seed in [('PassSet0/SurfaceKSpace', (6, 5, 4, 3), 1),
                              ('PassSet0/VolumeKSpace', (6, 5, 4, 2), 2),
                              ('PassSet1/VolumeKSpace', (3, 2, 4, 1), 3),
                              ('SurfaceImagesAllPassSets', (4, 3, 5, 2), 4),
                              ('SurfaceImagesPairedPassSets', (4, 3, 5, 1), 5),
                              ('VolumeImages', (4, 3, 1, 2), 6)]:
        d = f[path]
        assert d.dtype.names == ('real', 'imag'), d.dtype
        assert d.dtype.itemsize == 8 and d.dtype['real'] == np.float32 and d.dtype.fields['imag'][1] == 4
        # HDF5 keeps the extents reversed: (slice, channel, y, x) for the images.
        assert d.shape == tuple(reversed(shape)), (path, d.shape)
        values = d[...]
        data = (values['real'] + 1j * values['imag']).transpose()
        assert np.array_equal(data, expected(shape, seed)), path

    t = h['DownloadData']
    assert t.dtype == np.int8 and len(t.shape) == 1, t.dtype
    text = t[...].tobytes().decode('ascii')
    assert text.startswith('<?xml'), text[:40]
    assert '<!DOCTYPE boost_serialization>' in text
    assert '<DownloadData class_id=' in text and 'version="2"' in text
    # Taken before the archive closed: the element ends the text, the root end tag is missing.
    assert text.rstrip().endswith('</DownloadData>'), text[-60:]
    assert '</boost_serialization>' not in text
    assert '\0' not in text
    found = re.search(r'<PoolHeaderBuffer.*?<Size>(\d+)</Size>\s*<Data>(.*?)</Data>', text, re.S)
    size, header = int(found.group(1)), base64.b64decode(''.join(found.group(2).split()))
    assert size == 219828 and len(header) >= size, (size, len(header))
    exam = 193660
    assert struct.unpack_from('<H', header, exam + 696)[0] == 1234
    name = header[exam + 1524:exam + 1524 + 65].split(b'\0')[0]
    assert name and name != b'DOE^JANE', name
    series = header[195620 + 982:195620 + 982 + 65].split(b'\0')[0]
    assert series == b'ANONYMIZED', series
    assert struct.unpack_from('<H', header, 178)[0] == 64  # rdb_hdr_da_xres kept
print('checked')
)";

TEST(RawFileTest, WrittenFileAsH5pyReadsItAndReadBack)
{
  VoTest::TempDirectory const directory("vo-rawcal-");
  Written const w;
  fs::path const path = WriteFile(directory, w);
  EXPECT_FALSE(fs::exists(directory / "unused.h5"));

  // The path is the script's argument. Exit code 0 and the single line "checked" mean every
  // assertion held.
  VoTest::ProcessResult const checked = VoTest::RunPython(LayoutChecker, {path.string()});
  EXPECT_EQ(0, checked.exitCode) << checked.output;
  EXPECT_EQ("checked\n", checked.output);

  // The same patient set-up reads it.
  RawFile file(*CalibrationControl(), AcquisitionType::Unspecified);
  LoadFromItsDirectory(file, path);
  ASSERT_TRUE(file.IsRead());
  EXPECT_EQ(path, file.ReadPath());
  EXPECT_EQ(12.5f, file.Landmark());
  EXPECT_EQ(1, file.PatientPosition());
  EXPECT_EQ(2, file.PatientEntry());
  EXPECT_EQ(0, file.Version());
  EXPECT_EQ(7, static_cast<int>(file.AcquisitionType()));
  // Pass sets 0 and 1 were written.
  EXPECT_EQ(2u, file.PassSetCount());

  struct Case
  {
    char const* name;
    Array4 actual;
    Array4 const* expected;
  };
  Case const cases[] = {
      {"surface k-space 0", file.KSpaceData(ReceiverDataType::SurfaceKSpace, 0), &w.surface0},
      {"volume k-space 0", file.KSpaceData(ReceiverDataType::VolumeKSpace, 0), &w.volume0},
      {"volume k-space 1", file.KSpaceData(ReceiverDataType::VolumeKSpace, 1), &w.volume1},
      {"surface images", file.ImageSpaceData(ReceiverDataType::SurfaceImageSpaceAllPassSets),
       &w.surfaceAll},
      {"paired images", file.ImageSpaceData(ReceiverDataType::SurfaceImageSpacePairedPassSets),
       &w.surfacePaired},
      {"volume images", file.ImageSpaceData(ReceiverDataType::VolumeImageSpace), &w.volumeImages},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.name);
    // Arrays read back have zero bases and column-major order: ordering(0) == 0 means dimension 0
    // varies fastest.
    EXPECT_TRUE(blitz::all(c.actual.lbound() == 0));
    EXPECT_EQ(0, c.actual.ordering(0));
    EXPECT_TRUE(VoTest::ArrayNear(c.actual, *c.expected, VoTest::Elementwise(0)));
  }
  // A pass set without surface k-space gives an empty array; k-space is shared, not copied.
  EXPECT_EQ(0, file.KSpaceData(ReceiverDataType::SurfaceKSpace, 1).numElements());
  // Two calls return the same data pointer.
  EXPECT_EQ(file.KSpaceData(ReceiverDataType::VolumeKSpace, 0).data(),
            file.KSpaceData(ReceiverDataType::VolumeKSpace, 0).data());

  // The stored scan description: anonymized in full with exam 1234, raw header kept; the
  // caller's object was not changed.
  boost::shared_ptr<VoRecon::Legacy::RvDownloadData const> const stored = file.DownloadData();
  // The stored exam number 1234 and the series description replace the written ones. The
  // raw-header values 64 and 10 survive.
  EXPECT_EQ(1234, stored->ExamNumber());
  EXPECT_EQ("ANONYMIZED", stored->SeriesDescription());
  EXPECT_NE("DOE^JANE", Text(stored->ExamData().patnameff, 65));
  EXPECT_EQ(64, stored->RawHeader().rdb_hdr_da_xres);
  EXPECT_EQ(10, stored->RawHeader().rdb_hdr_nslices);
  EXPECT_EQ(4321, CalibrationScan()->ExamNumber());
  // Its header-value errors name this file ("Raw header of [<file>] has bad format: ...").
  EXPECT_EQ(path, stored->SourceFile());
}

TEST(RawFileTest, DescriptionAndHeaderOfZeros)
{
  VoTest::TempDirectory const directory("vo-rawcal-");
  // Exam 5 and coil -3; the identifier prints the coil as given, "-3".
  RawFile file(5, -3);
  EXPECT_EQ("RawCalibration-Coil-3", file.StorageInfo().Identifier());
  EXPECT_EQ("h5", file.StorageInfo().Format());
  EXPECT_EQ(5u, file.StorageInfo().Exam());
  // This file is described by the control, with coil 7 and landmark 12.5.
  RawFile const described(*CalibrationControl(), AcquisitionType::Unspecified);
  EXPECT_EQ("RawCalibration-Coil7", described.StorageInfo().Identifier());
  EXPECT_EQ(12.5f, described.Landmark());

  // A file built from an exam and a coil has no patient set-up, so the header it writes holds
  // zeros.
  file.UseWritePaths(fs::path(), directory / "zeros.h5");
  file.WriteHeader(*CalibrationScan());
  // The script checks that the landmark, position, entry, version and acquisition type are all
  // zero.
  VoTest::ProcessResult const checked = VoTest::RunPython(
      "import sys, h5py\n"
      "h = h5py.File(sys.argv[1], 'r')['Header']\n"
      "values = [h[n][0] for n in ['Landmark', 'PatientPosition', 'PatientEntry', 'Version',"
      " 'AcquisitionType']]\n"
      "assert values == [0.0, 0, 0, 0, 0], values\n",
      {(directory / "zeros.h5").string()});
  EXPECT_EQ(0, checked.exitCode) << checked.output;

  // A missing parameter ends construction with the lookup's error.
  boost::shared_ptr<VoRecon::Control::ProcessingControl> const partial = CalibrationControl();
  // Without PatientEntry, construction fails with the control lookup's own message.
  partial->Erase("PatientEntry");
  EXPECT_EQ("Get: Param with key PatientEntry not found.",
            ReconMessage([&] { RawFile const file(*partial, AcquisitionType::Unspecified); }));
}

TEST(RawFileTest, PassSetsAreCountedUpToTheFirstGap)
{
  VoTest::TempDirectory const directory("vo-rawcal-");
  fs::path const path = directory / "gaps.h5";
  {
    // The writer is destroyed at the end of this block, before the file is opened again.
    RawFile file(*CalibrationControl(), AcquisitionType::Unspecified);
    file.UseWritePaths(fs::path(), path);
    file.WriteHeader(*CalibrationScan());
    // Pass sets 0, 1, 3 and 12 are written. Counting stops at the gap at 2 and gives 2, although
    // PassSet3 and PassSet12 exist.
    for (unsigned long passSet : {0ul, 1ul, 3ul, 12ul})
    {
      file.AddData(IndexArray(2, 2, 1, 1, static_cast<int>(passSet)),
                   ReceiverDataType::SurfaceKSpace, passSet);
    }
  }
  {
    VoHdf5::File const hdf(path.string(), VoHdf5::File::OpenMode::ReadOnly);
    EXPECT_TRUE(hdf.ContainsDataset("PassSet12", "SurfaceKSpace"));
    // The count comes straight from the open HDF5 file.
    EXPECT_EQ(2ul, RawFile::ComputeNumberOfPassSetsInFile(hdf));
  }
  RawFile file(*CalibrationControl(), AcquisitionType::Unspecified);
  LoadFromItsDirectory(file, path);
  EXPECT_EQ(2u, file.PassSetCount());
  // Pass set 1 holds the array seeded 1.
  EXPECT_TRUE(VoTest::ArrayNear(file.KSpaceData(ReceiverDataType::SurfaceKSpace, 1),
                                IndexArray(2, 2, 1, 1, 1), VoTest::Elementwise(0)));
  // Arrays the file does not hold are empty.
  EXPECT_EQ(0, file.KSpaceData(ReceiverDataType::VolumeKSpace, 0).numElements());
  EXPECT_EQ(0, file.ImageSpaceData(ReceiverDataType::VolumeImageSpace).numElements());

  std::string const index =
      "KSpaceData: Pass-set index (%) out of bounds when requesting "
      "calibration kspace. Num pass-sets = 2";
  std::string const kind =
      "KSpaceData: Unexpected volumeOrSurface enum parameter when "
      "requesting calibration kspace. Expected VolumeKSpace or SurfaceKSpace";
  std::string const image =
      "ImageSpaceData: Unexpected surface image type enum parameter when requesting calibration "
      "kspace. Expected SurfaceImageSpaceAllPassSets, SurfaceImageSpacePairedPassSets, or "
      "VolumeImageSpace";
  // with puts the given number in place of the '%'.
  auto with = [&](std::string text, char const* number)
  {
    return text.replace(text.find('%'), 1, number);
  };
  struct Case
  {
    char const* name;
    std::function<void()> call;
    std::string message;
  };
  // The index is checked before the type: 5 with an image type reports the index. A wrong type is
  // refused by each accessor, including the reformatting overload, and so is the value 0, which is
  // none of the named ones.
  Case const cases[] = {
      {"pass set after the gap", [&] { file.KSpaceData(ReceiverDataType::SurfaceKSpace, 3); },
       with(index, "3")},
      {"the index is tested first", [&] { file.KSpaceData(ReceiverDataType::VolumeImageSpace, 5); },
       with(index, "5")},
      {"images are no k-space", [&] { file.KSpaceData(ReceiverDataType::VolumeImageSpace, 0); },
       kind},
      {"k-space is no image", [&] { file.ImageSpaceData(ReceiverDataType::SurfaceKSpace); }, image},
      {"nor in the reformatting forms",
       [&]
       {
         file.ImageSpaceData(ReceiverDataType::VolumeKSpace, 2, 2, 2, Plane(1, 1, 0),
                             Plane(1, 1, 1), 0.0f);
       },
       image},
      {"an unknown value", [&] { file.ImageSpaceData(static_cast<ReceiverDataType>(0)); }, image},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.message, ReconMessage(c.call));
  }
}

TEST(RawFileTest, DatasetsAreOverwrittenOnlyWithTheirShapeAndUnknownTypesTouchNoFile)
{
  VoTest::TempDirectory const directory("vo-rawcal-");
  fs::path const path = directory / "rewrite.h5";
  RawFile file(*CalibrationControl(), AcquisitionType::Unspecified);
  file.UseWritePaths(fs::path(), path);

  // Value 1 is refused before any file is written, so the path does not exist afterwards.
  EXPECT_EQ(
      "AddData: Unexpected receiver data type when writing raw calibration file.",
      ReconMessage(
          [&] { file.AddData(IndexArray(2, 2, 2, 2, 0), static_cast<ReceiverDataType>(1), 0); }));
  EXPECT_FALSE(fs::exists(path));

  file.WriteHeader(*CalibrationScan());
  file.AddData(IndexArray(2, 2, 2, 2, 0), ReceiverDataType::VolumeImageSpace, 0);
  // Image datasets ignore the pass set, so this call overwrites the first. The reader gets seed
  // 50.
  file.AddData(IndexArray(2, 2, 2, 2, 50), ReceiverDataType::VolumeImageSpace, 3);
  // An array of extents (2, 2, 2, 3) cannot overwrite the 2 x 2 x 2 x 2 dataset and throws. The
  // seed-50 values stay.
  EXPECT_THROW(file.AddData(IndexArray(2, 2, 2, 3, 0), ReceiverDataType::VolumeImageSpace, 0),
               std::runtime_error);

  RawFile reader(*CalibrationControl(), AcquisitionType::Unspecified);
  LoadFromItsDirectory(reader, path);
  EXPECT_TRUE(VoTest::ArrayNear(reader.ImageSpaceData(ReceiverDataType::VolumeImageSpace),
                                IndexArray(2, 2, 2, 2, 50), VoTest::Elementwise(0)));
}

TEST(RawFileTest, AStoredTextOfAnotherLengthIsReplaced)
{
  VoTest::TempDirectory const directory("vo-rawcal-");
  fs::path const path = directory / "header.h5";
  RawFile file(*CalibrationControl(), AcquisitionType::Unspecified);
  file.UseWritePaths(fs::path(), path);
  file.WriteHeader(*CalibrationScan());
  std::vector<char> first;
  {
    // The header is rewritten by hand: the text becomes 10 bytes and Version becomes 99.
    VoHdf5::File const hdf(path.string(), VoHdf5::File::OpenMode::OpenOrCreate);
    hdf.Read(first, "Header", "DownloadData");
    // As another writer might have left it: a text of another length, other values.
    hdf.Remove({"Header", "DownloadData"});
    hdf.Write(std::vector<char>(10, 'x'), "Header", "DownloadData");
    hdf.Write(99, "Header", "Version");
  }
  // The second WriteHeader replaces both: the text comes back byte for byte as the first time, and
  // Version is 0 again.
  file.WriteHeader(*CalibrationScan());
  VoHdf5::File const hdf(path.string(), VoHdf5::File::OpenMode::ReadOnly);
  std::vector<char> second;
  hdf.Read(second, "Header", "DownloadData");
  EXPECT_EQ(first, second);
  int version = -1;
  hdf.Read(version, "Header", "Version");
  EXPECT_EQ(0, version);
}

TEST(RawFileTest, TextsWithTheClosingRootTagReadAlike)
{
  VoTest::TempDirectory const directory("vo-rawcal-");
  Written const w;
  fs::path const path = WriteFile(directory, w);
  {
    VoHdf5::File const hdf(path.string(), VoHdf5::File::OpenMode::OpenOrCreate);
    std::vector<char> text;
    hdf.Read(text, "Header", "DownloadData");
    // This appends the root end tag that the writer leaves off. The reader accepts the text either
    // way.
    std::string const end = "\n</boost_serialization>\n";
    text.insert(text.end(), end.begin(), end.end());
    hdf.Remove({"Header", "DownloadData"});
    hdf.Write(text, "Header", "DownloadData");
  }
  RawFile file(*CalibrationControl(), AcquisitionType::Unspecified);
  LoadFromItsDirectory(file, path);
  EXPECT_EQ(1234, file.DownloadData()->ExamNumber());

  // A text cut short fails in the archive, and the file stays unread.
  {
    VoHdf5::File const hdf(path.string(), VoHdf5::File::OpenMode::OpenOrCreate);
    hdf.Remove({"Header", "DownloadData"});
    // The text ends inside DownloadData, so boost's XML archive fails and its archive_exception
    // reaches the caller.
    std::string const cut = "<?xml version=\"1.0\"?><boost_serialization><DownloadData>";
    hdf.Write(std::vector<char>(cut.begin(), cut.end()), "Header", "DownloadData");
  }
  RawFile broken(*CalibrationControl(), AcquisitionType::Unspecified);
  EXPECT_THROW(LoadFromItsDirectory(broken, path), boost::archive::archive_exception);
  EXPECT_FALSE(broken.IsRead());
}

TEST(RawFileTest, CheckMatchComparesThePatientSetUpExactly)
{
  VoTest::TempDirectory const directory("vo-rawcal-");
  fs::path const path = WriteFile(directory, Written());
  float const nan = std::numeric_limits<float>::quiet_NaN();
  struct Case
  {
    char const* name;
    float landmark;
    int position;
    int entry;
    bool matches;
  };
  // The landmark is compared exactly, so the next float above 12.5 is already a mismatch. NaN
  // equals nothing.
  Case const cases[] = {
      {"the same set-up", 12.5f, 1, 2, true},
      {"the next landmark up", std::nextafter(12.5f, 13.0f), 1, 2, false},
      {"a NaN landmark", nan, 1, 2, false},
      {"another position", 12.5f, 0, 2, false},
      {"another entry", 12.5f, 1, 3, false},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.name);
    boost::shared_ptr<VoRecon::Control::ProcessingControl> const control = CalibrationControl();
    control->Update("Landmark", c.landmark);
    control->Update("PatientPosition", c.position);
    control->Update("PatientEntry", c.entry);
    RawFile file(*control, AcquisitionType::Unspecified);
    // CheckMatch only compares, so no read path is recorded.
    EXPECT_EQ(c.matches, file.CheckMatch(path));
    EXPECT_TRUE(file.ReadPath().empty());
  }

  // A NaN in the file never matches either.
  fs::path const stored = directory / "nan.h5";
  // The copy gets a NaN landmark. A NaN in the control as well still does not match, since NaN
  // never equals NaN.
  fs::copy_file(path, stored);
  {
    VoHdf5::File const hdf(stored.string(), VoHdf5::File::OpenMode::OpenOrCreate);
    hdf.Write(nan, "Header", "Landmark");
  }
  boost::shared_ptr<VoRecon::Control::ProcessingControl> const control = CalibrationControl();
  control->Update("Landmark", nan);
  EXPECT_FALSE(RawFile(*control, AcquisitionType::Unspecified).CheckMatch(stored));

  // A mismatch is no read.
  RawFile other(5, 7);
  // RawFile(5, 7) has no set-up matching the file. A load in ThrowOnMismatch mode refuses it with
  // a message naming the path, and the file stays unread.
  EXPECT_EQ("Load: Invalid ExamData: " + path.string(),
            ReconMessage([&] { LoadFromItsDirectory(other, path); }));
  EXPECT_FALSE(other.IsRead());
}

TEST(RawFileTest, FilesThatCannotBeReadAreRefusedByName)
{
  VoTest::TempDirectory const directory("vo-rawcal-");
  fs::path const text = directory / "text.h5";
  VoTest::WriteFile(text, "not an HDF5 file");
  // The set-up of CalibrationControl() in part: entry, then position and landmark too.
  fs::path const headerless = directory / "headerless.h5";
  fs::path const partial = directory / "partial.h5";
  {
    // Both files are created and closed within this block, before any check reads them.
    VoHdf5::File const hdf(headerless.string(), VoHdf5::File::OpenMode::Create);
    hdf.Write(2, "Header", "PatientEntry");
    VoHdf5::File const other(partial.string(), VoHdf5::File::OpenMode::Create);
    other.Write(2, "Header", "PatientEntry");
    other.Write(1, "Header", "PatientPosition");
    other.Write(12.5f, "Header", "Landmark");
  }
  // A file that is not HDF5, one whose header holds only the entry, and one that does not exist
  // all give CheckMatch's own message naming the path.
  for (fs::path const& path : {text, headerless, directory / "missing.h5"})
  {
    SCOPED_TRACE(path.string());
    RawFile file(5, 7);
    EXPECT_EQ("CheckMatch: Error reading Raw Calibration file '" + path.string() + "'",
              ReconMessage([&] { file.CheckMatch(path); }));
  }
  // Reading translates nothing: the HDF5 layer's error arrives, and the file stays unread.
  RawFile file(*CalibrationControl(), AcquisitionType::Unspecified);
  // partial holds a set-up matching the control, so loading gets past it and fails at the missing
  // Version with the HDF5 layer's message.
  EXPECT_EQ("Variable Version doesn't exist in the provided HDF5 group!",
            VoTest::ErrorOf<std::runtime_error>([&] { LoadFromItsDirectory(file, partial); }));
  EXPECT_FALSE(file.IsRead());
}

TEST(RawFileTest, ImagesOfMoreChannelsThanACalibrationMayHoldAreRefused)
{
  struct Case
  {
    ReceiverDataType type;
    char const* dataset;
  };
  Case const cases[] = {
      {ReceiverDataType::SurfaceImageSpaceAllPassSets, "SurfaceImagesAllPassSets"},
      {ReceiverDataType::SurfaceImageSpacePairedPassSets, "SurfaceImagesPairedPassSets"},
      {ReceiverDataType::VolumeImageSpace, "VolumeImages"},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.dataset);
    VoTest::TempDirectory const directory("vo-rawcal-");
    fs::path const path = directory / "channels.h5";
    {
      RawFile file(*CalibrationControl(), AcquisitionType::Unspecified);
      file.UseWritePaths(fs::path(), path);
      file.WriteHeader(*CalibrationScan());
      // The stored images are (x, y, channel, slice), so the 257 at index 2 is the channel count.
      file.AddData(IndexArray(1, 1, 257, 2, 0), c.type, 0);
    }
    RawFile file(*CalibrationControl(), AcquisitionType::Unspecified);
    // The refusal comes when the file is read, names the path and the dataset, and leaves the file
    // unread.
    EXPECT_EQ("OnReadyForReading: Raw Calibration file '" + path.string() + "': its " + c.dataset +
                  " hold 257 channels, more than the 256 a calibration may hold.",
              ReconMessage([&] { LoadFromItsDirectory(file, path); }));
    EXPECT_FALSE(file.IsRead());
  }
  // As many channels as a calibration may hold are read.
  VoTest::TempDirectory const directory("vo-rawcal-");
  fs::path const path = directory / "channels.h5";
  {
    RawFile file(*CalibrationControl(), AcquisitionType::Unspecified);
    file.UseWritePaths(fs::path(), path);
    file.WriteHeader(*CalibrationScan());
    // 256 channels, the most a calibration may hold, are accepted.
    file.AddData(IndexArray(1, 1, 256, 2, 0), ReceiverDataType::SurfaceImageSpaceAllPassSets, 0);
  }
  RawFile file(*CalibrationControl(), AcquisitionType::Unspecified);
  LoadFromItsDirectory(file, path);
  EXPECT_EQ(256, file.ImageSpaceData(ReceiverDataType::SurfaceImageSpaceAllPassSets).extent(2));
}

// Arrays and download data that declare many gigabytes in a file of a few kilobytes (chunked
// storage, no chunk written) are refused by their extents before anything is allocated for
// them: no size of the file's arrays follows from the scan, so the dataset limit bounds them.
// Read in a child process whose address space could not hold them; it checks that the
// message names its own file.
TEST(RawFileTest, DatasetsThatDeclareMoreThanTheLimitAreRefusedBeforeTheyAreRead)
{
  VoTest::PrepareChildProcess();
  VO_SKIP_ADDRESS_SPACE_LIMIT_UNDER_ASAN();
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // 4 x 4 x 16384 x 16384 complex64 values are 2^32 elements of 8 bytes, 2^35 = 34359738368 bytes.
  // The same count of int8 bytes makes the download-data case, and the limit is 2^32.
  std::string const limit =
      "of 34359738368 bytes, more than the limit of 4294967296 bytes "
      "(VoHdf5.MaximumDatasetBytes).";
  struct Case
  {
    char const* name;
    std::string tamper;
    std::string message;
  };
  for (Case const& c : std::vector<Case>{
           {"k-space",
            "del f['PassSet0/SurfaceKSpace']\n"
            "f.create_dataset('PassSet0/SurfaceKSpace', shape=(4, 4, 16384, 16384), "
            "dtype=np.complex64, chunks=(1, 1, 64, 64))",
            "its dataset PassSet0/SurfaceKSpace declares extents (4, 4, 16384, 16384) " + limit},
           {"images",
            "del f['VolumeImages']\n"
            "f.create_dataset('VolumeImages', shape=(4, 4, 16384, 16384), "
            "dtype=np.complex64, chunks=(1, 1, 64, 64))",
            "its dataset VolumeImages declares extents (4, 4, 16384, 16384) " + limit},
           {"download data",
            "del f['Header/DownloadData']\n"
            "f.create_dataset('Header/DownloadData', shape=(1 << 35,), "
            "dtype=np.int8, chunks=(4096,))",
            "its dataset Header/DownloadData declares extents (34359738368) " + limit}})
  {
    SCOPED_TRACE(c.name);
    VoTest::TempDirectory const directory("vo-rawcal-");
    fs::path const path = WriteFile(directory, Written());
    // The script replaces one dataset with a chunked one of huge declared extents. No chunk is
    // written, so the file stays under the 2 MB that the assertion checks.
    VoTest::ProcessResult const tampered = VoTest::RunPython(
        "import sys, h5py, numpy as np\nf = h5py.File(sys.argv[1], 'r+')\n" + c.tamper,
        {path.string()});
    ASSERT_EQ(0, tampered.exitCode) << tampered.output;
    ASSERT_LT(fs::file_size(path), 2000000u);
    // The child limits its address space and then loads. A wrong message, or a file marked as
    // read, throws before the message is printed, so the expected stderr line appears only on
    // success.
    EXPECT_EXIT(VoTest::RunInChild(
                    {},
                    [&]
                    {
                      VoTest::LimitAddressSpace();
                      RawFile file(*CalibrationControl(), AcquisitionType::Unspecified);
                      std::string const message = ReconMessage(
                          [&] { LoadFromItsDirectory(file, path); }, VoTest::ReconSite::None);
                      std::string const expected =
                          "Raw Calibration file '" + path.string() + "': " + c.message;
                      if (message != expected || file.IsRead())
                      {
                        throw std::runtime_error("unexpected: " + message);
                      }
                      std::fprintf(stderr, "%s\n", message.c_str());
                    }),
                ::testing::ExitedWithCode(0), testing::HasSubstr(c.message + "\n"));
  }
}

TEST(RawFileTest, TheControlIsBuiltFromTheStoredScanOnce)
{
  VoTest::TempDirectory const directory("vo-rawcal-");
  fs::path const path = WriteFile(directory, Written());
  RawFile file(*CalibrationControl(), AcquisitionType::Unspecified);
  LoadFromItsDirectory(file, path);

  // The throwing source's message arrives with its method name as prefix.
  EXPECT_EQ("CreateQuorvantaProcessingControl: No parameters for this scan.",
            ReconMessage([&] { file.InitializeControl<FailingSource>(); }));
  // The counter and the geometry are static and shared between tests, so both are reset first.
  GeometrySource::Constructed() = 0;
  CalibrationGeometry() = Geometry();
  CalibrationGeometry().scanCenter = 42.0f;
  // The source is constructed once. Control() then returns the same object without building again,
  // and the count stays 1.
  VoRecon::Control::ProcessingControl const& built = file.InitializeControl<GeometrySource>();
  EXPECT_EQ(42.0f, built.Value<float>("ScanCenter"));
  // Later requests find it built.
  EXPECT_EQ(&built, &file.Control());
  EXPECT_EQ(&built, &file.Control());
  EXPECT_EQ(1, GeometrySource::Constructed());
  // InitializeControl builds anew and replaces it.
  CalibrationGeometry().scanCenter = 43.0f;
  // Calling InitializeControl again constructs a second source and replaces the control: the count
  // is 2 and the centre is 43.
  file.InitializeControl<GeometrySource>();
  EXPECT_EQ(43.0f, file.Control().Value<float>("ScanCenter"));
  EXPECT_EQ(2, GeometrySource::Constructed());
}

// Images (x, y, slice, channel) of the stored images IndexArray(nx, ny, c, slices, seed)
// resampled at the calibration slice positions given, whose values are linear along the
// slices: so is their interpolation.
Array4 AtSlicePositions(int nx, int ny, int channels, int seed, std::vector<float> const& at)
{
  // This is IndexArray's formula with k as the channel and l as the slice position. It is linear
  // in l, so interpolation at fractional positions is exact: at 0.5 the real part gains 500 and
  // the imaginary part 0.5.
  Array4 expected(nx, ny, static_cast<int>(at.size()), channels, blitz::ColumnMajorArray<4>());
  for (int c = 0; c < channels; ++c)
    for (int s = 0; s < static_cast<int>(at.size()); ++s)
      for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i)
          expected(i, j, s, c) = Complex(i + 10 * j + 100 * c + 1000 * at[s] + seed, at[s] - c);
  return expected;
}

// Writes a calibration file of CalibrationScan()'s header and its surface images (8 x 6
// samples, 3 channels, 4 slices), with a one-slice volume image when asked.
void WriteImages(fs::path const& path, bool withVolume)
{
  RawFile file(*CalibrationControl(), AcquisitionType::Unspecified);
  file.UseWritePaths(fs::path(), path);
  file.WriteHeader(*CalibrationScan());
  // The stored extents are (8, 6, 3, 4): x, y, channels, slices.
  file.AddData(IndexArray(8, 6, 3, 4, 7), ReceiverDataType::SurfaceImageSpaceAllPassSets, 0);
  if (withVolume)
  {
    file.AddData(IndexArray(8, 6, 3, 1, 7), ReceiverDataType::VolumeImageSpace, 0);
  }
}

TEST(RawFileTest, ImagesAreReformattedInTheCalibrationScansFrame)
{
  VoTest::TempDirectory const directory("vo-rawcal-");
  fs::path const path = directory / "images.h5";
  // 8 x 6 samples over 80 x 60 mm, 3 channels, slices at z = -15, -5, 5, 15; scan centre 100.
  WriteImages(path, false);
  RawFile file(*CalibrationControl(), AcquisitionType::Unspecified);
  LoadFromItsDirectory(file, path);
  // The stored scan has 4 slices 10 mm apart, from z = -15 to 15, with scan centre 100. A slice at
  // calibration z has position (z + 15) / 10.
  CalibrationGeometry() = Geometry();
  CalibrationGeometry().scanCenter = 100.0f;
  file.InitializeControl<GeometrySource>();

  ReceiverDataType const surface = ReceiverDataType::SurfaceImageSpaceAllPassSets;
  struct Case
  {
    char const* name;
    float firstZ, lastZ;
    int slices;
    float scanCenter;
    std::vector<float> positions;  // of the result's slices in the calibration volume
  };
  // A requested z maps to z + (100 - scanCenter) in the calibration's frame. For example, -10 at
  // centre 105 gives -15, position 0; -15 at centre 95 gives -10, position 0.5.
  Case const cases[] = {
      {"the calibration's own slices", -15, 15, 4, 100, {0, 1, 2, 3}},
      {"the same slices seen from a table moved by 5 mm", -10, 20, 4, 105, {0, 1, 2, 3}},
      {"half a slice up", -10, 10, 3, 100, {0.5f, 1.5f, 2.5f}},
      {"moved by the scan centres' difference", -15, 5, 3, 95, {0.5f, 1.5f, 2.5f}},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.name);
    Array4 const stack = file.ImageSpaceData(surface, 8, 6, c.slices, Plane(80, 60, c.firstZ),
                                             Plane(80, 60, c.lastZ), c.scanCenter);
    EXPECT_TRUE(VoTest::ArrayNear(stack, AtSlicePositions(8, 6, 3, 7, c.positions),
                                  VoTest::Elementwise(1e-2, 1e-5)));
    // One plane: the stack's first slice.
    Array4 const plane = file.ImageSpaceData(surface, 8, 6, Plane(80, 60, c.firstZ), c.scanCenter);
    EXPECT_TRUE(VoTest::ArrayNear(plane, AtSlicePositions(8, 6, 3, 7, {c.positions[0]}),
                                  VoTest::Elementwise(1e-2, 1e-5)));
  }
  // Outside the calibration volume: zeros; an array the file lacks: no channels.
  Array4 const outside =
      file.ImageSpaceData(surface, 4, 3, 2, Plane(80, 60, 100), Plane(80, 60, 110), 100.0f);
  EXPECT_TRUE(
      VoTest::ArrayNear(outside, std::vector<float>(4 * 3 * 2 * 3, 0.0f), VoTest::Elementwise(0)));
  // The file has no volume images. The result has 0 channels but keeps the 2 requested slices.
  Array4 const none = file.ImageSpaceData(ReceiverDataType::VolumeImageSpace, 4, 3, 2,
                                          Plane(80, 60, 0), Plane(80, 60, 1), 100.0f);
  EXPECT_EQ(0, none.extent(3));
  EXPECT_EQ(2, none.extent(2));
  // A negative sample count is refused with the requested counts in the message.
  EXPECT_EQ(
      "ImageSpaceData: Calibration images cannot be reformatted onto 4 x -1 x 2 samples.",
      ReconMessage(
          [&] { file.ImageSpaceData(surface, 4, -1, 2, Plane(80, 60, 0), Plane(80, 60, 1), 0); }));
}

// A calibration scan whose first and last slices have the same upper-left corner has no slice
// axis: its images are refused for reformatting, naming the file, instead of being resampled
// to zeros (or all from the first slice). A one-slice calibration is not concerned.
TEST(RawFileTest, ImagesOfSlicesWithoutASliceAxisAreRefused)
{
  VoTest::TempDirectory const directory("vo-rawcal-");
  fs::path const path = directory / "images.h5";
  WriteImages(path, true);
  RawFile file(*CalibrationControl(), AcquisitionType::Unspecified);
  LoadFromItsDirectory(file, path);
  CalibrationGeometry() = Geometry();
  // The last slice's upper-left corner on the first one's; its other corners elsewhere.
  CalibrationGeometry().last = CalibrationGeometry().first;
  CalibrationGeometry().last.UR.z = 15.0f;
  file.InitializeControl<GeometrySource>();

  ReceiverDataType const surface = ReceiverDataType::SurfaceImageSpaceAllPassSets;
  std::string const refused = "ReformatSource: Raw Calibration file '" + path.string() +
                              "': the first and the last of its 4 slices have the same "
                              "upper-left corner (-40, 30, -15 mm), so there is no slice axis to "
                              "reformat its images along.";
  // Both reformatting overloads refuse surface images with ReformatSource's message, naming the
  // file and its 4 slices.
  EXPECT_EQ(refused, ReconMessage(
                         [&] {
                           file.ImageSpaceData(surface, 8, 6, 2, Plane(80, 60, -15),
                                               Plane(80, 60, 15), 0.0f);
                         }));
  EXPECT_EQ(refused,
            ReconMessage([&] { file.ImageSpaceData(surface, 8, 6, Plane(80, 60, 0), 0.0f); }));
  // One slice: nothing to refuse.
  EXPECT_EQ("", ReconMessage(
                    [&] {
                      // The volume images have one slice, so no slice axis is needed and the
                      // message is empty.
                      file.ImageSpaceData(ReceiverDataType::VolumeImageSpace, 8, 6,
                                          Plane(80, 60, 0), 0.0f);
                    }));
  // This restores the shared geometry for later tests.
  CalibrationGeometry() = Geometry();
}

TEST(RawFileTest, ReadingAccessorsOfAnUnreadFileThrow)
{
  // This file was never loaded. Each reading accessor throws with its operation name, and
  // Control() reports InitializeControl as the operation.
  RawFile file(5, 7);
  std::string const unread =
      ": Raw Calibration file RawCalibration-Coil7 of exam 5 has not been read.";
  struct Case
  {
    char const* operation;
    std::function<void()> call;
  };
  VoRecon::SliceCorners const plane = Plane(10, 10, 0);
  Case const cases[] = {
      {"KSpaceData",
       [&]
       {
         file.KSpaceData(ReceiverDataType::SurfaceKSpace, 0);
       }},
      {"ImageSpaceData",
       [&]
       {
         file.ImageSpaceData(ReceiverDataType::VolumeImageSpace);
       }},
      {"ImageSpaceData",
       [&]
       {
         file.ImageSpaceData(ReceiverDataType::VolumeImageSpace, 2, 2, 2, plane, plane, 0.0f);
       }},
      {"ImageSpaceData",
       [&]
       {
         file.ImageSpaceData(ReceiverDataType::VolumeImageSpace, 2, 2, plane, 0.0f);
       }},
      {"InitializeControl",
       [&]
       {
         file.Control();
       }},
      {"InitializeControl",
       [&]
       {
         file.InitializeControl<GeometrySource>();
       }},
      {"DownloadData",
       [&]
       {
         file.DownloadData();
       }},
  };
  for (Case const& c : cases)
  {
    EXPECT_EQ(c.operation + unread, ReconMessage(c.call));
  }
}

}  // namespace
