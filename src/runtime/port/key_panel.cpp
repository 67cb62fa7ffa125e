#include "runtime/port/key_panel.h"

namespace rt {

// The labels name what the firmware does with each code: code 80 selects the nearest pages and
// code 81 the waypoint information page. The knobs: the small knob is the inner one (its zones
// come first, inside the large knob's), turned by the Left and Right arrows (its knob codes after
// KEY_PREFIX, which the key process makes KEY_SMALL_CCW and KEY_SMALL_CW); the large knob is the
// outer ring, turned by the Up and Down arrows.
const std::array<KeyMapRow, kKeyMapRows> KeyMapTable = {{
    {KEY_COM, vk::C, 130, 0, {90, 57, 130, 90}, "COM"},
    {KEY_VOR, vk::V, 130, 0, {90, 117, 130, 150}, "VOR"},
    {KEY_XPDR, vk::X, 130, 0, {90, 177, 130, 210}, "XPDR"},
    {KEY_CDI, vk::D, 130, 0, {90, 237, 130, 270}, "CDI"},
    {KEY_SUSP, vk::S, 130, 0, {90, 314, 130, 347}, "SUSP"},
    {KEY_FN, vk::Escape, 130, 0, {195, 321, 242, 344}, "FN"},
    {KEY_SOFT1, vk::F1, 130, 0, {273, 321, 307, 344}, "Soft key 1"},
    {KEY_SOFT2, vk::F2, 130, 0, {329, 321, 364, 344}, "Soft key 2"},
    {KEY_SOFT3, vk::F3, 130, 0, {385, 321, 420, 344}, "Soft key 3"},
    {KEY_SOFT4, vk::F4, 130, 0, {441, 321, 476, 344}, "Soft key 4"},
    {KEY_LINE1, vk::Divide, 130, 0, {521, 52, 562, 74}, "Line key 1"},
    {KEY_LINE2, vk::Numpad8, 130, 0, {521, 92, 562, 115}, "Line key 2"},
    {KEY_LINE3, vk::Numpad5, 130, 0, {521, 132, 562, 155}, "Line key 3"},
    {KEY_LINE4, vk::Numpad2, 130, 0, {521, 172, 562, 195}, "Line key 4"},
    {KEY_LINE5, vk::Numpad0, 130, 0, {521, 213, 562, 235}, "Line key 5"},
    {KEY_ENTER, vk::Enter, 130, 0, {521, 252, 562, 298}, "MENU ENTER"},
    {KEY_MAP, vk::Multiply, 130, 0, {591, 52, 631, 80}, "MAP"},
    {KEY_DTO, vk::Numpad9, 130, 0, {591, 99, 631, 126}, "-D->"},
    {KEY_NRST, vk::Numpad6, 130, 0, {591, 146, 631, 173}, "NRST"},
    {KEY_INFO, vk::Numpad3, 130, 0, {591, 192, 631, 219}, "INFO"},
    {KEY_CLR, vk::Decimal, 130, 0, {591, 239, 631, 266}, "CLR"},
    {KEY_CLR, vk::Delete, 130, 0, {591, 239, 631, 266}, "CLR"},
    {KEY_CRSR, vk::Space, 130, 0, {602, 319, 641, 331}, "CRSR"},
    {KNOB_SMALL_CW, vk::Right, 134, 0, {622, 303, 637, 349}, "Small knob clockwise"},
    {KNOB_SMALL_CCW, vk::Left, 133, 0, {589, 303, 622, 349}, "Small knob counter-clockwise"},
    {KNOB_LARGE_CW, vk::Down, 132, 0, {624, 289, 646, 363}, "Large knob clockwise"},
    {KNOB_LARGE_CCW, vk::Up, 131, 0, {575, 289, 624, 363}, "Large knob counter-clockwise"},
}};

const std::array<RemoteSwitchKey, kRemoteSwitchKeys> RemoteSwitchKeyTable = {{
    {vk::F5, 0, "Remote switch 1: COM flip-flop"},
    {vk::F6, 1, "Remote switch 2: COM next user channel"},
    {vk::F7, 2, "Remote switch 3: COM previous user channel"},
    {vk::F8, 3, "Remote switch 4: NAV flip-flop"},
}};

std::optional<int> remoteSwitchForVirtualKey(uint32_t virtualKey) {
  for (int i = 0; i < kRemoteSwitchKeys; ++i)
    if (RemoteSwitchKeyTable[i].virtualKey == virtualKey) return i;
  return std::nullopt;
}

std::optional<int> keyRowForVirtualKey(uint32_t virtualKey) {
  for (int i = 0; i < kKeyMapRows; ++i)
    if (KeyMapTable[i].virtualKey == virtualKey) return i;
  return std::nullopt;
}

std::optional<int> keyRowAt(int x, int y) {
  for (int i = 0; i < kKeyMapRows; ++i)
    if (KeyMapTable[i].zone.contains(x, y)) return i;
  return std::nullopt;
}

void KeyPanel::send(int row) {
  const KeyMapRow& r = KeyMapTable[row];
  if (!hooks_.postKey) return;
  if (r.kind != kKindPush || r.extended) hooks_.postKey(KEY_PREFIX);
  hooks_.postKey(static_cast<uint8_t>(r.unitKeyCode));
}

void KeyPanel::keyEvent(uint32_t virtualKey, bool pressed) {
  if (auto sw = remoteSwitchForVirtualKey(virtualKey)) {
    // A switch closes when its key is let go after a press the panel saw.
    if (pressed) {
      switchPressed_[*sw] = true;
    } else if (switchPressed_[*sw]) {
      switchPressed_[*sw] = false;
      if (hooks_.remoteSwitch) hooks_.remoteSwitch(RemoteSwitchKeyTable[*sw].bit);
    }
    return;
  }
  auto row = keyRowForVirtualKey(virtualKey);
  if (!row) return;
  if (pressed) {
    if (pressed_[*row]) return;  // host auto-repeat of a key already down
    if (hooks_.startRepeat) hooks_.startRepeat(kRepeatFirstMs);
    pressed_[*row] = true;
    return;
  }
  // Only a key whose press the panel saw is sent: the release of a key pressed elsewhere (the
  // Esc or Return that closed a dialog) is not a key of the unit.
  if (!pressed_[*row]) return;
  pressed_[*row] = false;
  send(*row);
  if (hooks_.stopRepeat) hooks_.stopRepeat();
}

void KeyPanel::buttonDown(int x, int y) {
  auto row = keyRowAt(x, y);
  if (!row) return;
  keyEvent(KeyMapTable[*row].virtualKey, true);
}

void KeyPanel::buttonUp() {
  for (int i = 0; i < kKeyMapRows; ++i)
    if (pressed_[i]) keyEvent(KeyMapTable[i].virtualKey, false);
}

void KeyPanel::doubleClick(int x, int y) {
  buttonDown(x, y);
  buttonUp();
}

void KeyPanel::repeatTick() {
  for (int i = 0; i < kKeyMapRows; ++i) {
    if (!pressed_[i]) continue;
    send(i);
    if (hooks_.startRepeat) hooks_.startRepeat(kRepeatNextMs);
  }
}

}  // namespace rt
