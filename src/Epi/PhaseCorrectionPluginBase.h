// What an EPI static phase-correction plugin needs besides its estimator: the switches of the
// linear and the constant term, and the phase-correction map built from two coefficient
// vectors.
#pragma once

#include <complex>
#include <cstdint>
#include <vector>

#include <blitz/array.h>

namespace VoRecon
{
namespace Control
{
class ProcessingControl;
}

namespace Epi
{

// The map has the acquired matrix size (readout samples by views), column-major from 0; its
// element (x, y) is exp(i (linear(y) x' + constant(y))) with x' = x - X/2, each term only
// when its switch is on. Not meant to be used through a base pointer.
class PhaseCorrectionPluginBase
{
public:
  // Both switches on, an empty map.
  PhaseCorrectionPluginBase();
  // Both switches on, a map of the given readout samples by views.
  PhaseCorrectionPluginBase(unsigned int xRes, unsigned int yRes);
  // "ApplyLinearPhaseCorrection", "ApplyConstantPhaseCorrection", then a map of "AcquiredXRes"
  // by "AcquiredYRes"; the lookups' exceptions pass, and negative sizes are refused.
  explicit PhaseCorrectionPluginBase(VoRecon::Control::ProcessingControl const& control);
  ~PhaseCorrectionPluginBase();

  // Recomputes every element of the map from the vectors (linear first) and returns it. A
  // vector that the switches make it read must hold a value for every view of the map (the
  // recon exception otherwise, before anything is changed).
  blitz::Array<std::complex<float>, 2>& ComputePhaseCorrectionMapFromCoefficients(
      blitz::Array<float, 1> const& linearCoefs, blitz::Array<float, 1> const& constantCoefs);

  bool ApplyLinearPhaseCorrection() const { return myApplyLinearPhaseCorrection; }
  bool ApplyConstantPhaseCorrection() const { return myApplyConstantPhaseCorrection; }
  blitz::Array<std::complex<float>, 2> const& PhaseCorrectionMap() const
  {
    return myPhaseCorrectionMap;
  }

protected:
  // The map of the vectors, as ComputePhaseCorrectionMapFromCoefficients gives it; computed
  // again only when a vector that the switches make it read differs, bit for bit, from the one
  // of the last map made here (frames of one slice and channel share their coefficients, and
  // with the best channel's coefficients so do all channels of a slice). A map handed out for
  // writing by ComputePhaseCorrectionMapFromCoefficients is never reused.
  blitz::Array<std::complex<float>, 2> const& MapOfCoefficients(
      blitz::Array<float, 1> const& linearCoefs, blitz::Array<float, 1> const& constantCoefs);

  bool myApplyLinearPhaseCorrection;
  bool myApplyConstantPhaseCorrection;
  blitz::Array<std::complex<float>, 2> myPhaseCorrectionMap;

private:
  void SizeWork();
  void ComputeMap(blitz::Array<float, 1> const& linearCoefs,
                  blitz::Array<float, 1> const& constantCoefs);
  bool MadeOf(blitz::Array<float, 1> const& linearCoefs,
              blitz::Array<float, 1> const& constantCoefs) const;
  void FillLinearMap(blitz::Array<float, 1> const& linearCoefs,
                     blitz::Array<float, 1> const& constantCoefs);

  // Per view, sized with the map: the coefficients and the rotation of the map computation,
  // so that a computation allocates nothing.
  std::vector<float> myLinear;
  std::vector<float> myConstant;
  std::vector<double> myRotationReal;
  std::vector<double> myRotationImag;
  std::vector<double> myStepReal;
  std::vector<double> myStepImag;
  // The bits of the vectors the map was last made of by MapOfCoefficients, while it is so.
  bool myMapIsKept = false;
  std::vector<std::uint32_t> myKeptLinear;
  std::vector<std::uint32_t> myKeptConstant;
};

}  // namespace Epi
}  // namespace VoRecon
