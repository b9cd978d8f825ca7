// The kinds of image a diffusion reconstruction can produce; stored and passed on as their
// numbers, which the image series writer translates into the scanner's private codes.
#pragma once

namespace VoRecon
{

// Only the numbers are fixed; a value outside 6001 to 6010 is not an error where the type is
// translated, it takes the translation's default.
enum class DiffusionImageType : int
{
  T2Weighted = 6001,
  DiffusionWeighted = 6002,
  ApparentDiffusionCoefficient = 6003,
  ExponentialApparentDiffusionCoefficient = 6004,
  FractionalAnisotropy = 6005,
  VolumeRatioAnisotropy = 6006,
  RelativeAnisotropy = 6007,
  TensorTrace = 6008,
  TensorEigenvalue = 6009,
  TensorEigenvector = 6010
};

}  // namespace VoRecon
