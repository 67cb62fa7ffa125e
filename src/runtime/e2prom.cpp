// Until the full settings store exists, the elements that start-up reads are held here with
// their start values and are not persisted; every other element cannot be read.
#include "runtime/e2prom.h"

#include <cstring>

namespace rt {

namespace {

struct Element {
  int number;
  int size;
  uint8_t value[4];
};

Element elements[] = {
    {BOOT_MODE, 1, {0}},
    {NON_AIRBORNE_BOOT_MODE, 1, {0}},
    {XPDR_SQUAWK, 2, {1200 & 0xFF, 1200 >> 8}},
    {XPDR_AUTO, 1, {0}},
};
const Element kStart[] = {
    {BOOT_MODE, 1, {0}},
    {NON_AIRBORNE_BOOT_MODE, 1, {0}},
    {XPDR_SQUAWK, 2, {1200 & 0xFF, 1200 >> 8}},
    {XPDR_AUTO, 1, {0}},
};

Element* find(int element) {
  for (auto& e : elements)
    if (e.number == element) return &e;
  return nullptr;
}

}  // namespace

int E2PromInit(Profile*) {
  std::memcpy(elements, kStart, sizeof elements);
  return 0;
}

int E2PromRead(void* buffer, int element) {
  Element* e = find(element);
  if (!e || !buffer) return 1;
  std::memcpy(buffer, e->value, static_cast<std::size_t>(e->size));
  return 0;
}

int E2PromWrite(const void* buffer, int element) {
  Element* e = find(element);
  if (!e || !buffer) return 1;
  std::memcpy(e->value, buffer, static_cast<std::size_t>(e->size));
  return 0;
}

int e2ElementLoad(int element, void* buffer) { return E2PromRead(buffer, element); }

int E2PromSize(int element) {
  Element* e = find(element);
  return e ? e->size : 0;
}

void E2PromStartupComplete() {}
void E2PromFlush() {}

}  // namespace rt
