/*
 * Translates key codes in two steps that meet at the rt::vk numbers: a Qt key event becomes a
 * virtual key, and a virtual key becomes a text for the user. The functions keep no state. A key
 * added to the first step needs a look at the second, or it may be named by its bare number.
 */
#include "host/key_mapping.h"

#include "runtime/port/key_panel.h"

namespace host {

namespace {

// Takes each keypad key by its digit and by the navigation key it becomes with NumLock off. Keypad
// 7, 4 and 1 are not listed, in either form, and give 0.
uint32_t keypadKey(int qtKey) {
  namespace vk = rt::vk;
  switch (qtKey) {
    case Qt::Key_Slash: return vk::Divide;
    case Qt::Key_Asterisk: return vk::Multiply;
    case Qt::Key_8: case Qt::Key_Up: return vk::Numpad8;
    // Key_Clear is what the middle key sends with NumLock off.
    case Qt::Key_5: case Qt::Key_Clear: return vk::Numpad5;
    case Qt::Key_2: case Qt::Key_Down: return vk::Numpad2;
    case Qt::Key_0: case Qt::Key_Insert: return vk::Numpad0;
    case Qt::Key_9: case Qt::Key_PageUp: return vk::Numpad9;
    case Qt::Key_6: case Qt::Key_Right: return vk::Numpad6;
    case Qt::Key_3: case Qt::Key_PageDown: return vk::Numpad3;
    // Some layouts put a comma on the keypad's decimal key.
    case Qt::Key_Period: case Qt::Key_Comma: case Qt::Key_Delete: return vk::Decimal;
    case Qt::Key_Enter: case Qt::Key_Return: return vk::Enter;
    default: return 0;
  }
}

}  // namespace

uint32_t virtualKeyFor(int qtKey, Qt::KeyboardModifiers modifiers) {
  namespace vk = rt::vk;
  // The keypad table's answer is final, even when it is 0. Key_Delete shows why this comes first:
  // with the keypad modifier it is Decimal, without it Delete.
  if (modifiers & Qt::KeypadModifier) return keypadKey(qtKey);
  switch (qtKey) {
    // Other modifiers are not looked at, so C and Shift+C give the same number.
    case Qt::Key_C: return vk::C;
    case Qt::Key_V: return vk::V;
    case Qt::Key_X: return vk::X;
    case Qt::Key_D: return vk::D;
    case Qt::Key_S: return vk::S;
    case Qt::Key_Escape: return vk::Escape;
    case Qt::Key_F1: return vk::F1;
    case Qt::Key_F2: return vk::F2;
    case Qt::Key_F3: return vk::F3;
    case Qt::Key_F4: return vk::F4;
    case Qt::Key_F5: return vk::F5;
    case Qt::Key_F6: return vk::F6;
    case Qt::Key_F7: return vk::F7;
    case Qt::Key_F8: return vk::F8;
    case Qt::Key_Enter: case Qt::Key_Return: return vk::Enter;
    case Qt::Key_Space: return vk::Space;
    case Qt::Key_Delete: return vk::Delete;
    case Qt::Key_Left: return vk::Left;
    case Qt::Key_Up: return vk::Up;
    case Qt::Key_Right: return vk::Right;
    case Qt::Key_Down: return vk::Down;
    default: return 0;
  }
}

// Tries the single names first, then the ranges, and last a numbered fallback, so the result is
// not empty even for an unknown key.
QString hostKeyName(uint32_t virtualKey) {
  namespace vk = rt::vk;
  switch (virtualKey) {
    case vk::Enter: return QStringLiteral("Enter");
    case vk::Escape: return QStringLiteral("Esc");
    case vk::Space: return QStringLiteral("Space");
    case vk::Left: return QStringLiteral("Left arrow");
    case vk::Up: return QStringLiteral("Up arrow");
    case vk::Right: return QStringLiteral("Right arrow");
    case vk::Down: return QStringLiteral("Down arrow");
    case vk::Delete: return QStringLiteral("Delete");
    case vk::Divide: return QStringLiteral("Keypad /");
    case vk::Multiply: return QStringLiteral("Keypad *");
    case vk::Decimal: return QStringLiteral("Keypad .");
    default: break;
  }
  // Relies on the ten digits having consecutive numbers: Numpad0 + 8 gives "Keypad 8".
  if (virtualKey >= vk::Numpad0 && virtualKey <= vk::Numpad0 + 9)
    return QStringLiteral("Keypad %1").arg(virtualKey - vk::Numpad0);
  // Covers F1 to F12, more than virtualKeyFor produces. F1 + 2 gives 2 + 1, so "F3".
  if (virtualKey >= vk::F1 && virtualKey <= vk::F1 + 11)
    return QStringLiteral("F%1").arg(virtualKey - vk::F1 + 1);
  // Letter keys have the code of their capital letter: 67 becomes "C".
  if (virtualKey >= 'A' && virtualKey <= 'Z') return QString(QChar(char16_t(virtualKey)));
  return QStringLiteral("Key %1").arg(virtualKey);
}

}  // namespace host
