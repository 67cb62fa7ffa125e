// The approach parameters of a plan's list: the approach's type and level, the alarm limits and the
// vertical path (glide path planes and points) worked out from the database when an approach is
// loaded. Expected geometry is computed here with the closed-form WGS-84 conversion and a local
// east/north/up frame, not with the navigator's own routines.
#include <cmath>
#include <cstring>

#include "database/geometry.h"
#include "database/proc_legs.h"
#include "flightplan/fp_proc_legs.h"
#include "fp_page_fixture.h"

namespace fptest {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180.0;
constexpr double kFoot = 0.3048;
constexpr int kZurichElevationFt = 1416;  // the sample's Zurich field elevation

// ---------------------------------------------------------------- independent geometry
struct V3 {
  double x, y, z;
};
V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 operator*(double k, V3 a) { return {k * a.x, k * a.y, k * a.z}; }
double dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
double norm(V3 a) { return std::sqrt(dot(a, a)); }
V3 cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
V3 v3(const db::EcefVec& e) { return {e.x, e.y, e.z}; }
double deg(db::Semicircles s) { return s * 180.0 / 2147483648.0; }

// Earth-centred position of a point (degrees, metres above the WGS-84 ellipsoid).
V3 ecef(double latDeg, double lonDeg, double h) {
  const double a = 6378137.0, f = 1.0 / 298.257223563, e2 = f * (2.0 - f);
  const double p = latDeg * kDeg, l = lonDeg * kDeg;
  const double n = a / std::sqrt(1.0 - e2 * std::sin(p) * std::sin(p));
  return {(n + h) * std::cos(p) * std::cos(l), (n + h) * std::cos(p) * std::sin(l), (n * (1.0 - e2) + h) * std::sin(p)};
}
V3 ecef(db::Semicircles lat, db::Semicircles lon, double h) { return ecef(deg(lat), deg(lon), h); }

// The local frame at a point.
struct Enu {
  V3 e, n, u;
};
Enu enu(double latDeg, double lonDeg) {
  const double p = latDeg * kDeg, l = lonDeg * kDeg;
  return {{-std::sin(l), std::cos(l), 0},
          {-std::sin(p) * std::cos(l), -std::sin(p) * std::sin(l), std::cos(p)},
          {std::cos(p) * std::cos(l), std::cos(p) * std::sin(l), std::sin(p)}};
}
// The horizontal direction of a course (radians from true north) and its course back from a vector.
V3 along(const Enu& f, double course) { return std::sin(course) * f.e + std::cos(course) * f.n; }
double courseOf(const Enu& f, V3 v) {
  const double c = std::atan2(dot(v, f.e), dot(v, f.n));
  return c < 0 ? c + 2 * kPi : c;
}
// Signed distance of a point from a plane, metres.
double side(const db::GeoPlane& p, V3 v) {
  return (p.nx * v.x + p.ny * v.y + p.nz * v.z + p.d) / std::sqrt(p.nx * p.nx + p.ny * p.ny + p.nz * p.nz);
}
// Tenths of a degree between two courses, folded into -1800 .. 1800.
double tenthsApart(double tenths, double course) {
  double d = std::fmod(tenths - course / kDeg * 10.0, 3600.0);
  if (d > 1800) d -= 3600;
  if (d < -1800) d += 3600;
  return d;
}

// What a vertical path must satisfy at a threshold P (height h) with final course c, crossing
// height tch, path angle and reference point A at distance distA from P.
void expectPath(const fp::ApprBlock& a, db::Semicircles thrLat, db::Semicircles thrLon, double h, double course,
                double courseTolTenths, double tch, double angle, double distA, double distTol) {
  const Enu f = enu(deg(thrLat), deg(thrLon));
  const V3 p = ecef(thrLat, thrLon, h), d = along(f, course), right = along(f, course + kPi / 2);
  const double toB = tch / std::tan(angle);
  EXPECT_EQ(a.vertValid, 1u);
  EXPECT_NEAR(a.glideAngle, angle, 1e-12);
  EXPECT_NEAR(a.pathAngle, angle, 1e-12);
  EXPECT_NEAR(a.tch, tch, 1e-9);
  EXPECT_LE(std::abs(tenthsApart(a.finalCourse, course)), courseTolTenths) << a.finalCourse;
  EXPECT_EQ(a.thrLat, thrLat);
  EXPECT_EQ(a.thrLon, thrLon);
  // The glide path intercept point: on the course, in the threshold's level, tch / tan(angle) on.
  EXPECT_LT(norm(v3(a.gpip) - (p + toB * d)), 0.5);
  // The reference point: on the course beyond the threshold; its position lies under it.
  EXPECT_NEAR(norm(v3(a.refPoint) - p), distA, distTol);
  EXPECT_NEAR(dot(v3(a.refPoint) - p, f.u), 0.0, 0.01);
  const V3 under = v3(a.refPoint) - ecef(a.refLat, a.refLon, 0.0);
  EXPECT_LT(norm(cross(under, enu(deg(a.refLat), deg(a.refLon)).u)), 0.5);
  // The planes: level through P; the course's vertical plane through P, B and A, positive to the
  // right; the planes at B and A across the course, the threshold on their positive side.
  EXPECT_NEAR(side(a.levelPlane, p), 0.0, 0.01);
  EXPECT_NEAR(side(a.levelPlane, p + 100.0 * f.u), 100.0, 0.01);
  EXPECT_NEAR(side(a.levelPlane, ecef(thrLat, thrLon, 0.0)), -h, 0.01);
  for (V3 on : {p, v3(a.gpip), v3(a.refPoint)}) EXPECT_NEAR(side(a.coursePlane, on), 0.0, 0.01);
  EXPECT_NEAR(side(a.coursePlane, p + 100.0 * right), 100.0, 0.5);
  EXPECT_NEAR(side(a.coursePlane, p + 100.0 * f.u), 0.0, 0.01);
  EXPECT_NEAR(side(a.gpipPlane, p), toB, 0.5);
  EXPECT_NEAR(side(a.gpipPlane, p + (toB + 100.0) * d), -100.0, 0.5);
  EXPECT_NEAR(side(a.refPlane, p), distA, distTol);
  EXPECT_NEAR(side(a.refPlane, v3(a.refPoint)), 0.0, 0.01);
}

class FpApprTest : public FpPageFixture {
 protected:
  // A plan from Geneva to Zurich with an approach of Zurich loaded into the Active plan.
  const fp::NavPlan& fly(const char* approach) {
    const db::WptRec lsgg = wpt("LSGG", db::WPT_AIRPORT);
    EXPECT_EQ(plan(lsgg, {}, &lszh), fp::FP_EXPAND_OK);
    EXPECT_EQ(fp::FpLoadApprLegs(nullptr, proc(db::PROC_APPROACH, "LSZH", approach, "", "Vectors")), 1) << approach;
    EXPECT_NE(fp::InsertApproach(fp::FP_ACT), fp::kNoLeg) << approach;
    return act->nav();
  }
  void SetUp() override {
    FpPageFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    lszh = wpt("LSZH", db::WPT_AIRPORT);
  }
  db::WptRec lszh;
};

// ---------------------------------------------------------------- approach type and level
TEST_F(FpApprTest, EachApproachGetsItsTypeAndLevel) {
  struct Case {
    const char* name;
    uint32_t type, level, vertValid;
  };
  const Case cases[] = {
      {"ILS 14", 2, 0, 0},        // not flown on GPS: no level, no vertical path
      {"VOR DME 34", 5, 0, 0},
      {"RNAV(GPS) 28", 1, 2, 1},  // a path angle at the missed approach point
      {"RNAV(GPS) 14", 1, 3, 1},  // a data block
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fp::NavPlan& p = fly(c.name);
    const fp::ApprBlock a = p.appr();
    EXPECT_EQ(p.apprType(), c.type);
    EXPECT_EQ(a.level, c.level);
    EXPECT_EQ(a.vertValid, c.vertValid);
    EXPECT_EQ(a.disableWaas, 0u);
    // The approach's identification, as the header keeps it.
    const fp::UiLeg& h = act->rec->leg[fp::UI_APPROACH];
    EXPECT_EQ(std::memcmp(a.ident, h.b + fp::kHdrName, 4), 0);
    EXPECT_EQ(a.procByte, h.b[fp::kHdrName + 3]);
    if (c.level == 0) {
      EXPECT_EQ(a.hal, 0u);
      EXPECT_EQ(a.thrLat, 0);
      EXPECT_EQ(a.gpip.x, 0.0);
      EXPECT_EQ(a.dataBlockPresent, 0u);
    }
  }
}

// ---------------------------------------------------------------- level 2: the database's path
TEST_F(FpApprTest, APathAngleAtTheMissedApproachPointGivesTheVerticalPathAtTheThreshold) {
  const fp::NavPlan& p = fly("RNAV(GPS) 28");
  const fp::ApprBlock a = p.appr();
  ASSERT_EQ(a.level, 2u);
  EXPECT_EQ(a.hal, 556u);
  EXPECT_EQ(a.val, 50u);
  EXPECT_NEAR(a.minLateralWidth, 106.68, 1e-9);
  EXPECT_EQ(a.fafAltitude, 4600);
  EXPECT_EQ(a.dataBlockPresent, 0u);

  int32_t thrLat = 0, thrLon = 0;
  uint16_t bearing = 0;
  ASSERT_TRUE(db::GetRunwayLatLon(lszh.key, "RW28", &thrLat, &thrLon, &bearing));
  const double h = (kZurichElevationFt + db::GetLfacGeoidDiff(lszh.key)) * kFoot;
  // The final course: the way from the final approach fix (ZH502) to the threshold.
  const db::WptRec faf = p.leg[p.fawpLeg()].to();
  ASSERT_EQ(std::strncmp(faf.ident, "ZH502", 5), 0);
  const Enu f = enu(deg(thrLat), deg(thrLon));
  const double course = std::fmod(courseOf(f, ecef(faf.lat, faf.lon, h) - ecef(thrLat, thrLon, h)) + kPi, 2 * kPi);
  expectPath(a, thrLat, thrLon, h, course, 1.0, 50 * kFoot, 3.0 * kDeg, 3048.0, 1.0);
}

TEST_F(FpApprTest, WithoutAPathAngleOrARunwayThresholdThereIsNoVerticalPath) {
  fly("RNAV(GPS) 28");
  NavPlan& p = act->nav();
  const fp::ApprBlock loaded = p.appr();
  ASSERT_EQ(loaded.vertValid, 1u);

  // A runway the airport does not have: its threshold is missing (the airport's own position is
  // no place for a glide path).
  fp::ApprBlock b;
  std::memcpy(b.ident, loaded.ident, 4);
  b.ident[1] = 5;
  EXPECT_FALSE(fp::FpApprPathFromDatabase(&p, lszh.key, &b));
  EXPECT_EQ(b.vertValid, 0u);
  EXPECT_EQ(b.thrLat, 0);
  EXPECT_EQ(b.hal, 0u);

  // The missed approach point without its path angle: level 2 still, no vertical path.
  fp::NavLeg& map = p.leg[p.mawpLeg()];
  map.setSrcFlags(map.srcFlags() & ~fp::PLF_VALUE14);
  fp::CalcApprParams(act);
  const fp::ApprBlock a = p.appr();
  EXPECT_EQ(a.level, 2u);
  EXPECT_EQ(a.vertValid, 0u);
  EXPECT_EQ(a.tch, 0.0);
  EXPECT_EQ(a.gpip.x, 0.0);
  EXPECT_EQ(a.coursePlane.nx, 0.0);
}

// ---------------------------------------------------------------- level 3: a data block
TEST_F(FpApprTest, ADataBlockGivesTheVerticalPathFromItsThresholdAndAlignmentPoint) {
  const fp::NavPlan& p = fly("RNAV(GPS) 14");
  const fp::ApprBlock a = p.appr();
  ASSERT_EQ(a.level, 3u);
  ASSERT_EQ(a.dataBlockPresent, 1u);
  const uint8_t* blk = a.dataBlock;
  EXPECT_EQ(db::getU32(blk + 40), 44514u);  // the block's channel
  EXPECT_EQ(blk[0] >> 4, 15);               // its provider code
  EXPECT_EQ(a.hal, 40u);
  EXPECT_EQ(a.val, 50u);
  EXPECT_EQ(a.minLateralWidth, 100.0);
  EXPECT_EQ(a.fafAltitude, 4500);

  // The block's threshold and alignment point read by hand (0.0005 arc-seconds), and checked
  // against the database's runway 14 and 32 thresholds.
  auto arc = [&](int at) { return static_cast<int32_t>(db::getU32(blk + at)) * 0.0005 / 3600.0; };
  auto arc24 = [&](int at) { return (static_cast<int32_t>(db::getU24(blk + at) << 8) >> 8) * 0.0005 / 3600.0; };
  const double ltpLat = arc(12), ltpLon = arc(16), fpapLat = ltpLat + arc24(22), fpapLon = ltpLon + arc24(25);
  const double h = db::getU16(blk + 20) * 0.1 - 512.0;
  // The field's elevation above the geoid (whose height differs a little across the field).
  EXPECT_NEAR(h, (kZurichElevationFt + db::GetLfacGeoidDiff(lszh.key)) * kFoot, 0.5);
  int32_t rw14Lat = 0, rw14Lon = 0, rw32Lat = 0, rw32Lon = 0;
  uint16_t bearing = 0;
  ASSERT_TRUE(db::GetRunwayLatLon(lszh.key, "RW14", &rw14Lat, &rw14Lon, &bearing));
  ASSERT_TRUE(db::GetRunwayLatLon(lszh.key, "RW32", &rw32Lat, &rw32Lon, &bearing));
  EXPECT_LT(norm(ecef(ltpLat, ltpLon, 0) - ecef(rw14Lat, rw14Lon, 0)), 3.0);
  EXPECT_LT(norm(ecef(fpapLat, fpapLon, 0) - ecef(rw32Lat, rw32Lon, 0)), 3.0);

  EXPECT_NEAR(deg(a.thrLat), ltpLat, 1e-7);
  EXPECT_NEAR(deg(a.thrLon), ltpLon, 1e-7);
  const Enu f = enu(ltpLat, ltpLon);
  const V3 toFpap = ecef(fpapLat, fpapLon, h) - ecef(ltpLat, ltpLon, h);
  const double course = courseOf(f, toFpap);
  const double distA = std::hypot(dot(toFpap, f.e), dot(toFpap, f.n)) + 305.0;
  expectPath(a, a.thrLat, a.thrLon, h, course, 1.0, 50 * kFoot, 3.0 * kDeg, distA, 1.0);

  // The header carries the block byte for byte where guidance reads it.
  EXPECT_EQ(db::getU32(p.head + 52), 3u);
  EXPECT_EQ(db::getU16(p.head + 56), 40u);
  EXPECT_EQ(db::getU16(p.head + 58), 50u);
  EXPECT_EQ(db::getU16(p.head + 80), a.finalCourse);
  EXPECT_EQ(db::getU32(p.head + 186), 1u);
  EXPECT_EQ(p.head[300] >> 4, 15);
  EXPECT_EQ(db::getU32(p.head + 340), 44514u);
  double angle = 0;
  std::memcpy(&angle, p.head + 64, 8);
  EXPECT_NEAR(angle, 3.0 * kDeg, 1e-12);
}

// Blocks written here: a threshold at 10 N 20 E, 100 m above the ellipsoid.
struct SegmentBlock {
  uint8_t b[db::kApprBlockBytes] = {};
  SegmentBlock(int32_t dLat, int32_t dLon, uint16_t tch, uint16_t angle, uint8_t width, uint8_t hal, uint8_t val) {
    db::putU32(b + 12, 72000000u);   // 10 degrees in 0.0005 arc-seconds
    db::putU32(b + 16, 144000000u);  // 20 degrees
    db::putU16(b + 20, 6120);        // (100 + 512) x 10
    for (int i = 0; i < 3; ++i) {
      b[22 + i] = static_cast<uint8_t>(static_cast<uint32_t>(dLat) >> (8 * i));
      b[25 + i] = static_cast<uint8_t>(static_cast<uint32_t>(dLon) >> (8 * i));
    }
    db::putU16(b + 28, tch);
    db::putU16(b + 30, angle);
    b[32] = width;
    b[34] = hal;
    b[35] = val;
  }
};

TEST_F(FpApprTest, DataBlockUnitsAndDirections) {
  struct Case {
    int32_t dLat, dLon;  // alignment point offset, 0.0005 arc-seconds
    double course;       // degrees
    uint16_t tch;
    double tchM;
    uint16_t angle;
    uint8_t width, hal, val;
    double widthM;
    uint16_t halM, valM;
  };
  const Case cases[] = {
      {0, 200000, 90, 500, 500 * 0.1 * kFoot, 300, 80, 100, 125, 100.0, 40, 50},     // east, 50.0 ft
      {0, -200000, 270, 0x8000 | 300, 15.0, 350, 40, 101, 126, 90.0, 40, 50},       // west, 15 m
      {-200000, 0, 180, 0x8000 | 1, 0.05, 250, 0, 99, 1, 80.0, 40, 0},              // south, limits rounded
      {150000, 150000, 44.75, 1000, 100 * kFoot, 300, 255, 255, 255, 143.75, 102, 102},  // north-east
  };
  const db::Semicircles lat = 119304647, lon = 238609294;  // 10 and 20 degrees
  for (const Case& c : cases) {
    SCOPED_TRACE(c.course);
    const SegmentBlock s(c.dLat, c.dLon, c.tch, c.angle, c.width, c.hal, c.val);
    fp::ApprBlock a;
    ASSERT_TRUE(fp::FpApprPathFromBlock(s.b, &a));
    EXPECT_EQ(a.hal, c.halM);
    EXPECT_EQ(a.val, c.valM);
    EXPECT_NEAR(a.minLateralWidth, c.widthM, 1e-9);
    const V3 fpap = ecef(10.0 + c.dLat * 0.0005 / 3600, 20.0 + c.dLon * 0.0005 / 3600, 100.0);
    const Enu f = enu(10.0, 20.0);
    const V3 to = fpap - ecef(10.0, 20.0, 100.0);
    EXPECT_NEAR(courseOf(f, to) / kDeg, c.course, 0.01);
    expectPath(a, lat, lon, 100.0, courseOf(f, to), 1.0, c.tchM, c.angle * 0.01 * kDeg,
               std::hypot(dot(to, f.e), dot(to, f.n)) + 305.0, 1.0);
  }
  // No path angle, or the alignment point on the threshold: no path, nothing written of it.
  for (const SegmentBlock& s : {SegmentBlock(0, 200000, 500, 0, 80, 100, 125), SegmentBlock(0, 0, 500, 300, 80, 100, 125)}) {
    fp::ApprBlock a;
    EXPECT_FALSE(fp::FpApprPathFromBlock(s.b, &a));
    EXPECT_EQ(a.vertValid, 0u);
    EXPECT_EQ(a.thrLat, 0);
    EXPECT_EQ(a.gpip.x, 0.0);
  }
}

// ---------------------------------------------------------------- no approach
// Vectors to final on an approach loaded through "Vectors": the final approach fix has no leg
// before it, yet the vectors leg carries the final approach course, the great circle from the fix
// to the next fix of the final (worked out here on the sphere).
TEST_F(FpApprTest, VectorsToFinalAfterVectorsCarriesTheFinalApproachCourse) {
  const fp::NavPlan& p = fly("RNAV(GPS) 14");
  ASSERT_GE(p.fawpLeg(), 0);
  ASSERT_LT(p.fawpLeg() + 1, p.length());
  const db::WptRec faf = p.leg[p.fawpLeg()].to(), next = p.leg[p.fawpLeg() + 1].to();
  const double k = 3.14159265358979323846 / 2147483648.0;
  const double f1 = faf.lat * k, l1 = faf.lon * k, f2 = next.lat * k, l2 = next.lon * k;
  double course = std::atan2(std::sin(l2 - l1) * std::cos(f2),
                             std::cos(f1) * std::sin(f2) - std::sin(f1) * std::cos(f2) * std::cos(l2 - l1)) *
                  180.0 / 3.14159265358979323846;
  if (course < 0) course += 360.0;
  ASSERT_NEAR(course, 137.8, 1.0) << "RNAV 14's final runs about 138 true";
  // The course word as the guidance reads it: bit 15 a true course, else magnetic less the variation.
  const auto trueCourse = [](const fp::NavLeg& l) {
    const int v = l.course() & 0x7FFF;
    return ((l.course() & 0x8000) ? v : ((v - l.magVar()) % 3600 + 3600) % 3600) / 10.0;
  };
  ASSERT_EQ(fp::FpVectorsToFinal(), fp::UI_DIRECT);
  const fp::NavLeg& v = act->navLeg(fp::UI_DIRECT);
  EXPECT_EQ(v.type(), fp::NL_CF);
  EXPECT_EQ(v.to().key, faf.key);
  EXPECT_NEAR(trueCourse(v), course, 0.5);
}

TEST_F(FpApprTest, WithoutAnApproachNothingIsWorkedOutAndARemovedApproachLeavesNoParameters) {
  const db::WptRec lsgg = wpt("LSGG", db::WPT_AIRPORT);
  ASSERT_EQ(plan(lsgg, {}, &lszh), fp::FP_EXPAND_OK);
  fp::ApprBlock marked;
  marked.level = 7;
  marked.vertValid = 1;
  act->nav().setAppr(marked);
  fp::CalcApprParams(act);
  EXPECT_EQ(act->nav().appr().level, 7u);
  EXPECT_EQ(act->nav().appr().vertValid, 1u);

  fly("RNAV(GPS) 14");
  ASSERT_EQ(act->nav().appr().vertValid, 1u);
  ASSERT_NE(fp::DeleteFromFp(fp::FP_ACT, fp::UI_APPROACH), fp::kNoLeg);
  const fp::NavPlan& p = act->nav();
  EXPECT_EQ(p.apprType(), 0u);
  const uint8_t none[fp::kApprBlockBytes] = {};
  EXPECT_EQ(std::memcmp(p.head + fp::kApprBlockAt, none, sizeof none), 0);
}


// ---------------------------------------------------------------- phases of procedure legs
// Each procedure leg flies in the phase of its part: a departure's legs DP, an arrival's Arv; an
// approach's transition the initial approach (InA), its final part the intermediate approach (ImA)
// up to the final approach fix, the final (Fnl) up to the missed approach point, then the missed
// approach (MsA).
TEST_F(FpApprTest, EachProcedureLegFliesInThePhaseOfItsPart) {
  struct Case {
    uint8_t kind;
    const char *airport, *name, *runway, *trans;
    std::vector<uint32_t> phases;  // of the scratch list's legs from the first procedure leg on
  };
  const Case cases[] = {
      {db::PROC_DEPARTURE, "LSZH", "VEBI3K", "RW28", "", {fp::PH_DP, fp::PH_DP, fp::PH_DP}},
      {db::PROC_ARRIVAL, "LSZH", "AMIK1A", "", "RILAX", {fp::PH_ARV, fp::PH_ARV, fp::PH_ARV, fp::PH_ARV, fp::PH_ARV}},
      // AMIKI, KLO12 (transition); KLO08 (final approach fix); RW14 (missed approach point); the
      // climb, ZUE and the hold at ZUE.
      {db::PROC_APPROACH, "LSZH", "RNAV(GPS) 14", "", "AMIKI",
       {fp::PH_INA, fp::PH_INA, fp::PH_IMA, fp::PH_FNL, fp::PH_MSA, fp::PH_MSA, fp::PH_MSA}},
      // From vectors the final part starts at the final approach fix.
      {db::PROC_APPROACH, "LSZH", "RNAV(GPS) 14", "", "Vectors",
       {fp::PH_IMA, fp::PH_FNL, fp::PH_MSA, fp::PH_MSA, fp::PH_MSA}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.trans);
    static fp::NavPlan list;
    const db::ProcData pd = proc(c.kind, c.airport, c.name, c.runway, c.trans);
    const uint8_t loaded = c.kind == db::PROC_DEPARTURE ? fp::FpLoadDepLegs(&list, pd)
                           : c.kind == db::PROC_ARRIVAL ? fp::FpLoadArrLegs(&list, pd)
                                                        : fp::FpLoadApprLegs(&list, pd);
    ASSERT_EQ(loaded, 1);
    std::vector<uint32_t> phases;
    for (int i = 0; i < list.length(); ++i)
      phases.push_back(list.leg[i].basePhase());
    EXPECT_EQ(phases, c.phases);
  }
}

}  // namespace
}  // namespace fptest
