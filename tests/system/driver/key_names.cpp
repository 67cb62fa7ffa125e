/*
 * Looks up and lists the entries of kUnitKeys by linear scan.
 */
#include "driver/key_names.h"

#include <string>

namespace sim {

std::optional<UnitKey> unitKeyByName(std::string_view name) {
  for (const UnitKey& k : kUnitKeys)
    if (k.name == name) return k;
  return std::nullopt;
}

std::string_view unitKeyNameList() {
  // Static, so the returned view outlives the call; built once, on first use.
  static const std::string list = [] {
    std::string s;
    for (const UnitKey& k : kUnitKeys) {
      if (!s.empty()) s += ", ";
      s += k.name;
    }
    return s;
  }();
  return list;
}

}  // namespace sim
