// Values of the settings section that belong to no element, kept as text by their user (the
// cross-link's marks of an unfinished transfer).
#pragma once

#include <string>

namespace rt {

// "" when the settings hold none, or nothing persists.
std::string E2PromReadText(const char* key);
// Stores the value at once, as E2PromWrite does an element.
void E2PromWriteText(const char* key, const std::string& value);

}  // namespace rt
