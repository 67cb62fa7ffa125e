// Main-field synthesis of the geomagnetic model, for the declinations that the builder stores with
// VORs and airports (the unit computes its own from section 30 at run time).
#pragma once

#include "model.h"

namespace dbb {

// Declination in degrees (east positive) at a geodetic position, altitude 0, for a decimal year.
double declinationDeg(const MagModel& model, double year, double latDeg, double lonDeg);

}  // namespace dbb
