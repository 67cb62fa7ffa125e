/*
 * Exercises the common-data table from both ends: a test fills the publisher's buffer, an update
 * passes it to the store, and a reader's get copies it into that reader's own buffer. The result
 * of a get tells whether the item is valid, while the buffer shows whether a copy was made. An
 * item has to be shared before an update or a get on it succeeds.
 */
#include "runtime/cdts.h"

#include <gtest/gtest.h>

#include <cstring>

#include "runtime/os.h"

namespace {

class CommonData : public ::testing::Test {
 protected:
  void SetUp() override {
    rt::osReset();
    rt::CommonDataInit();
  }
  void TearDown() override { rt::osReset(); }
  void age(int passes) {
    for (int i = 0; i < passes; ++i) rt::CommonDataAge();
  }
  uint8_t pub[8] = {};
  uint8_t store[8] = {};
  uint8_t reader[8] = {};
};

TEST_F(CommonData, AReaderGetsEachUpdateOnce) {
  ASSERT_EQ(rt::ShareCommonData(0, pub, store, 8, 1000), 1);
  ASSERT_EQ(rt::AccessCommonData(0, 3, reader), 1);
  EXPECT_EQ(rt::GetCommonData(0, 3), 0) << "nothing published yet";
  pub[0] = 42;
  rt::UpdateCommonData(0);
  EXPECT_EQ(rt::GetCommonData(0, 3), 1);
  EXPECT_EQ(reader[0], 42);
  reader[0] = 7;  // the reader's own change stays until the next update
  // The result is 1 although nothing is copied: it stands for a valid item, not for new data.
  EXPECT_EQ(rt::GetCommonData(0, 3), 1);
  EXPECT_EQ(reader[0], 7);
  pub[0] = 43;
  rt::UpdateCommonData(0);
  EXPECT_EQ(rt::GetCommonData(0, 3), 1);
  EXPECT_EQ(reader[0], 43);
}

TEST_F(CommonData, ItemsAgeOutAfterTheirTimeOutUnlessItIsZero) {
  uint8_t pub2[4] = {}, store2[4] = {}, reader2[4] = {};
  rt::ShareCommonData(0, pub, store, 8, 1000);
  rt::AccessCommonData(0, 1, reader);
  rt::ShareCommonData(12, pub2, store2, 4, 0);
  rt::AccessCommonData(12, 1, reader2);
  rt::UpdateCommonData(0);
  rt::UpdateCommonData(12);
  // With a time-out of 1000 the item survives nine passes and is gone at the tenth, so one pass
  // takes 100 off it.
  age(9);
  EXPECT_EQ(rt::GetCommonData(0, 1), 1);
  age(1);
  EXPECT_EQ(rt::GetCommonData(0, 1), 0);
  // Item 12 has now seen 60 passes, and its time-out of 0 keeps it valid.
  age(50);
  EXPECT_EQ(rt::GetCommonData(12, 1), 1);
}

TEST_F(CommonData, RegistrationsHappenOnce) {
  uint8_t other[8] = {};
  EXPECT_EQ(rt::ShareCommonData(5, pub, store, 8, 0), 1);
  EXPECT_EQ(rt::ShareCommonData(5, other, store, 8, 0), 0);
  EXPECT_EQ(rt::AccessCommonData(5, 9, reader), 1);
  EXPECT_EQ(rt::AccessCommonData(5, 9, other), 0);
  pub[1] = 5;
  rt::UpdateCommonData(5);
  rt::GetCommonData(5, 9);
  EXPECT_EQ(reader[1], 5) << "the first publisher and reader buffers are kept";
}

TEST_F(CommonData, NumbersOutOfRangeAreRejected) {
  // 26 is refused as an item number and 57 as a reader number. 0xFFFFFFFF would pass a signed
  // upper-limit check as -1.
  EXPECT_EQ(rt::ShareCommonData(26, pub, store, 8, 0), 0);
  EXPECT_EQ(rt::ShareCommonData(0xFFFFFFFF, pub, store, 8, 0), 0);
  EXPECT_EQ(rt::AccessCommonData(26, 0, reader), 0);
  EXPECT_EQ(rt::AccessCommonData(0, 57, reader), 0);
  EXPECT_EQ(rt::AccessCommonData(0, 0xFFFFFFFF, reader), 0);
  EXPECT_EQ(rt::UpdateCommonData(26), 0);
  EXPECT_EQ(rt::GetCommonData(26, 0), 0);
  EXPECT_EQ(rt::GetCommonData(0, 57), 0);
  EXPECT_EQ(rt::UpdateCommonData(3), 0) << "no publisher";
  rt::AccessCommonData(4, 2, reader);
  EXPECT_EQ(rt::GetCommonData(4, 2), 0) << "item 4 has no publisher";
}

}  // namespace
