// The image pixel module: the pixels of one image, 16-bit signed grayscale or 24-bit RGB, and
// the attributes that describe their layout.
#pragma once

#include <string>

#include <blitz/array.h>

#include "Dicom/Module.h"

namespace VoDicom
{

// Holds one image at a time: giving it an image of one format empties the array of the other.
// The arrays it is given are shared, not copied (Blitz++ reference semantics); only copies of
// the module copy them. Grayscale arrays are (column, row); RGB arrays are 3 x columns x rows
// or columns x rows x 3, an array with extent(0) 3 always counting as the first. Whatever
// the layout and storage order, the pixel data are written row by row, first index fastest,
// RGB samples color-by-pixel.
class ImagePixelModule : public Module
{
public:
  struct Grayscale
  {
    static std::string const PhotometricInterpretation;  // "MONOCHROME2"
    static bool IsValid(unsigned short samplesPerPixel, unsigned short bitsAllocated,
                        unsigned short bitsStored, unsigned short highBit);
    // The extents as 16-bit numbers; Boost's overflow errors beyond 0..65535.
    static unsigned short Cols(blitz::Array<short, 2> const& image);
    static unsigned short Rows(blitz::Array<short, 2> const& image);
  };

  struct RGBDefs
  {
    static std::string const PhotometricInterpretation;  // "RGB"
    static bool IsValid(unsigned short samplesPerPixel, unsigned short bitsAllocated,
                        unsigned short bitsStored, unsigned short highBit);
    // A 3xCxR or CxRx3 array.
    static bool Validate(blitz::Array<unsigned char, 3> const& image);
    // 0 for 3xCxR, 1 for CxRx3: the planar configuration of the layout held column-major.
    static unsigned short Configuration(blitz::Array<unsigned char, 3> const& image);
    static unsigned short Cols(blitz::Array<unsigned char, 3> const& image);
    static unsigned short Rows(blitz::Array<unsigned char, 3> const& image);
  };

  // Both arrays empty, empty photometric interpretation, numbers 0.
  ImagePixelModule();
  explicit ImagePixelModule(blitz::Array<short, 2> const& image);
  // Throws VoSystem::DefaultException "Invalid RGB Image! Must be 3xCxR or CxRx3." for any
  // other shape.
  explicit ImagePixelModule(blitz::Array<unsigned char, 3> const& image);
  // Deep copies of the arrays; the copy is dirty.
  ImagePixelModule(ImagePixelModule const& other);
  // Deep copies of the arrays; the dirty flag of the target stays.
  ImagePixelModule& operator=(ImagePixelModule const& other);

  bool IsGrayscaleImage() const;
  bool IsRGBImage() const;
  // The held image; throws VoSystem::DefaultException when the module holds none of the kind.
  blitz::Array<short, 2> const& PixelData() const;
  blitz::Array<unsigned char, 3> const& ColorPixelData() const;
  // Holds the image (shared) with the attributes of its format and its smallest and largest
  // values, then the module is dirty. The RGB setter does not check the layout.
  void PixelData(blitz::Array<short, 2> const& image);
  void PixelData(blitz::Array<unsigned char, 3> const& image);

  boost::shared_ptr<Module> Clone() const override;
  // The attributes and the pixel stream (always color-by-pixel); Planar Configuration only
  // for more than one sample per pixel, and taken out of the data set otherwise.
  void Write(DataSet const& dataSet) const override;
  // Takes the attributes and the pixels of a 16-bit grayscale or 24-bit RGB data set into
  // arrays of its own; the smallest and largest values are the data set's. Throws
  // VoSystem::DefaultException for any other format and for pixel data shorter than the
  // rows and columns need.
  void Read(DataSet const& dataSet) override;

  blitz::Array<short, 2> pixels;
  blitz::Array<unsigned char, 3> colorPixels;
  VO_DICOM_FIELD(std::string, photometricInterpretation, PhotometricInterpretation)
  VO_DICOM_FIELD(unsigned short, samplesPerPixel, SamplesPerPixel)
  VO_DICOM_FIELD(unsigned short, rows, Rows)
  VO_DICOM_FIELD(unsigned short, columns, Columns)
  VO_DICOM_FIELD(unsigned short, bitsAllocated, BitsAllocated)
  VO_DICOM_FIELD(unsigned short, bitsStored, BitsStored)
  VO_DICOM_FIELD(unsigned short, highBit, HighBit)
  VO_DICOM_FIELD(unsigned short, pixelRepresentation, PixelRepresentation)
  VO_DICOM_FIELD(unsigned short, planarConfiguration, PlanarConfiguration)
  VO_DICOM_FIELD(short, smallestPixelValue, SmallestPixelValue)
  VO_DICOM_FIELD(short, largestPixelValue, LargestPixelValue)

private:
  void WriteGrayscale(DataSet const& dataSet) const;
  void WriteRGB(DataSet const& dataSet) const;
};

}  // namespace VoDicom
