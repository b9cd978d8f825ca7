// The one place that says which vector widths this processor runs and which one the EPI kernels
// run at. A kernel is built for several widths in one of two ways:
// - units per width (a unit built with -mavx, one with -mavx512f, beside the baseline code),
//   when the kernel calls functions that exist once per width, such as SLEEF's vector functions
//   or a width's intrinsics; it asks Widest() which unit to call;
// - VO_VECTOR_CLONES (the compiler's target_clones), when the kernel is plain loops that the
//   compiler vectorises by itself: the loader picks the clone of the same width.
// Each element goes through the same IEEE operations at every width, so the width changes the
// time, not the bits.
#pragma once

namespace VoRecon
{
namespace Epi
{
namespace VectorWidth
{

// Floats per vector: SSE2 (part of x86-64), AVX, AVX-512F.
enum class Lanes
{
  Four = 4,
  Eight = 8,
  Sixteen = 16
};

// Sixteen where the processor and the system run AVX-512F, eight where they run AVX, four
// otherwise; found once.
Lanes Widest();

// Whether the processor runs vectors of this width.
inline bool Runs(Lanes lanes)
{
  return static_cast<int>(lanes) <= static_cast<int>(Widest());
}

}  // namespace VectorWidth
}  // namespace Epi
}  // namespace VoRecon

// The clones of a function of plain loops, one per width of Widest().
#define VO_VECTOR_CLONES __attribute__((target_clones("avx512f", "avx", "default")))
