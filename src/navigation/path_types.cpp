/*
 * Looks up a transition type's short name with its number as the table index, so the strings must
 * keep TransType's order.
 */
#include "navigation/path_types.h"

namespace nav {

const char* TransTypeName(uint32_t t) {
  static const char* const kNames[] = {"OVER", "FLYBY", "STEEP", "DTO",    "ENTRY", "HOLD",
                                       "PTURN", "CFDTO", "COND",  "ALT",    "MAN",   "END",
                                       "PTKEND", "DISCO", "PNAV", "OBS"};
  return t < sizeof kNames / sizeof kNames[0] ? kNames[t] : "?";
}

}  // namespace nav
