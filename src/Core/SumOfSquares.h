// The weighted root-sum-of-squares combiner: each pixel of the combined image is the square
// root of the sum over the added channels of the channel's factor times its squared magnitude.
#pragma once

#include "Core/ChannelCombiner.h"

namespace VoRecon
{

// Calling order for one image: Reset, Accumulate once per channel, GetCombinedImage. The
// first Accumulate fixes the image extents for the combiner's life; after it no operation
// allocates. The combined image is the combiner's own storage: a caller that keeps it across
// Reset takes a deep copy.
class SumOfSquares : public ChannelCombiner
{
public:
  explicit SumOfSquares(blitz::Array<float, 1> const& weights);
  ~SumOfSquares() override;

  // Adds factor * conj(c) * c pixel by pixel, pairing positions from each array's first
  // index whatever the image's bases and storage order. Throws the recon exception "Channel
  // size mismatch" for extents other than the first image's, and "Channel number out of
  // range" for a channel without a weight; neither changes the accumulated image.
  void Accumulate(blitz::Array<std::complex<float>, 2> const& image, int channel) override;

  // Takes the principal square root of every pixel, once between two Resets, and returns the
  // accumulation image itself (column-major, bases 0).
  blitz::Array<std::complex<float>, 2>& GetCombinedImage() override;

  // Zeroes the image in place, keeping its extents.
  void Reset() override;

private:
  blitz::Array<std::complex<float>, 2> myImage;
  bool mySized;  // the first Accumulate has given the image its extents
  bool myFinal;  // the square root has been taken since the last Reset
};

}  // namespace VoRecon
