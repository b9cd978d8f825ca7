#include "Epi/VectorWidth.h"

namespace VoRecon
{
namespace Epi
{
namespace VectorWidth
{

Lanes Widest()
{
  // The compiler's checks include the system's support for the wide registers.
  static Lanes const widest = __builtin_cpu_supports("avx512f") ? Lanes::Sixteen
                              : __builtin_cpu_supports("avx")   ? Lanes::Eight
                                                                : Lanes::Four;
  return widest;
}

}  // namespace VectorWidth
}  // namespace Epi
}  // namespace VoRecon
