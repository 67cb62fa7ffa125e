// The unit's front panel as the host presents it: which PC key or bezel zone is which unit key,
// and how presses become key bytes for the keyboard driver. A key is sent when it is let go; a
// held key repeats first after 500 ms and then every 100 ms, and sends once more on release.
// Knob turns are sent as the prefix byte 0xE0 followed by their code.
//
// This is the window's logic without the window: the view feeds it key and mouse events and a
// repeat timer, and headless runs feed it the same way on the virtual clock.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "runtime/key_values.h"

namespace rt {

// Host virtual-key numbers used by the table (the numbering of the original PC platform; the
// window translates its own key events into these).
namespace vk {
constexpr uint32_t Enter = 13, Escape = 27, Space = 32, Left = 37, Up = 38, Right = 39, Down = 40,
                   Delete = 46, C = 67, D = 68, S = 83, V = 86, X = 88, Numpad0 = 96, Numpad2 = 98,
                   Numpad3 = 99, Numpad5 = 101, Numpad6 = 102, Numpad8 = 104, Numpad9 = 105,
                   Multiply = 106, Decimal = 110, Divide = 111, F1 = 112, F2 = 113, F3 = 114,
                   F4 = 115, F5 = 116, F6 = 117, F7 = 118, F8 = 119;
}

constexpr uint32_t kKindPush = 130;  // 131..134: the four knob directions
constexpr int kRepeatFirstMs = 500;
constexpr int kRepeatNextMs = 100;

struct KeyZone {
  int left, top, right, bottom;  // window pixels of the bezel; right and bottom exclusive
  bool contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
};

struct KeyMapRow {
  uint16_t unitKeyCode;
  uint32_t virtualKey;
  uint32_t kind;      // kKindPush, or 131..134 for a knob direction (also the zone's cursor)
  uint32_t extended;  // 0 in every row
  KeyZone zone;
  std::string_view label;  // what the key does, as the bezel and the key list name it
};

constexpr int kKeyMapRows = 27;
extern const std::array<KeyMapRow, kKeyMapRows> KeyMapTable;

// Index of the first row with that virtual key / whose zone holds the point, or nullopt.
std::optional<int> keyRowForVirtualKey(uint32_t virtualKey);
std::optional<int> keyRowAt(int x, int y);

// The four remote switches (wired to bits 0-3 of the parallel-port input) on PC keys of their
// own. A switch is closed when its key is let go and stays closed until the unit has counted it;
// a press while it is closed closes it again after it has been seen open (see rt::remoteSwitchClose).
struct RemoteSwitchKey {
  uint32_t virtualKey;
  int bit;
  std::string_view label;
};
constexpr int kRemoteSwitchKeys = 4;
extern const std::array<RemoteSwitchKey, kRemoteSwitchKeys> RemoteSwitchKeyTable;
std::optional<int> remoteSwitchForVirtualKey(uint32_t virtualKey);

class KeyPanel {
 public:
  struct Hooks {
    std::function<void(uint8_t)> postKey;  // one byte to the keyboard driver
    std::function<void(int ms)> startRepeat;  // (re)start the repeat timer with this period
    std::function<void()> stopRepeat;
    std::function<void(int bit)> remoteSwitch;  // a remote switch closed
  };
  explicit KeyPanel(Hooks hooks) : hooks_(std::move(hooks)) {}

  // Key handler: a host key went down (pressed) or up. Unknown keys are ignored, and so is the
  // release of a key whose press the panel did not see.
  void keyEvent(uint32_t virtualKey, bool pressed);
  // Left button down / up / double click on the bezel at window point (x, y).
  void buttonDown(int x, int y);
  void buttonUp();
  void doubleClick(int x, int y);
  // The repeat timer fired.
  void repeatTick();

  bool pressed(int row) const { return pressed_[row]; }

 private:
  void send(int row);
  Hooks hooks_;
  std::array<bool, kKeyMapRows> pressed_{};
  std::array<bool, kRemoteSwitchKeys> switchPressed_{};
};

}  // namespace rt
