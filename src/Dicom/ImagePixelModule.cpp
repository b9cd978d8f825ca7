/*
 * Holds the image pixel attributes of one image and moves them to and from a data set. The image
 * is either 16-bit signed grayscale in a 2-D array or 8-bit RGB in a 3-D array. Setting pixels
 * through PixelData derives every layout attribute and the value range from the array and empties
 * the other array, so at most one array holds elements. Write emits the attributes from the
 * fields, then the pixel data from whichever array is filled. Read does the reverse: it picks the
 * array by the sample count and bit layout it reads, allocates it, then copies the bytes in.
 */
#include "Dicom/ImagePixelModule.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include <boost/numeric/conversion/cast.hpp>

#include "Arrays/Contiguous.h"
#include "Dicom/DataSet.h"
#include "System/Exceptions/CommonExceptionBaseT.h"

namespace VoDicom
{

std::string const ImagePixelModule::Grayscale::PhotometricInterpretation = "MONOCHROME2";
std::string const ImagePixelModule::RGBDefs::PhotometricInterpretation = "RGB";

namespace
{

unsigned short const ImageGroup = 0x0028;
unsigned short const SamplesPerPixelElement = 0x0002;
unsigned short const PhotometricElement = 0x0004;
unsigned short const PlanarConfigurationElement = 0x0006;
unsigned short const RowsElement = 0x0010;
unsigned short const ColumnsElement = 0x0011;
unsigned short const BitsAllocatedElement = 0x0100;
unsigned short const BitsStoredElement = 0x0101;
unsigned short const HighBitElement = 0x0102;
unsigned short const PixelRepresentationElement = 0x0103;
unsigned short const SmallestElement = 0x0106;
unsigned short const LargestElement = 0x0107;
unsigned short const PixelDataGroup = 0x7FE0;
unsigned short const PixelDataElement = 0x0010;

// The attributes between the photometric interpretation and the statistics, in write order.
struct LayoutRow
{
  unsigned short element;
  // A pointer to the member holding the element's value, so Write and Read share one table instead
  // of one statement per attribute.
  unsigned short ImagePixelModule::*field;
};

// The order is the order in which Write inserts the attributes.
LayoutRow const LayoutRows[] = {
    {RowsElement, &ImagePixelModule::rows},
    {ColumnsElement, &ImagePixelModule::columns},
    {BitsAllocatedElement, &ImagePixelModule::bitsAllocated},
    {BitsStoredElement, &ImagePixelModule::bitsStored},
    {HighBitElement, &ImagePixelModule::highBit},
    {PixelRepresentationElement, &ImagePixelModule::pixelRepresentation},
};

[[noreturn]] void Fail(VoSystem::CodeLocation const& location, char const* message)
{
  throw VoSystem::DefaultException(location, message, true);
}

// An array with no elements counts as empty even when only one extent is 0; for example, 0 x 5 is
// empty.
template <class T, int N>
bool IsEmpty(blitz::Array<T, N> const& array)
{
  return array.numElements() == 0;
}

// Drops an array that has any extent other than 0, giving it the first-index-fastest storage
// of an empty module.
template <class T, int N>
void Empty(blitz::Array<T, N>& array)
{
  // An array whose extents are already all 0 is left as it is.
  for (int i = 0; i < N; ++i)
  {
    if (array.extent(i) != 0)
    {
      // Referencing a fresh array gives up this array's share of the old block; other arrays that
      // referenced the block still hold it.
      array.reference(blitz::Array<T, N>(blitz::ColumnMajorArray<N>()));
      return;
    }
  }
}

// The smallest and the largest element; for an empty image the type's largest and smallest
// values.
template <class T, int N>
std::pair<T, T> ValueRange(blitz::Array<T, N> const& image)
{
  // Starting from the extremes lets the first element replace both values. lowest gives the most
  // negative value for every arithmetic T.
  T smallest = std::numeric_limits<T>::max();
  T largest = std::numeric_limits<T>::lowest();
  // For an empty image the pair comes back inverted, e.g. (32767, -32768) for short and (255, 0)
  // for unsigned char.
  if (image.numElements() == 0)
  {
    return {smallest, largest};  // Blitz++'s iterators of an empty array offset a null pointer
  }
  for (auto it = image.begin(); it != image.end(); ++it)
  {
    smallest = std::min(smallest, *it);
    largest = std::max(largest, *it);
  }
  return {smallest, largest};
}

}  // namespace

bool ImagePixelModule::Grayscale::IsValid(unsigned short samples, unsigned short allocated,
                                          unsigned short stored, unsigned short high)
{
  // Only the layout that PixelData sets for grayscale is accepted. Pixel representation is not
  // checked, so unsigned 16-bit data is also read into shorts bit for bit.
  return samples == 1 && allocated == 16 && stored == 16 && high == 15;
}

unsigned short ImagePixelModule::Grayscale::Cols(blitz::Array<short, 2> const& image)
{
  // The array is indexed (column, row), so extent 0 counts columns. numeric_cast throws when an
  // extent exceeds 65535.
  return boost::numeric_cast<unsigned short>(image.extent(0));
}

unsigned short ImagePixelModule::Grayscale::Rows(blitz::Array<short, 2> const& image)
{
  return boost::numeric_cast<unsigned short>(image.extent(1));
}

bool ImagePixelModule::RGBDefs::IsValid(unsigned short samples, unsigned short allocated,
                                        unsigned short stored, unsigned short high)
{
  // Only the layout that PixelData sets for RGB is accepted.
  return samples == 3 && allocated == 8 && stored == 8 && high == 7;
}

bool ImagePixelModule::RGBDefs::Validate(blitz::Array<unsigned char, 3> const& image)
{
  // Accepts samples first (3 x C x R) or samples last (C x R x 3). A 3 x 3 x 3 array passes on its
  // first extent.
  return image.extent(0) == 3 || image.extent(2) == 3;
}

unsigned short ImagePixelModule::RGBDefs::Configuration(blitz::Array<unsigned char, 3> const& image)
{
  // A 3 x 4 x 5 array gives 0 (samples first); a 4 x 5 x 3 array gives 1. When both ends are 3,
  // samples-first wins.
  return image.extent(0) == 3 ? 0 : 1;
}

unsigned short ImagePixelModule::RGBDefs::Cols(blitz::Array<unsigned char, 3> const& image)
{
  // Both shapes yield the same count: 3 x 4 x 5 and 4 x 5 x 3 each give 4 columns and 5 rows.
  return boost::numeric_cast<unsigned short>(Configuration(image) == 0 ? image.extent(1)
                                                                       : image.extent(0));
}

unsigned short ImagePixelModule::RGBDefs::Rows(blitz::Array<unsigned char, 3> const& image)
{
  return boost::numeric_cast<unsigned short>(Configuration(image) == 0 ? image.extent(2)
                                                                       : image.extent(1));
}

// Both arrays start with extent 0 and first-index-fastest storage, so neither IsGrayscaleImage nor
// IsRGBImage holds. The photometric interpretation starts empty.
ImagePixelModule::ImagePixelModule()
    : pixels(blitz::ColumnMajorArray<2>()),
      colorPixels(blitz::ColumnMajorArray<3>()),
      samplesPerPixel(0),
      rows(0),
      columns(0),
      bitsAllocated(0),
      bitsStored(0),
      highBit(0),
      pixelRepresentation(0),
      planarConfiguration(0),
      smallestPixelValue(0),
      largestPixelValue(0)
{
}

ImagePixelModule::ImagePixelModule(blitz::Array<short, 2> const& image) : ImagePixelModule()
{
  PixelData(image);
}

ImagePixelModule::ImagePixelModule(blitz::Array<unsigned char, 3> const& image) : ImagePixelModule()
{
  // The pixels are taken before the shape is checked, so a rejected image throws out of the
  // constructor and no module is produced.
  PixelData(image);
  if (!RGBDefs::Validate(image))
  {
    Fail(VO_CODE_LOCATION, "Invalid RGB Image! Must be 3xCxR or CxRx3.");
  }
}

// copy() gives both arrays new blocks, so the copy shares no pixel storage with the original or
// with the caller who supplied it.
ImagePixelModule::ImagePixelModule(ImagePixelModule const& other)
    : Module(),
      pixels(other.pixels.copy()),
      colorPixels(other.colorPixels.copy()),
      photometricInterpretation(other.photometricInterpretation),
      samplesPerPixel(other.samplesPerPixel),
      rows(other.rows),
      columns(other.columns),
      bitsAllocated(other.bitsAllocated),
      bitsStored(other.bitsStored),
      highBit(other.highBit),
      pixelRepresentation(other.pixelRepresentation),
      planarConfiguration(other.planarConfiguration),
      smallestPixelValue(other.smallestPixelValue),
      largestPixelValue(other.largestPixelValue)
{
}

ImagePixelModule& ImagePixelModule::operator=(ImagePixelModule const& other)
{
  if (this != &other)
  {
    // New element blocks: an array the module shares with its caller is never written into.
    pixels.reference(other.pixels.copy());
    colorPixels.reference(other.colorPixels.copy());
    photometricInterpretation = other.photometricInterpretation;
    samplesPerPixel = other.samplesPerPixel;
    rows = other.rows;
    columns = other.columns;
    bitsAllocated = other.bitsAllocated;
    bitsStored = other.bitsStored;
    highBit = other.highBit;
    pixelRepresentation = other.pixelRepresentation;
    planarConfiguration = other.planarConfiguration;
    smallestPixelValue = other.smallestPixelValue;
    largestPixelValue = other.largestPixelValue;
  }
  return *this;
}

// Decided by whether the array has elements, not by the photometric interpretation. After reading
// a 0-row image, both checks are false.
bool ImagePixelModule::IsGrayscaleImage() const
{
  return !IsEmpty(pixels);
}

bool ImagePixelModule::IsRGBImage() const
{
  return !IsEmpty(colorPixels);
}

// Throws rather than handing out an empty array.
blitz::Array<short, 2> const& ImagePixelModule::PixelData() const
{
  if (!IsGrayscaleImage())
  {
    Fail(VO_CODE_LOCATION, "Image is not in 16-bit grayscale format!");
  }
  return pixels;
}

blitz::Array<unsigned char, 3> const& ImagePixelModule::ColorPixelData() const
{
  if (!IsRGBImage())
  {
    Fail(VO_CODE_LOCATION, "Image is not in 24-bit RGB format!");
  }
  return colorPixels;
}

void ImagePixelModule::PixelData(blitz::Array<short, 2> const& image)
{
  // reference shares the caller's block instead of copying it, so later changes the caller makes
  // to the array show in this module.
  pixels.reference(image);
  Empty(colorPixels);
  photometricInterpretation = Grayscale::PhotometricInterpretation;
  samplesPerPixel = 1;
  rows = Grayscale::Rows(image);
  columns = Grayscale::Cols(image);
  bitsAllocated = 16;
  bitsStored = 16;
  highBit = 15;
  // Pixel representation 1 marks the values as signed.
  pixelRepresentation = 1;
  planarConfiguration = 0;
  // For values {-5, 100, 7} this stores smallest -5 and largest 100.
  std::pair<short, short> const range = ValueRange(image);
  smallestPixelValue = range.first;
  largestPixelValue = range.second;
  SetDirty();
}

void ImagePixelModule::PixelData(blitz::Array<unsigned char, 3> const& image)
{
  // Shares the caller's block, as the grayscale overload does.
  colorPixels.reference(image);
  Empty(pixels);
  photometricInterpretation = RGBDefs::PhotometricInterpretation;
  samplesPerPixel = 3;
  rows = RGBDefs::Rows(image);
  columns = RGBDefs::Cols(image);
  bitsAllocated = 8;
  bitsStored = 8;
  highBit = 7;
  pixelRepresentation = 0;
  // Set to 0 whatever the array's shape, because Write reorders a samples-last array into
  // color-by-pixel order.
  planarConfiguration = 0;
  std::pair<unsigned char, unsigned char> const range = ValueRange(image);
  smallestPixelValue = range.first;
  largestPixelValue = range.second;
  SetDirty();
}

boost::shared_ptr<Module> ImagePixelModule::Clone() const
{
  return boost::shared_ptr<Module>(new ImagePixelModule(*this));
}

void ImagePixelModule::Write(DataSet const& dataSet) const
{
  // With no pixels in either array the module goes through WriteRGB and writes an empty pixel data
  // element.
  bool const grayscale = IsGrayscaleImage();
  dataSet.Insert<unsigned short>(ImageGroup, SamplesPerPixelElement, samplesPerPixel,
                                 InsertPolicy::Always);
  dataSet.Insert<std::string>(ImageGroup, PhotometricElement, photometricInterpretation,
                              InsertPolicy::Always);
  // Planar Configuration exists only for more than one sample per pixel; RGB samples are
  // always written color-by-pixel.
  if (samplesPerPixel > 1)
  {
    dataSet.Insert<unsigned short>(ImageGroup, PlanarConfigurationElement,
                                   grayscale ? planarConfiguration : static_cast<unsigned short>(0),
                                   InsertPolicy::Always);
  }
  else
  {
    dataSet.Remove(ImageGroup, PlanarConfigurationElement);
  }
  // Rows, columns, bits allocated, bits stored, high bit and pixel representation, in the table's
  // order.
  for (LayoutRow const& row : LayoutRows)
  {
    dataSet.Insert<unsigned short>(ImageGroup, row.element, this->*row.field, InsertPolicy::Always);
  }
  // A signed value makes the dictionary's US-or-SS an SS.
  dataSet.Insert<short>(ImageGroup, SmallestElement, smallestPixelValue, InsertPolicy::Always);
  dataSet.Insert<short>(ImageGroup, LargestElement, largestPixelValue, InsertPolicy::Always);
  if (grayscale)
  {
    WriteGrayscale(dataSet);
  }
  else
  {
    WriteRGB(dataSet);
  }
}

void ImagePixelModule::WriteGrayscale(DataSet const& dataSet) const
{
  // The data pointer below is passed with numElements as its length, so the stream must hold every
  // pixel in one block, columns varying fastest.
  blitz::Array<short, 2> stream{blitz::ColumnMajorArray<2>()};
  MDArray::AssureContiguous(stream, pixels);
  // The bits of each signed value, unchanged, as one 16-bit word.
  dataSet.Insert<unsigned short>(
      PixelDataGroup, PixelDataElement, reinterpret_cast<unsigned short const*>(stream.data()),
      static_cast<unsigned long>(stream.numElements()), InsertPolicy::Always);
}

void ImagePixelModule::WriteRGB(DataSet const& dataSet) const
{
  blitz::Array<unsigned char, 3> stream{blitz::ColumnMajorArray<3>()};
  // Samples-first arrays are already in color-by-pixel order and only need a contiguous copy; an
  // empty array takes the same path.
  if (IsEmpty(colorPixels) || RGBDefs::Configuration(colorPixels) == 0)
  {
    MDArray::AssureContiguous(stream, colorPixels);
  }
  else
  {
    // C x R x 3 into 3 x C x R: the samples of one pixel side by side.
    int const c0 = colorPixels.lbound(0);
    int const r0 = colorPixels.lbound(1);
    int const k0 = colorPixels.lbound(2);
    int const samples = colorPixels.extent(2);
    stream.resize(samples, colorPixels.extent(0), colorPixels.extent(1));
    // Row outermost and sample innermost matches the stream's first-index-fastest storage, so
    // writes run through memory in order.
    for (int r = 0; r < stream.extent(2); ++r)
    {
      for (int c = 0; c < stream.extent(1); ++c)
      {
        for (int k = 0; k < samples; ++k)
        {
          stream(k, c, r) = colorPixels(c0 + c, r0 + r, k0 + k);
        }
      }
    }
  }
  unsigned long const count = static_cast<unsigned long>(stream.numElements());
  // An empty stream passes a null pointer with count 0 instead of the data pointer of an empty
  // array.
  dataSet.Insert<unsigned char>(PixelDataGroup, PixelDataElement,
                                count == 0 ? nullptr : stream.data(), count, InsertPolicy::Always);
}

void ImagePixelModule::Read(DataSet const& dataSet)
{
  // All attributes are read before the pixel data, because the array's shape and type come from
  // them.
  dataSet.Get(samplesPerPixel, ImageGroup, SamplesPerPixelElement);
  dataSet.Get(photometricInterpretation, ImageGroup, PhotometricElement);
  dataSet.Get(planarConfiguration, ImageGroup, PlanarConfigurationElement);
  for (LayoutRow const& row : LayoutRows)
  {
    dataSet.Get(this->*row.field, ImageGroup, row.element);
  }
  dataSet.Get(smallestPixelValue, ImageGroup, SmallestElement);
  dataSet.Get(largestPixelValue, ImageGroup, LargestElement);

  // Casting before the multiplication matters: two unsigned shorts would be promoted to int, and
  // 65535 x 65535 overflows int.
  unsigned long const count = static_cast<unsigned long>(rows) * columns;
  if (Grayscale::IsValid(samplesPerPixel, bitsAllocated, bitsStored, highBit))
  {
    // A new (columns, rows) block, so an array shared with a caller is never overwritten.
    pixels.reference(blitz::Array<short, 2>(columns, rows, blitz::ColumnMajorArray<2>()));
    Empty(colorPixels);
    std::vector<unsigned short> values;
    dataSet.Get(values, PixelDataGroup, PixelDataElement);
    // Longer data is accepted and only the first count values are used; 4 columns by 3 rows needs
    // 12 values.
    if (values.size() < count)
    {
      Fail(VO_CODE_LOCATION, "Pixel data size not consistent with number of rows/columns!");
    }
    // Value c + r x columns is element (c, r): the storage order of the new array.
    if (count > 0)
    {
      // The unsigned words are copied unchanged into signed shorts.
      std::memcpy(pixels.data(), values.data(), count * sizeof(short));
    }
    return;
  }
  if (RGBDefs::IsValid(samplesPerPixel, bitsAllocated, bitsStored, highBit))
  {
    // Three samples, 4 columns and 2 rows give 3 x 4 x 2 for planar configuration 0 and 4 x 2 x 3
    // otherwise.
    blitz::TinyVector<int, 3> const shape =
        planarConfiguration == 0 ? blitz::TinyVector<int, 3>(samplesPerPixel, columns, rows)
                                 : blitz::TinyVector<int, 3>(columns, rows, samplesPerPixel);
    colorPixels.reference(blitz::Array<unsigned char, 3>(shape, blitz::ColumnMajorArray<3>()));
    Empty(pixels);
    std::vector<unsigned char> bytes;
    dataSet.Get(bytes, PixelDataGroup, PixelDataElement);
    // For 4 columns, 2 rows and 3 samples, 24 bytes are needed; more are accepted.
    unsigned long const needed = count * samplesPerPixel;
    if (bytes.size() < needed)
    {
      Fail(VO_CODE_LOCATION, "Pixel data size not consistent with number of rows/columns!");
    }
    // Color-by-pixel bytes fill (sample, column, row), planar ones (column, row, sample): the
    // storage order of the new array either way.
    if (needed > 0)
    {
      std::memcpy(colorPixels.data(), bytes.data(), needed);
    }
    return;
  }
  // Any other layout, such as 8-bit grayscale or 16-bit RGB, throws. The attributes read above
  // stay in the fields, and both arrays keep what they held.
  Fail(VO_CODE_LOCATION, "Cannot read pixel data from data set. Unsupported format!");
}

}  // namespace VoDicom
