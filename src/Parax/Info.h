// The Parax values of a scan, collected from its processing control in one record for the
// working-resolution and unfolding operations, which never read named parameters themselves.
#pragma once

#include <cstdint>

#include <blitz/array.h>

namespace VoRecon
{
namespace Parax
{

// Built per use by Utils::BuildInfo and passed by constant reference; nothing keeps it.
struct Info
{
  float phaseAcceleration = 0.0f;      // "PhaseParaxAcceleration"
  float sliceAcceleration = 0.0f;      // "SliceParaxAcceleration"
  float noPhaseWrapFactor = 0.0f;      // "ParaxNoPhaseWrapFactor"
  float tuningFactor = 0.0f;           // "ParaxTuningFactor"
  float snrMin = 0.0f;                 // "ParaxSnrMin"
  float snrMax = 0.0f;                 // "ParaxSnrMax"
  float phasePixelScaling = 0.0f;      // "PhasePixelScaling"
  float frequencyPixelScaling = 0.0f;  // "FrequencyPixelScaling"
  float scanCenter = 0.0f;             // "ScanCenter", millimetres
  float maxChannelWeight = 0.0f;       // the largest of "NormalizedChannelWeights"
  float meanScalingFactor = 0.0f;      // "ParaxMeanScalingFactor"
  std::int32_t edgeOffset = 0;         // "ParaxEdgeOffset"
  std::int32_t slices = 0;             // "ParaxSlices"
  bool standardMode = false;           // "StandardModeParax"
  blitz::TinyVector<float, 3> sliceOffset{0.0f, 0.0f, 0.0f};  // "ParaxSliceOffset", (x, y, z)
  float snrScalar = 0.0f;                                     // "ParaxSnrScalar"
};

}  // namespace Parax
}  // namespace VoRecon
