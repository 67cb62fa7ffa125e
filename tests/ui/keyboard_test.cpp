// The keyboard driver: command frames on the "KEYBOARD" device, key bytes to the key process,
// and the port writes of the hardware watchdog and the super-I/O sequences.
#include "ui/keyboard.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "runtime/cio.h"
#include "runtime/os.h"
#include "runtime/port/scheduler.h"
#include "runtime/sdl.h"
#include "ui/p_key.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A keyboard device that keeps what it is sent.
struct FakeKeyboard {
  std::vector<Bytes> frames;
  int opens = 0;
  int closes = 0;
  rt::CioReceiveCallback receive = nullptr;
};
// The driver callbacks are plain functions with no context argument, so they reach the running
// test's device through this pointer. SetUp points it at the fixture's dev, and TearDown clears it
// last, so a callback made during the resets would still find a device.
FakeKeyboard* fake = nullptr;

uint32_t fakeOpen(uint32_t, rt::CioReceiveCallback receive, rt::CioStatus* status) {
  ++fake->opens;
  fake->receive = receive;
  *status = rt::CIO_OK;
  return 7;
}
void fakeWrite(uint32_t, const void* buffer, uint32_t length, rt::CioStatus* status) {
  const auto* b = static_cast<const uint8_t*>(buffer);
  // The bytes are copied because the buffer belongs to the caller. One call makes one entry, which
  // lets a test tell a frame sent whole from one sent in pieces.
  fake->frames.emplace_back(b, b + length);
  *status = rt::CIO_OK;
}
void fakeClose(uint32_t, rt::CioStatus* status) {
  ++fake->closes;
  *status = rt::CIO_OK;
}

class KeyboardDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    rt::osReset();
    rt::cioReset();
    rt::cioInit();
    ui::kbdReset();
    fake = &dev;
  }
  void TearDown() override {
    ui::kbdReset();
    rt::cioReset();
    rt::osReset();
    fake = nullptr;
  }
  // Kept out of SetUp because one test must open the keyboard before a driver exists.
  void registerKeyboard() {
    ASSERT_EQ(rt::cioRegisterDriver("KEYBOARD", 0, fakeOpen, nullptr, nullptr, nullptr, fakeWrite, fakeClose),
              rt::CIO_OK);
  }
  FakeKeyboard dev;
};

TEST_F(KeyboardDriver, CommandFramesAreWrittenAsOneWriteEach) {
  registerKeyboard();
  ASSERT_NE(ui::kbdOpen(), rt::kCioNoHandle);
  EXPECT_EQ(dev.receive, ui::postKey);
  struct Case {
    uint8_t code;
    uint16_t a, b;
    Bytes frame;  // empty: nothing written
  };
  // Sixteen-bit arguments go out high byte first: 13000 is 0x32C8, so code 138 sends 0x32, 0xC8.
  // Code 132 carries two values in one frame, the low byte of argument 1 and then, after a second
  // code byte 133, both bytes of argument 2.
  const Case cases[] = {
      {132, 0x12, 0xABCD, {132, 0x12, 133, 0xAB, 0xCD}},
      {137, 0x1234, 0x5555, {137, 0x12, 0x34}},  // argument 2 ignored
      {138, 13000, 0, {138, 0x32, 0xC8}},
      {131, 0x0108, 0x7777, {131, 0x08}},  // only the low byte
      {128, 0xFFFF, 0xFFFF, {128}},
      {135, 1, 2, {135}},
      {136, 0, 0, {136}},
      {129, 1, 2, {}},
      {130, 1, 2, {}},
      {133, 1, 2, {}},
      {134, 1, 2, {}},
      {0, 0, 0, {}},
      {255, 0, 0, {}},
  };
  for (const Case& c : cases) {
    // Dropping the previous case's frames makes the size check below count this command alone.
    dev.frames.clear();
    ui::kbdCommand(c.code, c.a, c.b);
    if (c.frame.empty()) {
      EXPECT_TRUE(dev.frames.empty()) << "code " << int(c.code);
    } else {
      ASSERT_EQ(dev.frames.size(), 1u) << "code " << int(c.code);
      EXPECT_EQ(dev.frames[0], c.frame) << "code " << int(c.code);
    }
  }
}

TEST_F(KeyboardDriver, OpenClosesTheHandleLeftOpenAndCreatesTheSemaphoreEachTime) {
  registerKeyboard();
  // The boot-mode selection opened the device into the same handle with a callback of its own.
  rt::CioStatus st = 0;
  const rt::CioHandle bootHandle = rt::cioOpen("KEYBOARD", nullptr, &st);
  ui::kbdSetHandle(bootHandle);
  // Counted while the boot handle is still open. kbdOpen gives that one back and takes one, so the
  // count must come out unchanged; a leaked handle would lower it.
  const int freeBefore = rt::cioFreeHandles();
  const rt::CioHandle h = ui::kbdOpen();
  EXPECT_EQ(dev.closes, 1);
  EXPECT_NE(h, bootHandle);
  EXPECT_EQ(ui::kbdHandle(), h);
  EXPECT_EQ(rt::cioFreeHandles(), freeBefore);
  // The old handle must stay dead although the device is open again, so a stale copy cannot write
  // through the new one.
  EXPECT_EQ(rt::cioWrite(bootHandle, "x", 1), rt::CIO_BAD_HANDLE);
  ui::kbdOpen();
  EXPECT_EQ(dev.closes, 2);
  int keyboardSemaphores = 0;
  for (uint32_t i = 0; i < 16; ++i)
    if (std::strcmp(rt::osSemName(i), "KEYBOARD") == 0) ++keyboardSemaphores;
  // Two kbdOpen calls leave two semaphores of the same name, because a reopen creates another one
  // without reusing the first.
  EXPECT_EQ(keyboardSemaphores, 2);
}

TEST_F(KeyboardDriver, WithoutADeviceTheHandleIsNoneAndCommandsGoNowhere) {
  EXPECT_EQ(ui::kbdOpen(), rt::kCioNoHandle);
  EXPECT_EQ(ui::kbdHandle(), rt::kCioNoHandle);
  ui::kbdCommand(132, 1, 2);  // the write fails inside the device layer and is ignored
  registerKeyboard();
  // Registering the driver afterwards does not help: the stored handle stays none until the next
  // kbdOpen, so even code 128, normally a one-byte frame, writes nothing.
  ui::kbdCommand(128, 0, 0);
  EXPECT_TRUE(dev.frames.empty());
}

// ------------------------------------------------------------------ key bytes
TEST(KeyboardPostKey, SendsOnlyTheFirstByteAsAKeyMessage) {
  rt::osReset();
  rt::Scheduler sched(rt::ClockMode::Virtual);
  rt::setSched(&sched);
  std::vector<std::pair<uint32_t, Bytes>> got;  // (sender, block)
  sched.runExclusive([&] {
    ASSERT_EQ(rt::osQueueCreate("key", 13, 200, rt::OS_FIXED_SIZE, 1, rt::OS_PRIORITY), rt::OS_SUCCESS);
    const uint8_t knob[2] = {0xE0, 0x4B};
    EXPECT_EQ(ui::postKey(knob, 2, 0), rt::OS_SUCCESS);
    const uint8_t next[1] = {0x4B};
    EXPECT_EQ(ui::postKey(next, 99, 0), rt::OS_SUCCESS);  // the length is not read
    rt::QWord w = 0;
    // A queue word is the address of a signal block, which the receiver must free. The bytes are
    // copied first because the checks run after the block is gone.
    while (rt::osQueueReceive(13, 1, &w, rt::OS_NO_SUSPEND) == rt::OS_SUCCESS) {
      auto* s = reinterpret_cast<uint8_t*>(w);
      got.emplace_back(rt::sigSender(s), Bytes(s, s + rt::g2s_size(s)));
      rt::g2s_free(s);
    }
  });
  ASSERT_EQ(got.size(), 2u);
  for (const auto& [sender, block] : got) {
    EXPECT_EQ(sender, 0u);
    // Ten header bytes and one key byte, so the key sits at offset 10.
    ASSERT_EQ(block.size(), 11u);
    EXPECT_EQ(rt::sigNumber(block.data()), ui::SIG_KEY_MESSAGE);
  }
  EXPECT_EQ(got[0].second[10], 0xE0);
  EXPECT_EQ(got[1].second[10], 0x4B);
  sched.shutdown();
  // The scheduler is a local of this test, so the global pointer must be cleared before it goes
  // out of scope.
  rt::setSched(nullptr);
  rt::osReset();
}

// ------------------------------------------------------------------ port writes
std::vector<std::pair<uint16_t, uint8_t>> portWrites;
void recordPort(uint16_t port, uint8_t value) { portWrites.emplace_back(port, value); }

class KeyboardPorts : public ::testing::Test {
 protected:
  void SetUp() override {
    // The list is a global that outlives each test, so it starts empty here.
    portWrites.clear();
    ui::kbdSetPortWriteHook(recordPort);
  }
  void TearDown() override { ui::kbdReset(); }
};

TEST_F(KeyboardPorts, WatchdogKickWritesOnlyEvenValues) {
  // Bit 0 decides: 3 and 1 are dropped, while 2 and 0 reach port 0x201 in the order they were
  // given.
  ui::wdPortWrite(3);
  EXPECT_TRUE(portWrites.empty());
  ui::wdPortWrite(2);
  ui::wdPortWrite(1);
  ui::wdPortWrite(0);
  EXPECT_EQ(portWrites, (std::vector<std::pair<uint16_t, uint8_t>>{{0x201, 2}, {0x201, 0}}));
}

TEST_F(KeyboardPorts, SuperIoSequencesInOrder) {
  using W = std::vector<std::pair<uint16_t, uint8_t>>;
  ui::sioInit();
  // Between the opening 0x55 and the closing 0xAA, each write to 0x370 is followed by one to
  // 0x371. Comparing the whole list pins the pairing and the order, not just the values.
  EXPECT_EQ(portWrites, (W{{0x370, 0x55}, {0x370, 0x07}, {0x371, 0x08}, {0x370, 0xF1}, {0x371, 0x80},
                           {0x370, 0xF2}, {0x371, 0x02}, {0x370, 0xF3}, {0x371, 0xC1}, {0x370, 0xF4},
                           {0x371, 0x00}, {0x370, 0x30}, {0x371, 0x01}, {0x370, 0xAA}}));
  portWrites.clear();
  ui::sioPowerControl();
  // The same opening and closing as above, but 0xF1 to 0xF3 are left alone and 0xF4 is followed by
  // 0x04 where sioInit writes 0x00.
  EXPECT_EQ(portWrites, (W{{0x370, 0x55}, {0x370, 0x07}, {0x371, 0x08}, {0x370, 0xF4}, {0x371, 0x04},
                           {0x370, 0x30}, {0x371, 0x01}, {0x370, 0xAA}}));
}

}  // namespace
