// One numbered DICOM MR series over a scan's raw-header download data, into which images are
// saved one file each.
#pragma once

#include <blitz/array.h>
#include <boost/filesystem/path.hpp>
#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/mutex.hpp>

#include "Common/ImageCorners.h"
#include "Dicom/Entities.h"

namespace VoRecon
{
namespace Legacy
{

class DicomImage;
class Pfile;
class RvDownloadData;

// The series entity is made once, at construction, from the exam and series records with the
// chosen study and series numbers; every image saved refers to it. The series keeps no image.
// Saves from several threads are serialised around the writing of the file.
class DicomSeries : private boost::noncopyable
{
public:
  // Any value not named behaves as ExamNumber.
  enum class StudyNumberingScheme : int
  {
    ExamNumber = 2334,           // the exam number; the study UID of the exam record
    ExamNumberTimes100 = 9438,   // exam number x 100; a new study UID
    ExamNumberTimes1000 = 2381,  // exam number x 1000; a new study UID
  };

  // Any value not named behaves as SeriesNumber.
  enum class SeriesNumberingScheme : int
  {
    SeriesNumber = 6107,  // the header's series number unchanged
    SeriesNumberTimes100 = 8943,
    SeriesNumberTimes1000 = 1238,
  };

  // Any value not named behaves as AsGiven.
  enum class ImageNumberingScheme : int
  {
    AsGiven = 5172,  // the image number unchanged
    OneBased = 9423  // the image number + 1
  };

  // An empty Pfile or download-data pointer, or a Pfile without download data, throws
  // VoSystem::InvalidArgumentException.
  DicomSeries(int seriesNumber, boost::shared_ptr<Pfile> const& pfile, StudyNumberingScheme study,
              ImageNumberingScheme image);
  DicomSeries(boost::shared_ptr<Pfile> const& pfile, SeriesNumberingScheme series,
              StudyNumberingScheme study, ImageNumberingScheme image);
  DicomSeries(int seriesNumber, boost::shared_ptr<RvDownloadData const> const& data,
              StudyNumberingScheme study, ImageNumberingScheme image);
  DicomSeries(boost::shared_ptr<RvDownloadData const> const& data, SeriesNumberingScheme series,
              StudyNumberingScheme study, ImageNumberingScheme image);
  ~DicomSeries();

  // The series with the given number, no series scheme applied.
  static boost::shared_ptr<VoDicom::Series> CreateSeries(
      int seriesNumber, boost::shared_ptr<RvDownloadData const> const& data,
      StudyNumberingScheme study);
  // The series with the header's series number after the series scheme.
  static boost::shared_ptr<VoDicom::Series> CreateSeries(
      boost::shared_ptr<RvDownloadData const> const& data, SeriesNumberingScheme series,
      StudyNumberingScheme study);

  // The number the series module holds ("VoDicom.SeriesNumber" when that option is set).
  int Number() const;
  // The image number after the image numbering scheme.
  int Adjust(int imageNumber) const;

  // One image of this series with the adjusted number; for short pixels of rank 2 and
  // unsigned char pixels of rank 3.
  template <class T, int N>
  boost::shared_ptr<DicomImage> NewImage(blitz::Array<T, N> const& pixels, int imageNumber,
                                         VoRecon::ImageCorners const& corners) const;
  // Makes the image, then writes it at the path under the series lock.
  template <class T, int N>
  void SaveImage(boost::filesystem::path const& path, blitz::Array<T, N> const& pixels,
                 int imageNumber, VoRecon::ImageCorners const& corners) const;

private:
  mutable boost::mutex myMutex;
  boost::shared_ptr<RvDownloadData const> myData;
  boost::shared_ptr<VoDicom::Series> mySeries;
  ImageNumberingScheme myImageScheme;
};

}  // namespace Legacy
}  // namespace VoRecon
