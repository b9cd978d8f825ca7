/*
 * Clamps every element of a float array of rank 1 or 2 into [low, high] in place, with a pass for
 * high before a pass for low.
 */
#include "Arrays/Clip.h"

namespace MDArray
{

template <typename T, int N>
void Clip(blitz::Array<T, N>& array, T low, T high)
{
  if (array.numElements() == 0)
  {
    return;
  }
  for (auto it = array.begin(); it != array.end(); ++it)
  {
    if (*it > high)
    {
      *it = high;
    }
  }
  for (auto it = array.begin(); it != array.end(); ++it)
  {
    if (*it < low)
    {
      *it = low;
    }
  }
}

template void Clip<float, 1>(blitz::Array<float, 1>&, float, float);
template void Clip<float, 2>(blitz::Array<float, 2>&, float, float);

}  // namespace MDArray
