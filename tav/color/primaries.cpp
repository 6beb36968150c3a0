#include "tav/color/primaries.h"

#include <memory>

namespace {

struct Vec3 {
  double v[3];
};

Vec3 cross(const Vec3& a, const Vec3& b) {
  return {{a.v[1] * b.v[2] - a.v[2] * b.v[1], a.v[2] * b.v[0] - a.v[0] * b.v[2], a.v[0] * b.v[1] - a.v[1] * b.v[0]}};
}

Vec3 chromaticity(double x, double y) { return {{x, y, 1.0 - x - y}}; }

}  // namespace

TavMatrix<double> TavPrimaries::xyz_to_rgb_matrix(const TavWhitePoint& white) const {
  const Vec3 r = chromaticity(xr, yr), g = chromaticity(xg, yg), b = chromaticity(xb, yb);
  // Row i is orthogonal to the other two primaries, scaled so that the white gives 1.
  const Vec3 rows[3] = {cross(g, b), cross(b, r), cross(r, g)};
  TavMatrix<double> m(3, 3, false);
  for (int i = 0; i < 3; ++i) {
    const Vec3& c = rows[i];
    const double at_white = c.v[0] * white.x + c.v[1] * white.y + c.v[2] * white.z;
    for (int j = 0; j < 3; ++j) m.set(i, j, c.v[j] / at_white);
  }
  return m;
}

TavMatrix<double> tav_srgb_to_xyz_matrix() {
  const std::unique_ptr<TavMatrix<double>> inv = tav_bt709_primaries.xyz_to_rgb_matrix(tav_white_d65).inverse();
  // The BT.709 primaries are independent, so the inverse always exists.
  return inv ? *inv : TavMatrix<double>(3, 3, false);
}
