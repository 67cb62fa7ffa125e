// An independent reference for flight results: the direct geodesic problem on the WGS-84
// ellipsoid by Vincenty's iteration, written here from the published method (not the
// firmware's own series), and the distance between two nearby points.
#pragma once

#include <cmath>

namespace testsupport {

// The direct geodesic problem on the WGS-84 ellipsoid by Vincenty's iteration: the point
// `metres` from (lat1, lon1) (degrees) on the initial azimuth az1 (degrees), and the forward
// azimuth there.
inline void VincentyDirect(double lat1, double lon1, double az1, double metres, double* lat2, double* lon2,
                           double* az2) {
  const double a = 6378137.0, f = 1 / 298.257223563, b = a * (1 - f);
  const double rad = M_PI / 180.0;
  const double alpha1 = az1 * rad;
  const double sinA1 = std::sin(alpha1), cosA1 = std::cos(alpha1);
  const double tanU1 = (1 - f) * std::tan(lat1 * rad);
  const double cosU1 = 1 / std::sqrt(1 + tanU1 * tanU1), sinU1 = tanU1 * cosU1;
  const double sigma1 = std::atan2(tanU1, cosA1);
  const double sinAlpha = cosU1 * sinA1, cos2Alpha = 1 - sinAlpha * sinAlpha;
  const double u2 = cos2Alpha * (a * a - b * b) / (b * b);
  const double A = 1 + u2 / 16384 * (4096 + u2 * (-768 + u2 * (320 - 175 * u2)));
  const double B = u2 / 1024 * (256 + u2 * (-128 + u2 * (74 - 47 * u2)));
  double sigma = metres / (b * A), previous = 0, cos2Sm = 0, sinS = 0, cosS = 0;
  do {
    cos2Sm = std::cos(2 * sigma1 + sigma);
    sinS = std::sin(sigma);
    cosS = std::cos(sigma);
    const double dSigma =
        B * sinS *
        (cos2Sm + B / 4 * (cosS * (-1 + 2 * cos2Sm * cos2Sm) - B / 6 * cos2Sm * (-3 + 4 * sinS * sinS) * (-3 + 4 * cos2Sm * cos2Sm)));
    previous = sigma;
    sigma = metres / (b * A) + dSigma;
  } while (std::fabs(sigma - previous) > 1e-13);
  cos2Sm = std::cos(2 * sigma1 + sigma);
  sinS = std::sin(sigma);
  cosS = std::cos(sigma);
  const double x = sinU1 * sinS - cosU1 * cosS * cosA1;
  *lat2 = std::atan2(sinU1 * cosS + cosU1 * sinS * cosA1, (1 - f) * std::sqrt(sinAlpha * sinAlpha + x * x)) / rad;
  const double lambda = std::atan2(sinS * sinA1, cosU1 * cosS - sinU1 * sinS * cosA1);
  const double C = f / 16 * cos2Alpha * (4 + f * (4 - 3 * cos2Alpha));
  const double L = lambda - (1 - C) * f * sinAlpha * (sigma + C * sinS * (cos2Sm + C * cosS * (-1 + 2 * cos2Sm * cos2Sm)));
  *lon2 = lon1 + L / rad;
  if (*lon2 > 180) *lon2 -= 360;
  if (*lon2 < -180) *lon2 += 360;
  double az = std::atan2(sinAlpha, -x) / rad;
  if (az < 0) az += 360;
  *az2 = az;
}

// Nautical miles between two nearby points (degrees), on the local tangent plane.
inline double NmApart(double lat1, double lon1, double lat2, double lon2) {
  const double dn = (lat2 - lat1) * 60.0;
  const double de = (lon2 - lon1) * 60.0 * std::cos((lat1 + lat2) / 2 * M_PI / 180.0);
  return std::hypot(dn, de);
}

// The inverse geodesic problem on the WGS-84 ellipsoid by Vincenty's iteration: distance in
// nautical miles and the initial azimuth in degrees from point 1 to point 2.
inline void VincentyInverse(double lat1, double lon1, double lat2, double lon2, double* nm, double* az1) {
  const double a = 6378137.0, f = 1 / 298.257223563, b = a * (1 - f), rad = M_PI / 180.0;
  const double L = (lon2 - lon1) * rad;
  const double U1 = std::atan((1 - f) * std::tan(lat1 * rad)), U2 = std::atan((1 - f) * std::tan(lat2 * rad));
  const double sinU1 = std::sin(U1), cosU1 = std::cos(U1), sinU2 = std::sin(U2), cosU2 = std::cos(U2);
  double lambda = L, previous = 0, sinS = 0, cosS = 0, sigma = 0, cos2A = 0, cos2Sm = 0;
  for (int i = 0; i < 200; ++i) {
    const double sinL = std::sin(lambda), cosL = std::cos(lambda);
    sinS = std::hypot(cosU2 * sinL, cosU1 * sinU2 - sinU1 * cosU2 * cosL);
    if (sinS == 0) {
      *nm = 0;
      *az1 = 0;
      return;
    }
    cosS = sinU1 * sinU2 + cosU1 * cosU2 * cosL;
    sigma = std::atan2(sinS, cosS);
    const double sinA = cosU1 * cosU2 * sinL / sinS;
    cos2A = 1 - sinA * sinA;
    cos2Sm = cos2A != 0 ? cosS - 2 * sinU1 * sinU2 / cos2A : 0;
    const double C = f / 16 * cos2A * (4 + f * (4 - 3 * cos2A));
    previous = lambda;
    lambda = L + (1 - C) * f * sinA * (sigma + C * sinS * (cos2Sm + C * cosS * (-1 + 2 * cos2Sm * cos2Sm)));
    if (std::fabs(lambda - previous) < 1e-12) break;
  }
  const double u2 = cos2A * (a * a - b * b) / (b * b);
  const double A = 1 + u2 / 16384 * (4096 + u2 * (-768 + u2 * (320 - 175 * u2)));
  const double B = u2 / 1024 * (256 + u2 * (-128 + u2 * (74 - 47 * u2)));
  const double dSigma =
      B * sinS * (cos2Sm + B / 4 * (cosS * (-1 + 2 * cos2Sm * cos2Sm) - B / 6 * cos2Sm * (-3 + 4 * sinS * sinS) * (-3 + 4 * cos2Sm * cos2Sm)));
  *nm = b * A * (sigma - dSigma) / 1852.0;
  double az = std::atan2(cosU2 * std::sin(lambda), cosU1 * sinU2 - sinU1 * cosU2 * std::cos(lambda)) / rad;
  *az1 = az < 0 ? az + 360 : az;
}

// Course (degrees true, 0..360) from one nearby point to another, on the local tangent plane.
inline double CourseDeg(double lat1, double lon1, double lat2, double lon2) {
  const double dn = lat2 - lat1, de = (lon2 - lon1) * std::cos((lat1 + lat2) / 2 * M_PI / 180.0);
  const double c = std::atan2(de, dn) * 180.0 / M_PI;
  return c < 0 ? c + 360 : c;
}

// A point in degrees, and what the flight tests ask of one or two of them: the point `nm` away on
// an initial course, the initial course from one to the other, and the distance between them.
struct GeoPoint {
  double lat, lon;
};
inline GeoPoint PointAlong(GeoPoint p, double course, double nm) {
  GeoPoint out{};
  double az = 0;
  VincentyDirect(p.lat, p.lon, course, nm * 1852.0, &out.lat, &out.lon, &az);
  return out;
}
inline double CourseTo(GeoPoint a, GeoPoint b) {
  double nm = 0, az = 0;
  VincentyInverse(a.lat, a.lon, b.lat, b.lon, &nm, &az);
  return az;
}
inline double NmApart(GeoPoint a, GeoPoint b) {
  double nm = 0, az = 0;
  VincentyInverse(a.lat, a.lon, b.lat, b.lon, &nm, &az);
  return nm;
}

}  // namespace testsupport
