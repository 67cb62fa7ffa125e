/*
 * Tests the OS layer in four parts: message queues, partition pools, circular lists, and
 * semaphores with task control blocks. The plain queue tests run with no scheduler installed, so a
 * call that asks to wait must return at once, and what they check is ring arithmetic, status codes
 * and refusals. The scheduler tests add tasks on a virtual clock: task bodies append lines with
 * tick times to a shared log, the test advances the clock, and the log then proves both the order
 * and the moment of each wake-up. Queues and semaphores live in state shared by the whole process,
 * so the fixtures reset it before and after each test; the list test works on its own nodes and
 * needs no fixture.
 */
#include "runtime/os.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "runtime/port/scheduler.h"

namespace rt {
namespace {

// Base fixture with no scheduler installed. The reset is what lets tests reuse queue ids (2, 5, 9,
// 12) and expect semaphore numbers to start at 0, whatever ran before them.
class OsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setSched(nullptr);
    osReset();
  }
  // Detaches the scheduler again, so the global pointer does not outlive a scheduler owned by a
  // derived fixture.
  void TearDown() override {
    setSched(nullptr);
    osReset();
  }
};

// ---------------------------------------------------------------- queues, no scheduler

TEST_F(OsTest, OsQueueProcessQueueTakesTwoHundredMessagesInOrder) {
  // 200 words of one-word messages make room for exactly 200 messages, so the send after the loop
  // is the first that cannot fit.
  ASSERT_EQ(osQueueCreate("ui_main_q", 40, 200, OS_FIXED_SIZE, 1, OS_PRIORITY), OS_SUCCESS);
  for (QWord i = 0; i < 200; ++i) ASSERT_EQ(osQueueSend(40, &i, 1, OS_NO_SUSPEND), OS_SUCCESS) << i;
  const QWord extra = 999;
  EXPECT_EQ(osQueueSend(40, &extra, 1, OS_NO_SUSPEND), OS_QUEUE_FULL);
  // Without a task to wait in, a send that asks to wait for room fails at once too.
  EXPECT_EQ(osQueueSend(40, &extra, 1, OS_SUSPEND), OS_QUEUE_FULL);

  // Nine bytes take the eight kept characters and the terminator. The x filling makes a name that
  // was not written show up in the comparison.
  char name[9] = "xxxxxxxx";
  uint32_t waiting = 0;
  ASSERT_EQ(osQueueInfo(name, 40, &waiting), OS_SUCCESS);
  EXPECT_STREQ(name, "ui_main_");  // eight characters kept
  EXPECT_EQ(waiting, 200u);

  for (QWord i = 0; i < 200; ++i) {
    QWord got = 0;
    uint32_t actual = 0;
    ASSERT_EQ(osQueueReceive(40, 1, &got, OS_NO_SUSPEND, &actual), OS_SUCCESS);
    ASSERT_EQ(got, i);
    ASSERT_EQ(actual, 1u);
  }
  QWord got = 0;
  EXPECT_EQ(osQueueReceive(40, 1, &got, OS_NO_SUSPEND), OS_QUEUE_EMPTY);
  EXPECT_EQ(osQueueReceive(40, 1, &got, OS_SUSPEND), OS_QUEUE_EMPTY);  // no task: no wait
  EXPECT_EQ(osQueueReceive(40, 1, &got, 50), OS_QUEUE_EMPTY);

  // The counters outlast the messages: the queue is empty again, yet the high-water mark stays at
  // 200. The two refused sends are not counted, so sends is 200 and not 202.
  QueueInfo info{};
  ASSERT_EQ(osQueueDetails(40, &info), OS_SUCCESS);
  EXPECT_EQ(info.sizeWords, 200u);
  EXPECT_EQ(info.freeWords, 200u);
  EXPECT_EQ(info.waiting, 0u);
  EXPECT_EQ(info.highWater, 200u);
  EXPECT_EQ(info.sends, 200u);
  EXPECT_EQ(info.messageType, OS_FIXED_SIZE);
  EXPECT_EQ(info.suspendType, OS_PRIORITY);
}

TEST_F(OsTest, OsQueueFixedRingIsWholeMessagesAndWraps) {
  // 10 words of 3-word messages: the ring is 9 words, three messages.
  ASSERT_EQ(osQueueCreate("dev", 3, 10, OS_FIXED_SIZE, 3, OS_FIFO), OS_SUCCESS);
  QueueInfo info{};
  ASSERT_EQ(osQueueDetails(3, &info), OS_SUCCESS);
  EXPECT_EQ(info.sizeWords, 9u);

  // Messages carry consecutive numbers (1 2 3, then 4 5 6, and so on), so a lost, repeated or torn
  // message breaks the sequence at the first wrong word.
  QWord m[3];
  QWord next = 1;
  auto send = [&] {
    for (QWord& w : m) w = next++;
    return osQueueSend(3, m, 3, OS_NO_SUSPEND);
  };
  for (int i = 0; i < 3; ++i) ASSERT_EQ(send(), OS_SUCCESS);
  EXPECT_EQ(send(), OS_QUEUE_FULL);
  // The refused send used up 10, 11 and 12 without storing them. Stepping back lets the next
  // stored message start at 10, right after the 9 already in the ring.
  next -= 3;
  // Around the ring twice: every message comes back whole and in order.
  QWord expect = 1;
  // Six rounds move 18 words through the 9-word ring. Each round takes one message before it sends
  // one, so three messages are still queued at the end, which the last check relies on.
  for (int round = 0; round < 6; ++round) {
    // The buffer is one word larger than a message: a receive accepts that and reports the true
    // size of 3, while a buffer that is too small is refused further down.
    QWord got[4] = {};
    uint32_t actual = 0;
    ASSERT_EQ(osQueueReceive(3, 4, got, OS_NO_SUSPEND, &actual), OS_SUCCESS);
    EXPECT_EQ(actual, 3u);
    for (int w = 0; w < 3; ++w) EXPECT_EQ(got[w], expect++);
    ASSERT_EQ(send(), OS_SUCCESS);
  }
  // Wrong sizes are refused and change nothing.
  EXPECT_EQ(osQueueSend(3, m, 2, OS_NO_SUSPEND), OS_INVALID_ARGUMENT);
  QWord small[2];
  EXPECT_EQ(osQueueReceive(3, 2, small, OS_NO_SUSPEND), OS_INVALID_ARGUMENT);
  uint32_t waiting = 0;
  osQueueInfo(nullptr, 3, &waiting);
  EXPECT_EQ(waiting, 3u);
}

TEST_F(OsTest, OsQueueVariableMessagesWrapWithTheirSizeWord) {
  // Ring of 8 words. `skip` words of traffic first move the read and write positions to `skip`;
  // then a `len`-word message is stored from there and must come back intact.
  struct Case {
    uint32_t skip;
    uint32_t len;
  };
  for (Case c : {Case{7, 3},    // size word is the last ring word, message at the start
                 Case{6, 3},    // size word and first word at the end, the rest wraps
                 Case{5, 3},    // fits exactly up to the end
                 Case{3, 7}}) { // the largest message, wrapping
    SCOPED_TRACE(::testing::Message() << "skip " << c.skip << " len " << c.len);
    osReset();
    ASSERT_EQ(osQueueCreate("var", 7, 8, OS_VARIABLE_SIZE, 7, OS_FIFO), OS_SUCCESS);
    // The filler's own size word takes one ring word too, so skip - 1 words of data move both
    // positions by skip. For skip 7, six words plus the size word leave the next write at index 7,
    // the last of the ring.
    std::vector<QWord> filler(c.skip - 1, 0xEE);
    QWord sink[7];
    ASSERT_EQ(osQueueSend(7, filler.data(), c.skip - 1, OS_NO_SUSPEND), OS_SUCCESS);
    ASSERT_EQ(osQueueReceive(7, 7, sink, OS_NO_SUSPEND), OS_SUCCESS);

    std::vector<QWord> msg;
    for (uint32_t i = 0; i < c.len; ++i) msg.push_back(0x100 + i);
    ASSERT_EQ(osQueueSend(7, msg.data(), c.len, OS_NO_SUSPEND), OS_SUCCESS);
    QueueInfo info{};
    osQueueDetails(7, &info);
    // Used space is the message plus its size word: a length of 3 leaves 8 - 4 = 4 words free, and
    // a length of 7 fills the ring and leaves 0.
    EXPECT_EQ(info.freeWords, 8 - (c.len + 1));

    QWord got[7] = {};
    uint32_t actual = 0;
    ASSERT_EQ(osQueueReceive(7, 7, got, OS_NO_SUSPEND, &actual), OS_SUCCESS);
    ASSERT_EQ(actual, c.len);
    EXPECT_EQ(std::vector<QWord>(got, got + actual), msg);
    osQueueDetails(7, &info);
    EXPECT_EQ(info.freeWords, 8u);
  }
}

TEST_F(OsTest, OsQueueVariableRoomCountsTheSizeWord) {
  ASSERT_EQ(osQueueCreate("var", 9, 8, OS_VARIABLE_SIZE, 4, OS_FIFO), OS_SUCCESS);
  const QWord m[4] = {1, 2, 3, 4};
  ASSERT_EQ(osQueueSend(9, m, 4, OS_NO_SUSPEND), OS_SUCCESS);  // 5 words
  EXPECT_EQ(osQueueSend(9, m, 3, OS_NO_SUSPEND), OS_QUEUE_FULL);  // needs 4, 3 left
  EXPECT_EQ(osQueueSend(9, m, 2, OS_NO_SUSPEND), OS_SUCCESS);     // 3 words
  // The ring is full by now, yet the answer is an invalid argument and not a full queue, so the
  // size is judged before the room. The array has only four words, so the refusal must also come
  // before the data is read.
  EXPECT_EQ(osQueueSend(9, m, 5, OS_NO_SUSPEND), OS_INVALID_ARGUMENT);  // above the maximum
  EXPECT_EQ(osQueueSend(9, m, 0, OS_NO_SUSPEND), OS_INVALID_ARGUMENT);
}

TEST_F(OsTest, OsQueueIdsThatWereNeverCreated) {
  uint32_t waiting = 7;
  EXPECT_EQ(osQueueInfo(nullptr, 12, &waiting), OS_INVALID_QUEUE);
  QueueInfo info{};
  EXPECT_EQ(osQueueDetails(12, &info), OS_INVALID_QUEUE);

  // A send to a missing queue fails, so the sender frees its message, and nothing is kept for a
  // queue made later under that id.
  const QWord m = 0xABCD;
  EXPECT_EQ(osQueueSend(12, &m, 1, OS_NO_SUSPEND), OS_INVALID_QUEUE);
  QWord got = 0;
  EXPECT_EQ(osQueueReceive(12, 1, &got, OS_NO_SUSPEND), OS_INVALID_QUEUE);
  // The queue is made under the id that was just refused. It must start empty, without the 0xABCD
  // sent earlier.
  ASSERT_EQ(osQueueCreate("late", 12, 200, OS_FIXED_SIZE, 1, OS_PRIORITY), OS_SUCCESS);
  EXPECT_EQ(osQueueReceive(12, 1, &got, OS_NO_SUSPEND), OS_QUEUE_EMPTY);

  // Ids beyond the table are refused, never looked up.
  for (uint32_t id : {256u, 65545u, 0xFFFFFFFFu}) {
    EXPECT_NE(osQueueSend(id, &m, 1, OS_NO_SUSPEND), OS_SUCCESS);
    EXPECT_NE(osQueueInfo(nullptr, id, &waiting), OS_SUCCESS);
    EXPECT_NE(osQueueReceive(id, 1, &got, OS_NO_SUSPEND), OS_SUCCESS);
    EXPECT_NE(osQueueCreate("x", id, 10, OS_FIXED_SIZE, 1, OS_FIFO), OS_SUCCESS);
  }
}

TEST_F(OsTest, OsQueueCreatedTwiceKeepsTheFirst) {
  ASSERT_EQ(osQueueCreate("first", 5, 200, OS_FIXED_SIZE, 1, OS_PRIORITY), OS_SUCCESS);
  const QWord m = 42;
  ASSERT_EQ(osQueueSend(5, &m, 1, OS_NO_SUSPEND), OS_SUCCESS);
  // Everything but the id differs from the first call, so any parameter taken over from the
  // refused call would show in the details below. The waiting message must survive as well.
  EXPECT_NE(osQueueCreate("second", 5, 10, OS_VARIABLE_SIZE, 4, OS_FIFO), OS_SUCCESS);
  QueueInfo info{};
  ASSERT_EQ(osQueueDetails(5, &info), OS_SUCCESS);
  EXPECT_STREQ(info.name, "first");
  EXPECT_EQ(info.sizeWords, 200u);
  EXPECT_EQ(info.waiting, 1u);
}

TEST_F(OsTest, OsQueueCreateRefusesBadParameters) {
  // Each call breaks one rule: an unknown message type, an unknown suspend type, a message of zero
  // words, a 3-word message in a 2-word ring. In the last, a variable message of 4 words needs 5
  // with its size word, but the ring has 4.
  EXPECT_EQ(osQueueCreate("q", 1, 200, 8, 1, OS_FIFO), OS_INVALID_ARGUMENT);
  EXPECT_EQ(osQueueCreate("q", 1, 200, OS_FIXED_SIZE, 1, 7), OS_INVALID_SUSPEND);
  EXPECT_EQ(osQueueCreate("q", 1, 200, OS_FIXED_SIZE, 0, OS_FIFO), OS_INVALID_SIZE);
  EXPECT_EQ(osQueueCreate("q", 1, 2, OS_FIXED_SIZE, 3, OS_FIFO), OS_INVALID_SIZE);
  EXPECT_EQ(osQueueCreate("q", 1, 4, OS_VARIABLE_SIZE, 4, OS_FIFO), OS_INVALID_SIZE);
  EXPECT_EQ(osQueueInfo(nullptr, 1, nullptr), OS_INVALID_QUEUE);  // none of them was made
}

TEST_F(OsTest, OsQueueDrainHandsOutEveryMessage) {
  ASSERT_EQ(osQueueCreate("var", 2, 16, OS_VARIABLE_SIZE, 4, OS_FIFO), OS_SUCCESS);
  const QWord a[1] = {10};
  const QWord b[3] = {20, 21, 22};
  const QWord c[2] = {30, 31};
  osQueueSend(2, a, 1, OS_NO_SUSPEND);
  osQueueSend(2, b, 3, OS_NO_SUSPEND);
  osQueueSend(2, c, 2, OS_NO_SUSPEND);

  // Static because the callback captures nothing and can only reach it that way. It therefore
  // keeps its contents if the test runs again in the same process, hence the clear.
  static std::vector<std::vector<QWord>> dropped;
  dropped.clear();
  osQueueDrain(2, [](const QWord* m, uint32_t n) { dropped.emplace_back(m, m + n); });
  EXPECT_EQ(dropped, (std::vector<std::vector<QWord>>{{10}, {20, 21, 22}, {30, 31}}));
  uint32_t waiting = 9;
  osQueueInfo(nullptr, 2, &waiting);
  EXPECT_EQ(waiting, 0u);
  osQueueDrain(77, [](const QWord*, uint32_t) { FAIL(); });  // not created: nothing
}

// ---------------------------------------------------------------- queues on the scheduler

class OsSchedTest : public OsTest {
 protected:
  // The base setup clears the scheduler pointer, so this one has to be installed after it.
  void SetUp() override {
    OsTest::SetUp();
    setSched(&s);
  }
  // Shutdown comes first, while the queues and the log still exist, because a test can end with a
  // task still blocked in a receive.
  void TearDown() override {
    s.shutdown();
    OsTest::TearDown();
  }
  int start(const char* name, int priority, std::function<void()> body) {
    int t = s.createTask(name, priority, std::move(body));
    s.resume(t);
    return t;
  }
  // Time moves only when a test calls advance, one tick per millisecond, which is why the tests
  // can compare exact tick values.
  Scheduler s{ClockMode::Virtual};
  std::vector<std::string> log;
};

TEST_F(OsSchedTest, OsQueueBlockedReceiverWakesOnSendBeforeTheSenderGoesOn) {
  ASSERT_EQ(osQueueCreate("rx", 20, 200, OS_FIXED_SIZE, 1, OS_PRIORITY), OS_SUCCESS);
  // Loops without end, so after its one message this task is waiting again when the test finishes.
  start("receiver", 5, [&] {
    for (;;) {
      QWord m = 0;
      Status st = osQueueReceive(20, 1, &m, OS_SUSPEND);
      log.push_back("got " + std::to_string(m) + " st " + std::to_string(st) + " at " +
                    std::to_string(osTicks()));
    }
  });
  // Has the same priority as the receiver, so the order in the log comes from the yield in the
  // send and not from one task outranking the other.
  start("sender", 5, [&] {
    osSleep(49);  // 50 ms
    const QWord m = 7;
    Status st = osQueueSend(20, &m, 1, OS_NO_SUSPEND);
    log.push_back("sent " + std::to_string(st));
  });
  s.advance(40);
  EXPECT_TRUE(log.empty());
  // At 40 ms the sender is still asleep and the receiver is the one task suspended on the queue.
  QueueInfo info{};
  osQueueDetails(20, &info);
  EXPECT_EQ(info.suspendedTasks, 1u);
  s.advance(20);
  // The send yields: the woken receiver runs before the sender continues.
  EXPECT_EQ(log, (std::vector<std::string>{"got 7 st 0 at 50", "sent 0"}));
}

TEST_F(OsSchedTest, OsQueueTimedReceiveRunsOutAtItsTime) {
  ASSERT_EQ(osQueueCreate("rx", 21, 200, OS_FIXED_SIZE, 1, OS_PRIORITY), OS_SUCCESS);
  start("receiver", 5, [&] {
    QWord m = 0;
    // A timeout given here counts from now, while the Until form below takes an absolute tick.
    // Starting at 0, the first wait ends at 30 and the second at 70, not at 100.
    Status st = osQueueReceive(21, 1, &m, 30);
    log.push_back("a " + std::to_string(st) + " at " + std::to_string(osTicks()));
    st = osQueueReceiveUntil(21, 1, &m, 70);
    log.push_back("b " + std::to_string(st) + " at " + std::to_string(osTicks()));
    // Would run out at 70 + 100 = 170; the sender wakes at 89 + 1 = 90 and ends the wait early.
    st = osQueueReceive(21, 1, &m, 100);  // a message comes at 90
    log.push_back("c " + std::to_string(st) + " " + std::to_string(m) + " at " +
                  std::to_string(osTicks()));
    st = osQueueReceiveUntil(21, 1, &m, 50);  // already past
    log.push_back("d " + std::to_string(st) + " at " + std::to_string(osTicks()));
  });
  start("sender", 6, [&] {
    osSleep(89);
    const QWord m = 5;
    osQueueSend(21, &m, 1, OS_NO_SUSPEND);
  });
  // Stops one tick short of the timeout, so a wait that ends early is caught as well as one that
  // ends late.
  s.advance(29);
  EXPECT_TRUE(log.empty());
  s.advance(1);
  EXPECT_EQ(log, std::vector<std::string>{"a -50 at 30"});
  s.advance(100);
  EXPECT_EQ(log, (std::vector<std::string>{"a -50 at 30", "b -50 at 70", "c 0 5 at 90",
                                           "d -50 at 90"}));
}

TEST_F(OsSchedTest, OsQueueSendWaitsForRoom) {
  ASSERT_EQ(osQueueCreate("small", 22, 2, OS_FIXED_SIZE, 1, OS_FIFO), OS_SUCCESS);
  start("sender", 5, [&] {
    // The ring holds two messages, so the third send blocks until the receiver takes one at tick
    // 20.
    for (QWord i = 1; i <= 3; ++i) {
      Status st = osQueueSend(22, &i, 1, OS_SUSPEND);
      log.push_back("sent " + std::to_string(i) + " st " + std::to_string(st) + " at " +
                    std::to_string(osTicks()));
    }
    const QWord late = 4;
    // The queue is full again with 2 and 3, and nobody receives any more, so the wait of 5 ticks
    // started at 20 runs out at 25. Message 4 is not stored, which leaves two waiting.
    Status st = osQueueSend(22, &late, 1, 5);
    log.push_back("timed st " + std::to_string(st) + " at " + std::to_string(osTicks()));
  });
  start("receiver", 6, [&] {
    osSleep(19);
    QWord m = 0;
    osQueueReceive(22, 1, &m, OS_NO_SUSPEND);
    log.push_back("took " + std::to_string(m));
  });
  s.advance(100);
  EXPECT_EQ(log, (std::vector<std::string>{"sent 1 st 0 at 0", "sent 2 st 0 at 0", "took 1",
                                           "sent 3 st 0 at 20", "timed st -50 at 25"}));
  uint32_t waiting = 0;
  osQueueInfo(nullptr, 22, &waiting);
  EXPECT_EQ(waiting, 2u);
}

TEST_F(OsSchedTest, OsWaitFromOutsideATaskDoesNotBlock) {
  ASSERT_EQ(osQueueCreate("rx", 23, 200, OS_FIXED_SIZE, 1, OS_PRIORITY), OS_SUCCESS);
  // A scheduler is installed here, but the test body is not one of its tasks. The waits report an
  // empty queue and not a timeout, and the sleep returns with the clock still at 0.
  QWord m = 0;
  EXPECT_EQ(osQueueReceive(23, 1, &m, OS_SUSPEND), OS_QUEUE_EMPTY);
  EXPECT_EQ(osQueueReceiveUntil(23, 1, &m, 1000), OS_QUEUE_EMPTY);
  osSleep(100);
  EXPECT_EQ(osTicks(), 0u);
}

TEST_F(OsSchedTest, OsSleepAddsOneTickAndTicksFollowTheClock) {
  // Sleeping n takes n + 1 ticks: 0 ends at tick 1, then 9 adds 10 and ends at 11.
  start("sleeper", 5, [&] {
    osSleep(0);
    log.push_back(std::to_string(osTicks()));
    osSleep(9);
    log.push_back(std::to_string(osTicks()));
  });
  s.advance(100);
  EXPECT_EQ(log, (std::vector<std::string>{"1", "11"}));
  EXPECT_EQ(osTicks(), 100u);
}

TEST_F(OsTest, OsTicksWithoutSchedulerIsZero) { EXPECT_EQ(osTicks(), 0u); }

// ---------------------------------------------------------------- partition pools

class OsPoolTest : public OsTest {
 protected:
  // The pool block belongs to the fixture and has to be given back explicitly; the base teardown
  // does not know about it.
  void TearDown() override {
    osFreePoolBlock(pool);
    OsTest::TearDown();
  }
  alignas(16) unsigned char area[256] = {};
  // Made while the fixture is constructed, which is before SetUp calls osReset, so a pool block
  // has to stay valid across a reset.
  PartitionPool* pool = osNewPoolBlock();
};

TEST_F(OsPoolTest, OsPoolCreateChecks) {
  // All the refused calls use the same block or none, and the good call after them still succeeds:
  // a failed create leaves the block unused. Once created, the block is refused for a second
  // create.
  EXPECT_EQ(osPoolCreate(nullptr, "p", area, sizeof area, 16, OS_FIFO), OS_INVALID_POOL);
  EXPECT_EQ(osPoolCreate(pool, "p", nullptr, sizeof area, 16, OS_FIFO), OS_INVALID_MEMORY);
  EXPECT_EQ(osPoolCreate(pool, "p", area, sizeof area, 0, OS_FIFO), OS_INVALID_SIZE);
  EXPECT_EQ(osPoolCreate(pool, "p", area, sizeof area, 300, OS_FIFO), OS_INVALID_SIZE);
  EXPECT_EQ(osPoolCreate(pool, "p", area, sizeof area, 16, 7), OS_INVALID_SUSPEND);
  ASSERT_EQ(osPoolCreate(pool, "p", area, sizeof area, 16, OS_FIFO), OS_SUCCESS);
  EXPECT_EQ(osPoolCreate(pool, "p", area, sizeof area, 16, OS_FIFO), OS_INVALID_POOL);
}

TEST_F(OsPoolTest, OsPartitionsAreHandedOutOnceAndComeBack) {
  ASSERT_EQ(osPoolCreate(pool, "p", area, sizeof area, 13, OS_PRIORITY), OS_SUCCESS);
  // The count is read from the pool and not worked out as 256 / 13, so the test does not depend on
  // how much room the pool needs for its own data or alignment.
  const uint32_t total = osPoolAvailable(pool);
  ASSERT_GT(total, 2u);
  std::vector<void*> got;
  void* p = nullptr;
  while (osPartitionAllocate(pool, &p, OS_NO_SUSPEND) == OS_SUCCESS) {
    std::memset(p, 0x5A, 13);  // the whole body is usable
    got.push_back(p);
  }
  EXPECT_EQ(got.size(), total);
  EXPECT_EQ(osPartitionAllocate(pool, &p, OS_NO_SUSPEND), OS_NO_PARTITION);
  // No scheduler is installed, so even a request to wait must come back. Only failure is required,
  // not a particular status.
  EXPECT_NE(osPartitionAllocate(pool, &p, OS_SUSPEND), OS_SUCCESS);
  for (std::size_t i = 0; i < got.size(); ++i) {
    for (std::size_t j = i + 1; j < got.size(); ++j) {
      // Compares each pair once; starts at least 13 bytes apart mean that no two bodies overlap.
      EXPECT_GE(std::abs(static_cast<unsigned char*>(got[i]) - static_cast<unsigned char*>(got[j])), 13);
    }
  }

  // With all other partitions still taken, this is the only free one, so the next allocation must
  // return the same address. The refused second release must not raise the count to 2.
  ASSERT_EQ(osPartitionDeallocate(got[1]), OS_SUCCESS);
  EXPECT_EQ(osPartitionDeallocate(got[1]), OS_INVALID_POINTER);  // already free
  EXPECT_EQ(osPoolAvailable(pool), 1u);
  ASSERT_EQ(osPartitionAllocate(pool, &p, OS_NO_SUSPEND), OS_SUCCESS);
  EXPECT_EQ(p, got[1]);

  EXPECT_EQ(osPartitionDeallocate(nullptr), OS_INVALID_POINTER);
  // An address inside a partition is not accepted in place of its start.
  EXPECT_EQ(osPartitionDeallocate(static_cast<unsigned char*>(got[0]) + 4), OS_INVALID_POINTER);
  EXPECT_EQ(osPartitionAllocate(pool, nullptr, OS_NO_SUSPEND), OS_INVALID_POINTER);
  PartitionPool* other = osNewPoolBlock();
  EXPECT_EQ(osPartitionAllocate(other, &p, OS_NO_SUSPEND), OS_INVALID_POOL);  // never created
  osFreePoolBlock(other);
}

// ---------------------------------------------------------------- circular lists

TEST(OsList, OsListPlacesByPriorityAndRemoves) {
  ListNode n[6];
  // The repeated 5s and 3s test the tie rule: nodes 1 and 5 share priority 3 and must keep that
  // order, as must nodes 0 and 2 with priority 5.
  const uint8_t prio[6] = {5, 3, 5, 1, 7, 3};
  ListNode* head = nullptr;
  for (int i = 0; i < 6; ++i) {
    n[i].priority = prio[i];
    csPriorityPlaceOnList(&head, &n[i]);
  }
  // Walks the ring from the head and turns each node back into its array index. It checks every
  // back link on the way, since a forward walk alone would miss a broken one.
  auto order = [&] {
    std::vector<int> v;
    if (!head) return v;
    ListNode* x = head;
    do {
      v.push_back(static_cast<int>(x - n));
      EXPECT_EQ(x->next->previous, x);
      x = x->next;
    } while (x != head);
    return v;
  };
  // Smaller numbers first; equal numbers in arrival order.
  EXPECT_EQ(order(), (std::vector<int>{3, 1, 5, 0, 2, 4}));

  csRemoveFromList(&head, &n[3]);  // the head: its successor takes over
  EXPECT_EQ(head, &n[1]);
  csRemoveFromList(&head, &n[2]);
  EXPECT_EQ(order(), (std::vector<int>{1, 5, 0, 4}));
  // Node 3 has the smallest number, 1, so placing by priority would have put it first. It also
  // shows that a removed node can be placed again.
  csPlaceOnList(&head, &n[3]);  // at the end, whatever its number
  EXPECT_EQ(order(), (std::vector<int>{1, 5, 0, 4, 3}));
  // Takes out the head each time, until the node added last is alone; removing that one must leave
  // a null head and not a node linked to itself.
  for (int i : {1, 5, 0, 4}) csRemoveFromList(&head, &n[i]);
  EXPECT_EQ(head, &n[3]);
  csRemoveFromList(&head, &n[3]);
  EXPECT_EQ(head, nullptr);
}

// ---------------------------------------------------------------- semaphores and tasks

TEST_F(OsTest, OsSemaphoresAreNumberedInCreationOrder) {
  // Starts at a value that is not success, so the check proves that the create call wrote the
  // status.
  Status st = -1;
  EXPECT_EQ(osSemCreate("ui_sem", 1, OS_PRIORITY, &st), 0u);
  EXPECT_EQ(st, OS_SUCCESS);
  EXPECT_EQ(osSemCreate("key_sem", 1, OS_PRIORITY), 1u);
  // Takes the numbers 2 to 41. The first two names must still be found afterwards, and an unknown
  // number gives an empty name and not a null pointer.
  for (int i = 0; i < 40; ++i) osSemCreate("more", 1, OS_PRIORITY);
  EXPECT_STREQ(osSemName(0), "ui_sem");
  EXPECT_STREQ(osSemName(1), "key_sem");
  EXPECT_STREQ(osSemName(500), "");
  EXPECT_EQ(osSemObtain(1, OS_SUSPEND), OS_SUCCESS);
  EXPECT_EQ(osSemObtain(1, OS_SUSPEND), OS_SUCCESS);  // never blocks, even when taken
  EXPECT_EQ(osSemRelease(1), OS_SUCCESS);
  osReset();
  EXPECT_EQ(osSemCreate("again", 1, OS_FIFO), 0u);
}

TEST_F(OsTest, OsTaskControlBlocksByTaskId) {
  // Asking twice for one id gives the same block, so callers may keep the pointer and share its
  // contents. kMaxTaskId itself is still valid; the first id refused is the one above it.
  EXPECT_EQ(osTaskControlBlock(10)->id, 10u);
  EXPECT_EQ(osTaskControlBlock(10), osTaskControlBlock(10));
  EXPECT_NE(osTaskControlBlock(10), osTaskControlBlock(11));
  EXPECT_NE(osTaskControlBlock(kMaxTaskId), nullptr);
  EXPECT_EQ(osTaskControlBlock(kMaxTaskId + 1), nullptr);
  EXPECT_EQ(osTaskSuspend(3), OS_SUCCESS);
}

}  // namespace
}  // namespace rt
