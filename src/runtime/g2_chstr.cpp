/*
 * Copies, joins, cuts and edits NUL-terminated strings in buffers whose capacity the caller passes
 * in or, for G2M_SUBS_STR, is fixed. Lengths are measured before anything is stored, and a request
 * that does not fit is traced and leaves a truncated or empty string. The output pointer comes
 * back in every case, so a caller sees a failure only in the text itself. Nothing is kept between
 * calls.
 */
#include "runtime/g2_chstr.h"

#include <cstdlib>
#include <cstring>

#include "runtime/port/hw.h"
#include "runtime/task_table.h"

namespace rt {

namespace {

// "[task] ERROR number : message length" with the code text "F0" and the error number.
void traceError(unsigned errorNumber, const char* message, long length) {
  char code[8];
  code[0] = 'F';
  code[1] = '0';
  static const char hex[] = "0123456789ABCDEF";
  // The two low hex digits of the number complete the code: 0x81 gives "F081".
  code[2] = hex[(errorNumber >> 4) & 0xF];
  code[3] = hex[errorNumber & 0xF];
  code[4] = '\0';
  const TaskControlBlock* task = currentTaskId();
  dbgTrace(2, code, "g2_chstr", __LINE__, "[0x%lx] ERROR 0x%lx : %s0x%lx",
           static_cast<unsigned long>(task ? task->id : 0), static_cast<unsigned long>(errorNumber), message,
           static_cast<unsigned long>(length));
}

// A negative capacity would turn into a huge size_t, so it counts as 0; the terminator still needs
// one byte then.
size_t bound(int m) { return m > 0 ? static_cast<size_t>(m) : 0; }

// The copy shared by G2M_COPY_VSTR and G2M_MOD_VSTR: the first min(length, m) characters of
// source, the rest of the m bytes cleared, a terminator after the characters.
void copyBounded(char* destination, size_t m, const char* source, unsigned errorNumber, const char* message) {
  const size_t length = std::strlen(source);
  size_t n = length;
  if (length > m) {
    traceError(errorNumber, message, static_cast<long>(m));
    n = m;
  }
  // Source and destination may overlap, hence memmove; the length was taken before any byte
  // changed.
  std::memmove(destination, source, n);
  if (m > n) std::memset(destination + n, 0, m - n);
  // With n equal to m this writes index m, the extra byte beyond the capacity.
  destination[n] = '\0';
}

}  // namespace

char* G2M_SUBS_STR(const char* string, int start, int length, char* out) {
  const long size = static_cast<long>(std::strlen(string));
  // The last position must not pass the end: in "ABCDE", start 4 with length 2 ends at 5 and fits,
  // length 3 does not. Length 0 is accepted up to start 6 and gives an empty string.
  if (length >= 0 && start >= 1 && static_cast<long>(start) + length - 1 <= size) {
    std::strncpy(out, string + start - 1, kSubsStrSize);
    out[kSubsStrSize - 1] = '\0';
    // The copy above ran on to the end of the string or of the buffer; this cuts it to the
    // requested length.
    if (length < kSubsStrSize) out[length] = '\0';
  } else {
    traceError(0x81, "(G2M_SUBS_STR) SubString is not in Chartring scope. String length = ", size);
    out[0] = '\0';
  }
  return out;
}

char* G2M_COPY_VSTR(char* destination, int m, const char* source) {
  copyBounded(destination, bound(m), source, 0x88,
              "(G2M_COPY_VSTR) Charstring is out of bounds, maximum length = ");
  return destination;
}

char* G2M_APPE_VSTR(const char* a, const char* b, int m, char* destination) {
  const size_t max = bound(m);
  char* copy = nullptr;
  if (b == destination) {
    // b is about to be overwritten: keep it aside, with room for m characters and the terminator.
    copy = static_cast<char*>(std::malloc(max + 1));
    if (!copy) {
      errReport(1, 0, "F000", "g2_chstr", __LINE__, "MEMORY ALLOC ERROR");
      return destination;
    }
    size_t lb = 0;
    while (lb < max && b[lb] != '\0') ++lb;
    std::memcpy(copy, b, lb);
    copy[lb] = '\0';
    b = copy;
  }
  const size_t la = std::strlen(a);
  const size_t lb = std::strlen(b);
  if (la + lb <= max) {
    // When a is the destination its text already stands in place, and clearing the buffer would
    // destroy it.
    if (a != destination) {
      std::memset(destination, 0, max);
      std::memmove(destination, a, la);
    }
    std::memcpy(destination + la, b, lb);
    destination[la + lb] = '\0';
  } else {
    traceError(0x85, "(G2M_APPE_VSTR) Charstring is out of bounds, maximum length = ", static_cast<long>(max));
    if (a != destination) std::memmove(destination, a, la < max ? la : max);
    // b fills what a leaves free: "ABCD" and "EFG" with m = 5 give "ABCDE".
    if (la < max) std::memcpy(destination + la, b, max - la);
    destination[max] = '\0';
  }
  std::free(copy);
  return destination;
}

char* G2M_SUBS_VSTR(const char* string, int start, int length, int m, char* out) {
  const size_t max = bound(m);
  // A negative length passes here when it is not above m, and is then refused by the range test
  // below.
  if (length <= m) {
    const long size = static_cast<long>(std::strlen(string));
    if (length >= 0 && start >= 1 && static_cast<long>(start) + length - 1 <= size) {
      const auto n = static_cast<size_t>(length);
      std::memmove(out, string + start - 1, n);
      if (max > n) std::memset(out + n, 0, max - n);
      out[n] = '\0';  // also when length is m: out has m + 1 bytes
      return out;
    }
    traceError(0x81, "(G2M_SUBS_VSTR) SubString is not in String scope. String length = ", size);
  } else {
    traceError(0x87, "(G2M_SUBS_VSTR) Charstring is out of bounds, maximum length = ", static_cast<long>(max));
  }
  std::memset(out, 0, max);
  out[0] = '\0';  // empty even when m is 0
  return out;
}

char* G2M_MOD_VSTR(const char* source, int position, char character, int m, char* destination) {
  copyBounded(destination, bound(m), source, 0x86, "(G2M_MOD_VSTR) Charstring is out of bounds, maximum length = ");
  // The length is that of the bounded copy, so a position cut off by m changes nothing. In "ABCD",
  // position 3 replaces the C and position 4 is left alone.
  if (position >= 1 && static_cast<size_t>(position) < std::strlen(destination)) destination[position - 1] = character;
  return destination;
}

}  // namespace rt
