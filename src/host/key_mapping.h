// PC keys as the unit's key table knows them: Qt key events are turned into the virtual-key
// numbers of rt::vk, and each of those numbers has a name for the key list.
#pragma once

#include <QString>
#include <Qt>
#include <cstdint>

namespace host {

// The virtual-key number for a Qt key with its modifiers, or 0 for a key the unit does not use.
// Keypad keys are told apart by Qt::KeypadModifier; both the NumLock-on form (keypad 8) and the
// NumLock-off form (Up with the keypad modifier) of a keypad key give the keypad number, while
// the arrow keys outside the keypad are the knob keys.
uint32_t virtualKeyFor(int qtKey, Qt::KeyboardModifiers modifiers);

// The name of a host key as the key list shows it ("C", "Esc", "Keypad 8", "Up arrow" ...).
QString hostKeyName(uint32_t virtualKey);

}  // namespace host
