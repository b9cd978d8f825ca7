#pragma once

#include "Math/TransformerPolicy.h"

#include <memory>

// A reusable one-dimensional FFT of fixed length, direction and planning scheme, made once
// and executed line by line. Lines of any length and stride are centred into the
// transform length (zero padding or cropping) and the result centred into the output
// line; weights of type W (the real type of T, or T) can scale the input on the way in.
// No operation normalises. One thread at a time per transformer.

namespace VoMath
{

template <TransformDirection Direction, typename T, TransformScheme Scheme, typename W>
class Transformer
{
public:
  using Policy = TransformerPolicy<Direction, T, Scheme>;

  explicit Transformer(int n);
  ~Transformer();

  Transformer(Transformer const&) = delete;
  Transformer& operator=(Transformer const&) = delete;

  T* Buffer() const { return myPolicy->Buffer(); }
  int Length() const { return myPolicy->Length(); }
  void Zero() const { myPolicy->Zero(); }
  void Execute() const { myPolicy->Execute(); }
  void Execute(T* data) const { myPolicy->Execute(data); }

  // Centred resize of the input into the transform length, transform, centred resize into
  // the output line. in may equal out: the input is read completely first.
  void Execute(T* out, int outLength, long outStride, T const* in, int inLength,
               long inStride) const;

  // As above, with input element j multiplied by weights[j * weightStride] (j indexes the
  // input line, also when the input is cropped).
  void Execute(T* out, int outLength, long outStride, T const* in, int inLength, long inStride,
               W const* weights, long weightStride) const;

  // As the plain Execute, with a forward centre shift folded into the copy in and an
  // inverse centre shift into the copy out.
  void ShiftAndExecute(T* out, int outLength, long outStride, T const* in, int inLength,
                       long inStride) const;

private:
  void CopyOut(T* out, int outLength, long outStride) const;

  std::unique_ptr<Policy> myPolicy;
};

}  // namespace VoMath
