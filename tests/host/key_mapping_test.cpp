/*
 * Checks the key mapping in both directions: from a Qt key with its modifiers to a virtual key
 * through virtualKeyFor, and from a virtual key to the name shown for it through hostKeyName. The
 * first test runs a list of fixed cases, unused keys among them. The second walks rt::KeyMapTable
 * itself, so a row added there is checked without a change here. Neither test makes a window.
 */
#include "host/key_mapping.h"

#include <gtest/gtest.h>

#include <set>

#include "runtime/port/key_panel.h"

namespace {

using host::virtualKeyFor;
namespace vk = rt::vk;

struct KeyCase {
  int qtKey;
  Qt::KeyboardModifiers mods;
  // The virtual key, or 0 for a key the unit does not use.
  uint32_t expected;
};

TEST(KeyMappingTest, QtKeysGiveTheTableVirtualKeys) {
  // The modifier is half of the lookup: Key_8 gives Numpad8 with pad and 0 without it.
  const Qt::KeyboardModifiers none = Qt::NoModifier, pad = Qt::KeypadModifier;
  const KeyCase cases[] = {
      {Qt::Key_C, none, vk::C},
      {Qt::Key_C, Qt::ShiftModifier, vk::C},
      {Qt::Key_V, none, vk::V},
      {Qt::Key_X, none, vk::X},
      {Qt::Key_D, none, vk::D},
      {Qt::Key_S, none, vk::S},
      {Qt::Key_Escape, none, vk::Escape},
      {Qt::Key_F1, none, vk::F1},
      {Qt::Key_F4, none, vk::F4},
      {Qt::Key_Return, none, vk::Enter},
      {Qt::Key_Enter, pad, vk::Enter},
      {Qt::Key_Space, none, vk::Space},
      {Qt::Key_Delete, none, vk::Delete},
      // Arrows outside the keypad are the knobs.
      {Qt::Key_Left, none, vk::Left},
      {Qt::Key_Up, none, vk::Up},
      {Qt::Key_Right, none, vk::Right},
      {Qt::Key_Down, none, vk::Down},
      // Keypad keys with NumLock on ...
      {Qt::Key_Slash, pad, vk::Divide},
      {Qt::Key_8, pad, vk::Numpad8},
      {Qt::Key_5, pad, vk::Numpad5},
      {Qt::Key_2, pad, vk::Numpad2},
      {Qt::Key_0, pad, vk::Numpad0},
      {Qt::Key_Asterisk, pad, vk::Multiply},
      {Qt::Key_9, pad, vk::Numpad9},
      {Qt::Key_6, pad, vk::Numpad6},
      {Qt::Key_3, pad, vk::Numpad3},
      {Qt::Key_Period, pad, vk::Decimal},
      // ... and with NumLock off: the same unit keys, not the knobs.
      {Qt::Key_Up, pad, vk::Numpad8},
      {Qt::Key_Clear, pad, vk::Numpad5},
      {Qt::Key_Down, pad, vk::Numpad2},
      {Qt::Key_Insert, pad, vk::Numpad0},
      {Qt::Key_PageUp, pad, vk::Numpad9},
      {Qt::Key_Right, pad, vk::Numpad6},
      {Qt::Key_PageDown, pad, vk::Numpad3},
      {Qt::Key_Delete, pad, vk::Decimal},
      // The remote switches: F5 to F8.
      {Qt::Key_F5, none, rt::vk::F5},
      {Qt::Key_F8, none, rt::vk::F8},
      // Keys the unit does not use.
      {Qt::Key_A, none, 0},
      {Qt::Key_8, none, 0},
      {Qt::Key_Slash, none, 0},
      {Qt::Key_Period, none, 0},
      {Qt::Key_F9, none, 0},
      {Qt::Key_Tab, none, 0},
      {Qt::Key_Left, pad, 0},
      {Qt::Key_C, pad, 0},
  };
  // EXPECT rather than ASSERT, so that one run reports each wrong case and not just the first.
  for (const KeyCase& c : cases)
    EXPECT_EQ(virtualKeyFor(c.qtKey, c.mods), c.expected)
        << "Qt key 0x" << std::hex << c.qtKey << " modifiers 0x" << c.mods.toInt();
}

TEST(KeyMappingTest, EveryTableKeyHasItsOwnName) {
  std::set<QString> names;
  for (const rt::KeyMapRow& row : rt::KeyMapTable) {
    const QString name = host::hostKeyName(row.virtualKey);
    // "Keypad 8" passes, since it has a p where the refused prefix has a space.
    EXPECT_FALSE(name.startsWith(QStringLiteral("Key "))) << row.virtualKey;
    names.insert(name);
  }
  // A set drops duplicates, so two rows with one name would leave it smaller than the table.
  EXPECT_EQ(names.size(), rt::KeyMapTable.size());
  EXPECT_EQ(host::hostKeyName(vk::Numpad8), QStringLiteral("Keypad 8"));
  EXPECT_EQ(host::hostKeyName(vk::Decimal), QStringLiteral("Keypad ."));
}

}  // namespace
