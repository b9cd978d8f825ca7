// Expands single terms of the legacy (two-dimensional) gradient error model over a slice
// plane into polynomials of the plane's two coordinates (wedges of 21 entries).
#pragma once

namespace VoRecon
{

// A plain value of 45 floats: the first to fifth powers of the nine scalars of the plane
// X = O.x + a.x p + b.x q (and likewise Y, Z), stored in the order O.x, O.y, O.z, b.x, b.y,
// b.z, a.x, a.y, a.z. Term members add c times their polynomial of x, y and z into a
// caller-owned wedge of 21 floats and never clear it. The y- and z-gradient terms come from
// these x-centred and zonal members after a WedgeSetup with the coordinates exchanged.
class GradientHarmonicsTwoD
{
public:
  static constexpr int StoredPowers = 45;

  // a (the step per unit of p), b (per unit of q), then the origin O.
  void WedgeSetup(float ax, float ay, float az, float bx, float by, float bz, float ox, float oy,
                  float oz);

  // The stored powers, in storage order.
  float const* Powers() const { return myPowers; }

  // Order-one (cosine) harmonics.
  void Hc11(float* wedge, float c) const;
  void Hc21(float* wedge, float c) const;
  void Hc31(float* wedge, float c) const;
  void Hc41(float* wedge, float c) const;
  void Hc51(float* wedge, float c) const;
  // Zonal harmonics.
  void Hc10(float* wedge, float c) const;
  void Hc20(float* wedge, float c) const;
  void Hc30(float* wedge, float c) const;
  void Hc40(float* wedge, float c) const;
  void Hc50(float* wedge, float c) const;
  // Monomials of the fifth-order polynomial model.
  void gw_X(float* wedge, float c) const;
  void gw_X3(float* wedge, float c) const;
  void gw_XY2(float* wedge, float c) const;
  void gw_XZ2(float* wedge, float c) const;
  void gw_X5(float* wedge, float c) const;
  void gw_XY4(float* wedge, float c) const;
  void gw_XZ4(float* wedge, float c) const;
  void gw_X3Y2(float* wedge, float c) const;
  void gw_X3Z2(float* wedge, float c) const;
  void gw_XY2Z2(float* wedge, float c) const;

  // x times (c1 + c2 z^2 + c3 x^2 + c4 y^2 + c5 z^4 + c6 x^2 z^2 + c7 y^2 z^2 + c8 x^4 +
  // c9 y^4 + c10 x^2 y^2); every member runs, whatever its coefficient.
  void poly5th(float* wedge, float c1, float c2, float c3, float c4, float c5, float c6, float c7,
               float c8, float c9, float c10) const;

private:
  float myPowers[StoredPowers];
};

}  // namespace VoRecon
