/*
 * Packs one soft-key slot's settings into a signal buffer and outputs it to the key process.
 */
#include "ui/soft_key_request.h"
#include "runtime/process_ids.h"
#include "ui/p_key.h"

#include <algorithm>
#include <cstring>

namespace ui {

void SendSoftKeyRequest(rt::ProcessId sender, uint8_t slot, uint8_t key, uint8_t state, const char* label) {
  constexpr uint32_t kSize = 55, kLabelAt = 13, kLabelMax = 41;
  uint8_t* s = rt::g2s_alloc(kSize);
  if (!s) return;
  s[10] = slot;
  s[11] = key;
  s[12] = state;
  // A 50-character label is cut to 41, filling bytes 13 to 53, so the copy never reaches byte 54.
  if (label) std::memcpy(s + kLabelAt, label, std::min<std::size_t>(std::strlen(label), kLabelMax));
  rt::g2s_output(ui::SIG_SOFT_KEY_REQUEST, sender, rt::kKeyProcess, s);
}

}  // namespace ui
