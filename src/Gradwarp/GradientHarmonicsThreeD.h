// Expands single terms of a gradient coil's field model, written in scanner coordinates, into
// polynomials over a three-dimensional sampling grid (wedges of 56 entries).
#pragma once

namespace VoRecon
{

// A plain value of 60 floats: the first to fifth powers of the twelve scalars of the grid's
// affine map x = x0 + xu u + xv v + xw w (and likewise y, z), stored in the order x0, y0, z0,
// xv, yv, zv, xu, yu, zu, xw, yw, zw. Undefined until the first wedge_setup (zero when
// value-initialised). Term members add c times their term into a caller-owned wedge of 56
// floats and never clear it; they only read the object, so calls into different wedges may
// run concurrently.
class GradientHarmonicsThreeD
{
public:
  static constexpr int StoredPowers = 60;

  // The u column, the v column, the w column (each x, y, z), then the offset.
  void wedge_setup(float xu, float yu, float zu, float xv, float yv, float zv, float xw, float yw,
                   float zw, float x0, float y0, float z0);

  // The stored powers, in storage order.
  float const* Powers() const { return myPowers; }

  // Order-one harmonics: x (cosine) or y (sine) times a polynomial in z and x^2 + y^2.
  void Hc11_3d(float* wedge, float c) const;
  void Hc21_3d(float* wedge, float c) const;
  void Hc31_3d(float* wedge, float c) const;
  void Hc41_3d(float* wedge, float c) const;
  void Hc51_3d(float* wedge, float c) const;
  void Hs11_3d(float* wedge, float c) const;
  void Hs21_3d(float* wedge, float c) const;
  void Hs31_3d(float* wedge, float c) const;
  void Hs41_3d(float* wedge, float c) const;
  void Hs51_3d(float* wedge, float c) const;

  // Zonal harmonics.
  void Hc10_3d(float* wedge, float c) const;
  void Hc20_3d(float* wedge, float c) const;
  void Hc30_3d(float* wedge, float c) const;
  void Hc40_3d(float* wedge, float c) const;
  void Hc50_3d(float* wedge, float c) const;

  // The fifth-order polynomial model of the x gradient: x times an even monomial.
  void gw_X(float* wedge, float c) const;
  void gw_XZ2(float* wedge, float c) const;
  void gw_XX2(float* wedge, float c) const;
  void gw_XY2(float* wedge, float c) const;
  void gw_XZ4(float* wedge, float c) const;
  void gw_XZ2X2(float* wedge, float c) const;
  void gw_XY2Z2(float* wedge, float c) const;
  void gw_XX4(float* wedge, float c) const;
  void gw_XY4(float* wedge, float c) const;
  void gw_XX2Y2(float* wedge, float c) const;

  // The same for the y gradient.
  void gw_Y(float* wedge, float c) const;
  void gw_YZ2(float* wedge, float c) const;
  void gw_YX2(float* wedge, float c) const;
  void gw_YY2(float* wedge, float c) const;
  void gw_YZ4(float* wedge, float c) const;
  void gw_YZ2X2(float* wedge, float c) const;
  void gw_YY2Z2(float* wedge, float c) const;
  void gw_YX4(float* wedge, float c) const;
  void gw_YY4(float* wedge, float c) const;
  void gw_YX2Y2(float* wedge, float c) const;

  // The same for the z gradient.
  void gw_Z(float* wedge, float c) const;
  void gw_ZZ2(float* wedge, float c) const;
  void gw_ZX2(float* wedge, float c) const;
  void gw_ZY2(float* wedge, float c) const;
  void gw_ZZ4(float* wedge, float c) const;
  void gw_ZZ2X2(float* wedge, float c) const;
  void gw_ZY2Z2(float* wedge, float c) const;
  void gw_ZX4(float* wedge, float c) const;
  void gw_ZY4(float* wedge, float c) const;
  void gw_ZX2Y2(float* wedge, float c) const;

  // Series of degrees 1 to 5; a coefficient that compares equal to zero is skipped (NaN is
  // not skipped).
  void Hc1(float* wedge, float c1, float c2, float c3, float c4, float c5) const;
  void Hs1(float* wedge, float c1, float c2, float c3, float c4, float c5) const;
  void Hc0(float* wedge, float c1, float c2, float c3, float c4, float c5) const;

  // The whole polynomial models; every member runs, whatever its coefficient.
  void X_poly5th(float* wedge, float c1, float c2, float c3, float c4, float c5, float c6, float c7,
                 float c8, float c9, float c10) const;
  void Y_poly5th(float* wedge, float c1, float c2, float c3, float c4, float c5, float c6, float c7,
                 float c8, float c9, float c10) const;
  void Z_poly5th(float* wedge, float c1, float c2, float c3, float c4, float c5, float c6, float c7,
                 float c8, float c9, float c10) const;

private:
  float myPowers[StoredPowers];
};

}  // namespace VoRecon
