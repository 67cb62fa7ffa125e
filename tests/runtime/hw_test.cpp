#include "runtime/port/hw.h"

#include <gtest/gtest.h>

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
