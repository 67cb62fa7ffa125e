#include "runtime/port/hw.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

TEST(HwStubs, StrapPortsReadOneInTheLowByte) {
  EXPECT_EQ(rt::ioReadByte(375), 0x0101);
  EXPECT_EQ(rt::ioReadByte(912), 0x0301);
  EXPECT_EQ(rt::ioReadByte(0x3F8), 0x0300);
  EXPECT_EQ(rt::ioReadWord(375), 0);
}

TEST(HwStubs, AFailedReportReturnsAndIsCounted) {
  rt::diagnosticsReset();
  rt::errReport(1, 0, "F000", "file", 1, "MEMORY ALLOC ERROR %d", 3);
  rt::errReport(0, 0, "F000", "file", 1, "not failed");
  EXPECT_EQ(rt::errReportCount(), 1);
  EXPECT_STREQ(rt::lastErrReportText(), "F000 MEMORY ALLOC ERROR 3");
}

// What the C library makes of a format, in the 256 bytes a trace keeps.
__attribute__((format(printf, 1, 2))) std::string libraryText(const char* format, ...) {
  char text[256];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  return text;
}

// A trace's text is made when it is read: it must read as the C library formats it at the time of
// the trace, whatever happened to the strings it named since.
TEST(HwStubs, ATraceReadsAsTheLibraryFormatsItWhenMade) {
  std::string expected;
  auto check = [&](const char* what) {
    EXPECT_EQ(rt::lastTraceText(), expected) << what;
    EXPECT_EQ(rt::lastTraceText(), expected) << what << " (read twice)";
  };
  rt::diagnosticsReset();
#define TRACE_CASE(...)                                         \
  do {                                                          \
    expected = libraryText(__VA_ARGS__);                        \
    rt::dbgTrace(2, "TEST", "hw_test", __LINE__, __VA_ARGS__);  \
    check(#__VA_ARGS__);                                        \
  } while (0)
  TRACE_CASE("S(%.2f,%.2f) E(%.2f,%.2f) B(%.2f,%.2f)", 1.005, -2.0, 3.14159, 1e9, -0.004, 7.0);
  TRACE_CASE("Turn:%d TrackChange:%d C(%f,%f)", 1, -1800, 110.5, 141.25);
  TRACE_CASE("[0x%lx] ERROR 0x%lx : %s0x%lx", 0xDEADBEEFul, 0x10ul, "text ", 0x7FFFFFFFFFFFFFFFul);
  TRACE_CASE("%5d|%-5d|%05d|%+d|% d|%x|%X|%o|%u", 42, 42, 42, 42, 42, 255, 255, 8, 4000000000u);
  // Values wider than the length modifier: both sides cut them the same way.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wformat"
#endif
  TRACE_CASE("%hhd %hd %lld %llu %zu %jd %td", 300, 70000, -9000000000ll, 18000000000000000000ull, size_t{7},
             intmax_t{-3}, ptrdiff_t{-4});
#if defined(__clang__)
#pragma clang diagnostic pop
#endif
  TRACE_CASE("%*d|%-*d|%.*f|%*.*f|%.*s|", 6, 12, 4, 3, 2, 3.14159, 9, 3, 2.5, 3, "abcdef");
  TRACE_CASE("%e %E %g %G %a %Lf", 12345.678, 0.000123, 1e-10, 123456789.0, 1.0, 2.5L);
  TRACE_CASE("%c%c 100%% %s %p", 'O', 'K', "done", static_cast<void*>(&expected));
  TRACE_CASE("no conversions at all");
  TRACE_CASE("%s", "");
  // A precision bounds a string that has no NUL within it.
  const char ident[3] = {'A', 'B', 'C'};
  TRACE_CASE("Ident %.3s end", ident);
#undef TRACE_CASE

  // The text names a buffer that changes after the trace: the trace shows what it held then.
  char name[8] = "FIRST";
  rt::dbgTrace(2, "TEST", "hw_test", 1, "Name %s/%d", name, 1);
  std::strcpy(name, "SECOND");
  EXPECT_STREQ(rt::lastTraceText(), "Name FIRST/1");

  // One format traced again with other values, and a format built in a buffer that is then
  // rewritten with conversions of other kinds: each trace reads as its own text asks.
  for (const double value : {1.25, -7.5}) {
    expected = libraryText("Value %.2f end %d", value, 3);
    rt::dbgTrace(2, "TEST", "hw_test", 1, "Value %.2f end %d", value, 3);
    check("the same format again");
  }
  char built[32];
  std::snprintf(built, sizeof built, "%s", "Made %d|%s");
  expected = libraryText(built, 17, "text");
  rt::dbgTrace(2, "TEST", "hw_test", 1, built, 17, "text");
  check("a built format");
  std::snprintf(built, sizeof built, "%s", "Made %s|%f");
  expected = libraryText(built, "other", 2.5);
  rt::dbgTrace(2, "TEST", "hw_test", 1, built, "other", 2.5);
  check("the built format's buffer rewritten");

  // Longer than the kept text: cut at 255 characters, as the library cuts it.
  std::string longText(400, 'x');
  expected = libraryText("%s|%d|%.3f", longText.c_str(), 5, 1.5);
  rt::dbgTrace(2, "TEST", "hw_test", 1, "%s|%d|%.3f", longText.c_str(), 5, 1.5);
  check("long text");
  expected = libraryText("%250s|%d|%.3f", "right", 123456, 98765.4321);
  rt::dbgTrace(2, "TEST", "hw_test", 1, "%250s|%d|%.3f", "right", 123456, 98765.4321);
  check("cut inside a number");
  EXPECT_EQ(std::strlen(rt::lastTraceText()), 255u);

  // A trace with a null format leaves an empty text; each trace counts once.
  rt::diagnosticsReset();
  rt::dbgTrace(2, "TEST", "hw_test", 1, "%d", 1);
  rt::dbgTrace(2, "TEST", "hw_test", 1, nullptr);
  EXPECT_STREQ(rt::lastTraceText(), "");
  EXPECT_EQ(rt::dbgTraceCount(), 2);
}
