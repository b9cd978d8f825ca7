/*
 * Wraps a scan's download data, either taken from a Pfile or given directly, together with one
 * DICOM series whose series and study numbers come from the series and exam records according to
 * the numbering schemes. A missing Pfile or missing data throws InvalidArgumentException before
 * anything is built. Images are made on each call, with the image number adjusted by the image
 * scheme, and are saved to disk one at a time under the series' mutex.
 */
#include "Legacy/DicomSeries.h"

#include <cstdint>

#include <boost/make_shared.hpp>

#include "Dicom/SeriesModule.h"
#include "Legacy/DicomImage.h"
#include "Legacy/DicomUtils.h"
#include "Legacy/Pfile.h"
#include "Legacy/RvDownloadData.h"
#include "System/Exceptions/CommonExceptionBaseT.h"
#include "System/Exceptions/ExceptionInfo.h"

namespace VoRecon
{
namespace Legacy
{

namespace
{

// Returns the pointer unchanged, so that it can be used inside a member initialiser.
boost::shared_ptr<RvDownloadData const> Checked(boost::shared_ptr<RvDownloadData const> const& data)
{
  if (!data)
  {
    throw VoSystem::InvalidArgumentException(
        VO_CODE_LOCATION, "A DICOM series needs download data; none was given.", false);
  }
  return data;
}

boost::shared_ptr<RvDownloadData const> DataOf(boost::shared_ptr<Pfile> const& pfile)
{
  if (!pfile)
  {
    throw VoSystem::InvalidArgumentException(
        VO_CODE_LOCATION, "A DICOM series needs a Pfile; none was given.", false);
  }
  // A Pfile without download data is rejected in the same way as a missing Pfile.
  if (!pfile->DownloadData())
  {
    throw VoSystem::InvalidArgumentException(VO_CODE_LOCATION,
                                             "The Pfile %s holds no download data for a DICOM "
                                             "series.",
                                             pfile->File().string().c_str(), false);
  }
  return pfile->DownloadData();
}

// Products wrap in 32 bits, as the numbers are stored.
int Times(int number, int factor)
{
  // The multiplication is done in unsigned 32 bits so that a large number wraps instead of
  // overflowing a signed int. Example: exam 7 with a factor of 100 gives 700.
  return static_cast<int>(static_cast<std::uint32_t>(number) * static_cast<std::uint32_t>(factor));
}

}  // namespace

// mySeries is built from myData, which relies on myData being declared, and so initialised, before
// mySeries.
DicomSeries::DicomSeries(int seriesNumber, boost::shared_ptr<Pfile> const& pfile,
                         StudyNumberingScheme study, ImageNumberingScheme image)
    : myData(DataOf(pfile)),
      mySeries(CreateSeries(seriesNumber, myData, study)),
      myImageScheme(image)
{
}

DicomSeries::DicomSeries(boost::shared_ptr<Pfile> const& pfile, SeriesNumberingScheme series,
                         StudyNumberingScheme study, ImageNumberingScheme image)
    : myData(DataOf(pfile)), mySeries(CreateSeries(myData, series, study)), myImageScheme(image)
{
}

DicomSeries::DicomSeries(int seriesNumber, boost::shared_ptr<RvDownloadData const> const& data,
                         StudyNumberingScheme study, ImageNumberingScheme image)
    : myData(Checked(data)),
      mySeries(CreateSeries(seriesNumber, myData, study)),
      myImageScheme(image)
{
}

DicomSeries::DicomSeries(boost::shared_ptr<RvDownloadData const> const& data,
                         SeriesNumberingScheme series, StudyNumberingScheme study,
                         ImageNumberingScheme image)
    : myData(Checked(data)), mySeries(CreateSeries(myData, series, study)), myImageScheme(image)
{
}

DicomSeries::~DicomSeries() = default;

boost::shared_ptr<VoDicom::Series> DicomSeries::CreateSeries(
    int seriesNumber, boost::shared_ptr<RvDownloadData const> const& data,
    StudyNumberingScheme study)
{
  // The data is checked again because this static function can be called on its own.
  _EXAMDATATYPE const& exam = Checked(data)->ExamData();
  int studyNumber = exam.ex_no;
  // The exam number is used as it stands and the header's UID is kept. The scaled schemes ask for
  // a new study UID, since the study number no longer matches the header.
  DicomUtils::StudyUIDScheme uidScheme = DicomUtils::StudyUIDScheme::HeaderUID;
  if (study == StudyNumberingScheme::ExamNumberTimes100)
  {
    studyNumber = Times(studyNumber, 100);
    uidScheme = DicomUtils::StudyUIDScheme::NewUID;
  }
  else if (study == StudyNumberingScheme::ExamNumberTimes1000)
  {
    studyNumber = Times(studyNumber, 1000);
    uidScheme = DicomUtils::StudyUIDScheme::NewUID;
  }
  return DicomUtils::CreateSeries(exam, data->SeriesData(), seriesNumber, studyNumber, uidScheme);
}

boost::shared_ptr<VoDicom::Series> DicomSeries::CreateSeries(
    boost::shared_ptr<RvDownloadData const> const& data, SeriesNumberingScheme series,
    StudyNumberingScheme study)
{
  // Example: series 3 under SeriesNumberTimes1000 becomes 3000. Any other scheme keeps the
  // header's number.
  int seriesNumber = Checked(data)->SeriesData().se_no;
  if (series == SeriesNumberingScheme::SeriesNumberTimes100)
  {
    seriesNumber = Times(seriesNumber, 100);
  }
  else if (series == SeriesNumberingScheme::SeriesNumberTimes1000)
  {
    seriesNumber = Times(seriesNumber, 1000);
  }
  return CreateSeries(seriesNumber, data, study);
}

int DicomSeries::Number() const
{
  // This reads the number that was actually set, after any scaling.
  return mySeries->SeriesModule()->SeriesNumber();
}

int DicomSeries::Adjust(int imageNumber) const
{
  // A one-based scheme adds 1, so image 0 becomes 1. The addition is done unsigned so that it
  // wraps rather than overflowing.
  return myImageScheme == ImageNumberingScheme::OneBased
             ? static_cast<int>(static_cast<std::uint32_t>(imageNumber) + 1u)
             : imageNumber;
}

template <class T, int N>
boost::shared_ptr<DicomImage> DicomSeries::NewImage(blitz::Array<T, N> const& pixels,
                                                    int imageNumber,
                                                    VoRecon::ImageCorners const& corners) const
{
  // The image is given the download data by reference; it keeps nothing of it.
  return boost::make_shared<DicomImage>(pixels, Adjust(imageNumber), corners, mySeries, *myData);
}

template <class T, int N>
void DicomSeries::SaveImage(boost::filesystem::path const& path, blitz::Array<T, N> const& pixels,
                            int imageNumber, VoRecon::ImageCorners const& corners) const
{
  boost::shared_ptr<VoDicom::MR::Image> const image = NewImage(pixels, imageNumber, corners);
  // The image is built outside the lock, so only writing it to disk is serialised between threads.
  boost::mutex::scoped_lock const lock(myMutex);
  image->Save(path);
}

// Only these two pixel types match a DicomImage constructor, so only these two are instantiated.
template boost::shared_ptr<DicomImage> DicomSeries::NewImage<short, 2>(
    blitz::Array<short, 2> const&, int, VoRecon::ImageCorners const&) const;
template boost::shared_ptr<DicomImage> DicomSeries::NewImage<unsigned char, 3>(
    blitz::Array<unsigned char, 3> const&, int, VoRecon::ImageCorners const&) const;
template void DicomSeries::SaveImage<short, 2>(boost::filesystem::path const&,
                                               blitz::Array<short, 2> const&, int,
                                               VoRecon::ImageCorners const&) const;
template void DicomSeries::SaveImage<unsigned char, 3>(boost::filesystem::path const&,
                                                       blitz::Array<unsigned char, 3> const&, int,
                                                       VoRecon::ImageCorners const&) const;

}  // namespace Legacy
}  // namespace VoRecon
