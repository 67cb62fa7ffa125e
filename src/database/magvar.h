// Magnetic variation: courses and radials are shown magnetic while navigation is computed true.
// The variation at a position comes from one of three sources: the declination stored with a VOR
// (for radials of that VOR), the pilot's manual value (system-mode configuration), or the
// spherical-harmonic geomagnetic main-field model whose coefficients the database carries in its
// section 30. Variation values are signed whole degrees, west positive, east negative.
//
// Section 30: u8 degree N of the main field, u8 degree M of the secular variation, f64 epoch
// (decimal year), 16 bytes not used, u8 record count, then 34-byte records {u8 m, u8 n, f64 g,
// f64 h, f64 dg/dt, f64 dh/dt} (nT and nT per year) in the order n = 1.., m = 0..n.
#pragma once

#include <cstdint>

#include "database/db_format.h"

namespace db {

// Result codes of MagVarAtPosition.
constexpr uint32_t kMagVarNone = 0;
constexpr uint32_t kMagVarModel = 1;
constexpr uint32_t kMagVarManual = 2;
constexpr uint32_t kMagVarVor = 3;
// Added to kMagVarVor and kMagVarManual when the value is 0 for want of data.
constexpr uint32_t kMagVarNoData = 0x80000000u;

// Loads and checks section 30 of a valid database and brings the coefficients to `year`; returns
// the model-ready flag. A record out of order, fewer records than the degrees need, no records
// or a section of 3428 bytes or more leave the model not ready.
int MagModelLoad(double year);
// The start-up entry (dbInit, through MagModelLoadHook): the model for the database's effective
// date in decimal years.
int MagVarLoadModel(double decimalYear);
// The same from the bytes of a section-30 image (length bytes).
int MagModelLoadSection(const uint8_t* section, uint32_t length, double year);
int MagModelReady();
// Back to power-on: no model.
void MagModelReset();

// The model's declination at a geodetic position (degrees), at sea level, in degrees, east
// positive; 0 while the model is not ready.
double MagModelDeclination(double latDeg, double lonDeg);

// floor(x), plus 1 when the fraction is 0.5 or more.
int32_t RoundHalfUp(double x);

// The variation at a position (Semicircles) into *pVar, and where it came from (the codes above).
// pVorKey may be null or point to 0; with the key of a VOR (and a ready model) the VOR's own
// declination is used. allowManual = 0 prefers the model whatever the pilot chose.
uint32_t MagVarAtPosition(Semicircles lat, Semicircles lon, const DbKey* pVorKey, int allowManual, int16_t* pVar);
// *pOut = (heading - variation + 360) % 360 / (heading + variation + 360) % 360, whole degrees;
// returns the code of MagVarAtPosition (manual value allowed).
uint32_t MagneticToTrue(Semicircles lat, Semicircles lon, const DbKey* pVorKey, int32_t heading, int32_t* pOut);
uint32_t TrueToMagnetic(Semicircles lat, Semicircles lon, const DbKey* pVorKey, int32_t heading, int32_t* pOut);

}  // namespace db
