// Bounded character strings of the SDL models: NUL-terminated strings in fixed buffers. Each
// operation takes the capacity of its destination, never writes beyond it, and traces an error
// (trace level 2) when the request does not fit; the result is then truncated or emptied and the
// caller carries on. Positions are 1-based. A bounded string of maximum length m has a buffer of
// at least m + 1 bytes.
#pragma once

namespace rt {

// Size of the fixed substring buffer of G2M_SUBS_STR (41 characters and a terminator).
constexpr int kSubsStrSize = 42;

// Characters start .. start + length - 1 of string into out (kSubsStrSize bytes, at most 41
// characters kept); out emptied and a trace when the range is not inside the string.
char* G2M_SUBS_STR(const char* string, int start, int length, char* out);
// destination = source, bounded by m.
char* G2M_COPY_VSTR(char* destination, int m, const char* source);
// destination = a followed by b, bounded by m; a and b may be the destination itself.
char* G2M_APPE_VSTR(const char* a, const char* b, int m, char* destination);
// out (m + 1 bytes) = length characters of string from start; emptied and a trace when the range
// is not inside the string or length exceeds m.
char* G2M_SUBS_VSTR(const char* string, int start, int length, int m, char* out);
// destination = source bounded by m, then the character at position replaced when the position
// lies before the last character of the result.
char* G2M_MOD_VSTR(const char* source, int position, char character, int m, char* destination);

}  // namespace rt
