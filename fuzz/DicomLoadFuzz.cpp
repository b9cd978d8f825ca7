// DICOM loading: a file loaded as an MR image (its five modules read from it), then flushed
// and saved again, as a copy of a loaded image is.
#include <string>
#include <vector>

#include <blitz/array.h>

#include "Dicom/MRImage.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
  boost::filesystem::path const file = VoFuzz::WriteFile("image.dcm", data, size);
  VoFuzz::Refusable(
      [&]
      {
        VoDicom::MR::Image image(file);
        VoDicom::MR::Image copy(image);
        copy.Save(VoFuzz::WorkDirectory() / "out" / "copy.dcm");
      });
  return 0;
}

// Grayscale and colour images made by the DICOM objects.
void VoFuzzSeeds(std::vector<std::string>& seeds)
{
  blitz::Array<short, 2> gray(4, 3);
  gray = blitz::tensor::i * 100 - blitz::tensor::j * 7;
  blitz::Array<unsigned char, 3> colour(3, 4, 2);
  colour = blitz::tensor::i * 60 + blitz::tensor::j + blitz::tensor::k;
  VoDicom::MR::Image grayImage(gray, 1, 2, 3, "PATIENT^NAME", "gray series");
  VoDicom::MR::Image colourImage(colour, 4, 5, 6, "", "colour series");
  boost::filesystem::path const grayFile = VoFuzz::WorkDirectory() / "seed" / "gray.dcm";
  boost::filesystem::path const colourFile = VoFuzz::WorkDirectory() / "seed" / "colour.dcm";
  grayImage.Save(grayFile);
  // An RGB image is no MR image to save: its flushed data set is written as it is, so that
  // colour pixels still reach the reader.
  colourImage.Flush();
  colourImage.DataSet().Save(colourFile);
  seeds.push_back(VoFuzz::ReadFile(grayFile));
  seeds.push_back(VoFuzz::ReadFile(colourFile));
}
