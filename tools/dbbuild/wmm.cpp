/*
 * Sums the spherical-harmonic series of the main field at one place and date and turns its north
 * and east parts into a declination. The coefficients are first moved to the date, the geodetic
 * latitude becomes a geocentric one, the Legendre functions are built by recurrence, and the
 * summed field is rotated back to the geodetic frame. Nothing is kept between calls, so each call
 * repeats the whole work.
 */
#include "wmm.h"

#include <cmath>
#include <vector>

namespace dbb {

double declinationDeg(const MagModel& model, double year, double latDeg, double lonDeg) {
  const int N = model.degree;
  // An empty model gives 0, which a caller cannot tell from a true declination of zero.
  if (N < 1 || model.coefs.empty()) return 0;
  const double kPi = 3.14159265358979323846;
  const double a2 = 40680925.0, b2 = 40408588.0, re = 6371.2;
  const double a4 = a2 * a2, b4 = b2 * b2, c2 = a2 - b2, c4 = a4 - b4;
  // At a pole east has no direction and st would be 0, a divisor below, so the latitude stops just
  // short of it.
  if (latDeg > 89.999) latDeg = 89.999;
  if (latDeg < -89.999) latDeg = -89.999;
  const double dt = year - model.epoch;
  std::vector<std::vector<double>> g(N + 1, std::vector<double>(N + 1, 0.0)), h = g;
  for (const MagCoef& c : model.coefs) {
    if (c.n > N || c.m > c.n) continue;
    g[c.n][c.m] = c.g + dt * c.gd;
    h[c.n][c.m] = c.h + dt * c.hd;
  }
  // Geodetic to geocentric at altitude 0.
  const double rlat = latDeg * kPi / 180, rlon = lonDeg * kPi / 180;
  const double srlat = std::sin(rlat), crlat = std::cos(rlat);
  const double srlat2 = srlat * srlat, crlat2 = crlat * crlat;
  const double q = std::sqrt(a2 - c2 * srlat2);
  const double q2 = (a2 / b2) * (a2 / b2);
  const double ct = srlat / std::sqrt(q2 * crlat2 + srlat2);  // cosine of the geocentric colatitude
  const double st = std::sqrt(1.0 - ct * ct);
  const double r = std::sqrt((a4 - c4 * srlat2) / (q * q));
  const double d = std::sqrt(a2 * crlat2 + b2 * srlat2);
  const double ca = d / r, sa = c2 * crlat * srlat / (r * d);

  // Schmidt semi-normalised associated Legendre functions and their colatitude derivatives.
  std::vector<std::vector<double>> P(N + 1, std::vector<double>(N + 1, 0.0)), dP = P;
  P[0][0] = 1;
  for (int n = 1; n <= N; ++n) {
    if (n == 1) {
      P[1][1] = st;
      dP[1][1] = ct;
    } else {
      double k = std::sqrt((2.0 * n - 1) / (2.0 * n));
      // The diagonal comes first because the loop below builds row n from rows n - 1 and n - 2.
      // For n = 2 the factor k is sqrt(3 / 4).
      P[n][n] = k * st * P[n - 1][n - 1];
      dP[n][n] = k * (ct * P[n - 1][n - 1] + st * dP[n - 1][n - 1]);
    }
    for (int m = 0; m < n; ++m) {
      double den = std::sqrt(static_cast<double>(n * n - m * m));
      double k2 = (m <= n - 2) ? std::sqrt(static_cast<double>((n - 1) * (n - 1) - m * m)) : 0.0;
      double p2 = (n >= 2 && m <= n - 2) ? P[n - 2][m] : 0.0;
      double dp2 = (n >= 2 && m <= n - 2) ? dP[n - 2][m] : 0.0;
      P[n][m] = ((2.0 * n - 1) * ct * P[n - 1][m] - k2 * p2) / den;
      dP[n][m] = ((2.0 * n - 1) * (ct * dP[n - 1][m] - st * P[n - 1][m]) - k2 * dp2) / den;
    }
  }
  double br = 0, bt = 0, bp = 0;
  const double ar = re / r;
  double arn = ar * ar;
  for (int n = 1; n <= N; ++n) {
    arn *= ar;  // (re / r)^(n + 2)
    for (int m = 0; m <= n; ++m) {
      double cm = std::cos(m * rlon), sm = std::sin(m * rlon);
      double t = g[n][m] * cm + h[n][m] * sm;
      br += arn * (n + 1) * t * P[n][m];
      bt -= arn * t * dP[n][m];
      if (st > 1e-12) bp += arn * m * (g[n][m] * sm - h[n][m] * cm) * P[n][m] / st;
    }
  }
  const double bx = -bt * ca - br * sa;  // north
  const double by = bp;                  // east
  return std::atan2(by, bx) * 180 / kPi;
}

}  // namespace dbb
