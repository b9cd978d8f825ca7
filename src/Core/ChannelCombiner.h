// The base of the combiners that join the complex images of one slice's receive channels into
// one image. It owns one normalised weight per channel and answers each channel's factor.
#pragma once

#include "Common/SliceCorners.h"

#include <blitz/array.h>
#include <boost/noncopyable.hpp>

#include <complex>
#include <cstdint>

namespace VoRecon
{

class ChannelCombiner : private boost::noncopyable
{
public:
  virtual ~ChannelCombiner();

  // Adds one channel's image, given with its zero-based channel number.
  virtual void Accumulate(blitz::Array<std::complex<float>, 2> const& image, int channel) = 0;
  // The combination of the channels added since the last Reset.
  virtual blitz::Array<std::complex<float>, 2>& GetCombinedImage() = 0;
  // Starts the next combination.
  virtual void Reset() = 0;

  // Divides the array in place by the mean of its elements (summed in double precision),
  // unless the array is empty or the mean is exactly 0. Any bases and strides.
  static void NormalizeChannelWeights(blitz::Array<float, 1>& weights);

  // Divides channel k of the data (the plane k of the third dimension) in place by weight k;
  // a weight of magnitude at most the smallest normal float leaves its channel unchanged.
  // Channels and weights are paired by position from each array's first index. Throws the
  // recon exception "Channel size mismatch. Channel Weights=%d, Channel Data=%d." when the
  // counts differ, before anything is changed.
  static void NormalizeChannelData(blitz::Array<std::complex<float>, 3>& data,
                                   blitz::Array<float, 1> const& weights);

  // The number of stored weights: at least 1.
  int ChannelWeightCount() const;

  // One over the square of the channel's normalised weight; 1 when that square is at most
  // the smallest normal float (a zero weight counts like a weight of 1). Throws the recon
  // exception "Channel number out of range" for a channel outside 0 .. count - 1.
  float ChannelWeightInverseSquare(int channel) const;

protected:
  // The weights, one per receive channel, in any bases and strides; the combiner keeps a
  // normalised copy.
  explicit ChannelCombiner(blitz::Array<float, 1> const& weights);

  // Replaces the stored weights by a normalised copy of the given ones, stored from index 0;
  // an empty array gives the single weight 1.
  void ResetChannelWeights(blitz::Array<float, 1> const& weights);

private:
  // Where the combined image lies: held with the combiner from construction on; the
  // combination itself does not use them.
  std::int32_t mySliceIndex;
  SliceCorners mySliceCorners;
  blitz::Array<float, 1> myWeights;
};

}  // namespace VoRecon
