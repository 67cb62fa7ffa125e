/*
 * Checks the handle layer that sits between callers and device drivers. An open looks the driver
 * up by name, takes a slot from a ring of free ones and calls the driver's open; the device value
 * it returns is handed to the driver on later calls through that handle. Most of the checks use a
 * recording driver whose entries log into one shared object, so a test can compare the calls that
 * got through with those stopped earlier. The later tests put the audio, discrete and CDI/VDI
 * drivers behind the same calls. A driver has to be registered before its name can be opened.
 */
#include "runtime/cio.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/device_config.h"
#include "runtime/os.h"

namespace rt {
namespace {

// A driver that records what reaches it; its open and close answer with a status the test sets.
struct Recorder {
  CioStatus openStatus = CIO_OK;
  CioStatus closeStatus = CIO_OK;
  uint32_t driverData = 0;
  CioReceiveCallback receive = nullptr;
  std::vector<std::string> calls;
  std::string written;
};
// The driver entries are plain functions with no pointer to the fixture, so what they record lives
// here. SetUp replaces it, which keeps calls and chosen statuses from reaching the next test.
Recorder rec;

uint32_t recOpen(uint32_t data, CioReceiveCallback receive, CioStatus* status) {
  rec.driverData = data;
  rec.receive = receive;
  rec.calls.push_back("open");
  *status = rec.openStatus;
  // 0x1234 is 4660 in decimal, the device number that appears in the recorded call texts. It
  // differs from the caller's handle, so passing the wrong one of the two would show.
  return 0x1234;
}
uint32_t recTell(uint32_t device, CioStatus* status) {
  rec.calls.push_back("tell " + std::to_string(device));
  *status = CIO_OK;
  return 77;
}
void recSeek(uint32_t device, int32_t offset, int origin, CioStatus* status) {
  rec.calls.push_back("seek " + std::to_string(device) + " " + std::to_string(offset) + " " + std::to_string(origin));
  *status = CIO_SEEK_ERROR;
}
// Writes through result, so a call that gets this far needs a real uint32_t there. The null
// results in the bad-handle test are stopped before this entry.
void recControl(uint32_t device, uint32_t code, uintptr_t argument, void* result, CioStatus* status) {
  rec.calls.push_back("control " + std::to_string(device) + " " + std::to_string(code) + " " +
                      std::to_string(argument));
  *static_cast<uint32_t*>(result) = 99;
  *status = CIO_OK;
}
void recWrite(uint32_t device, const void* buffer, uint32_t length, CioStatus* status) {
  rec.calls.push_back("write " + std::to_string(device));
  rec.written.assign(static_cast<const char*>(buffer), length);
  *status = CIO_OK;
}
void recClose(uint32_t device, CioStatus* status) {
  rec.calls.push_back("close " + std::to_string(device));
  *status = rec.closeStatus;
}

int receiveNothing(const uint8_t*, int, int) { return 0; }

class Cio : public ::testing::Test {
 protected:
  // cioInit comes after the resets because it creates a semaphore in the freshly reset OS. The
  // device configuration is reset too, since one test overwrites its rows in place.
  void SetUp() override {
    osReset();
    DeviceConfigReset();
    cioReset();
    cioInit();
    rec = Recorder{};
  }
  void TearDown() override {
    cioReset();
    osReset();
  }
  void registerRecorder(const char* name = "REC") {
    // A failed ASSERT leaves only this helper; the test that called it runs on without its driver.
    ASSERT_EQ(cioRegisterDriver(name, 5, recOpen, recTell, recSeek, recControl, recWrite, recClose), CIO_OK);
  }
};

TEST_F(Cio, StatusTexts) {
  const char* expected[] = {"Okie-Dokie", "Bad Handle", "No Handles Available", "Bad device name",
                            "Device already open", "Device not open", "Illegal read", "Open error",
                            "Close error", "Tell error", "Seek error", "Write error",
                            "Read error", "Unsupported operation", "Buffer overflow", "Out of range"};
  // Codes 0 to 15 have a text each; 16 and -1 lie just outside at either end.
  for (CioStatus c = 0; c < 16; ++c) EXPECT_STREQ(cioStatusText(c), expected[c]) << c;
  EXPECT_STREQ(cioStatusText(16), "invalid error code");
  EXPECT_STREQ(cioStatusText(static_cast<CioStatus>(-1)), "invalid error code");
}

TEST_F(Cio, InitCreatesTheLock) {
  bool found = false;
  // The lock is looked for by name, so its semaphore number may change within the first eight.
  // osSemName must return a non-null string for unused numbers as well, because a std::string is
  // built from it.
  for (uint32_t i = 0; i < 8; ++i) found = found || std::string(osSemName(i)) == "CIO lock";
  EXPECT_TRUE(found);
  // One of the 128 slots stays in the ring, which leaves 127 to hand out.
  EXPECT_EQ(cioFreeHandles(), 127);
}

// The devices that start-up and the processes open have no driver here.
TEST_F(Cio, DevicesWithoutADriverAreBadNames) {
  registerRecorder();
  // "rec" and "REC " show that a name must match in case and length, even with "REC" registered.
  const char* const names[] = {"KEYBOARD", "DISCRETE", "EEPROM", "BAROALT", "NavComm", "ARINC743", "ARINC429_TX1",
                           "MAPCOM1", "InternalGPS_Hi", "COM1RX", "rec", "REC ", "", nullptr};
  for (const char* name : names) {
    CioStatus st = CIO_OK;
    EXPECT_EQ(cioOpen(name, receiveNothing, &st), kCioNoHandle) << (name ? name : "null");
    EXPECT_EQ(st, CIO_BAD_DEVICE_NAME);
    EXPECT_STREQ(cioStatusText(st), "Bad device name");
    EXPECT_EQ(cioFreeHandles(), 127);
  }
  EXPECT_TRUE(rec.calls.empty());
}

// Handles that name no open slot give a status and never reach a driver or an index outside the
// table: the failed-open value, slots beyond the 128, a slot never opened, a set top bit.
TEST_F(Cio, InvalidHandlesGiveBadHandle) {
  registerRecorder();
  CioStatus st;
  const CioHandle open = cioOpen("REC", nullptr, &st);
  ASSERT_EQ(st, CIO_OK);
  ASSERT_EQ(open, 0u);  // first open: slot 0, sequence 0
  // The low byte of a handle is its slot and the bits above are a tag. 0x100 therefore names slot
  // 0, which is open, but with the wrong tag, and is refused like the others.
  for (CioHandle h : {kCioNoHandle, CioHandle{200}, CioHandle{255}, CioHandle{128}, CioHandle{127},
                      CioHandle{1}, CioHandle{0x80000000}, CioHandle{0x100}}) {
    uint32_t pos = 5;
    EXPECT_EQ(cioTell(h, &pos), CIO_BAD_HANDLE) << h;
    // A refused tell leaves the caller's variable as it was.
    EXPECT_EQ(pos, 5u);
    EXPECT_EQ(cioSeek(h, 0, 0), CIO_BAD_HANDLE) << h;
    EXPECT_EQ(cioIoctl(h, 2, 0, nullptr), CIO_BAD_HANDLE) << h;
    EXPECT_EQ(cioWrite(h, "x", 1), CIO_BAD_HANDLE) << h;
    EXPECT_EQ(cioClose(h), CIO_BAD_HANDLE) << h;
  }
  EXPECT_EQ(rec.calls, std::vector<std::string>{"open"});
}

TEST_F(Cio, EntriesGetTheDeviceHandleAndArguments) {
  registerRecorder();
  CioStatus st;
  const CioHandle h = cioOpen("REC", receiveNothing, &st);
  ASSERT_EQ(st, CIO_OK);
  EXPECT_EQ(rec.driverData, 5u);
  EXPECT_EQ(rec.receive, &receiveNothing);
  uint32_t pos = 0;
  EXPECT_EQ(cioTell(h, &pos), CIO_OK);
  EXPECT_EQ(pos, 77u);
  EXPECT_EQ(cioSeek(h, -3, 2), CIO_SEEK_ERROR);  // the driver's own status comes back
  uint32_t result = 0;
  EXPECT_EQ(cioIoctl(h, 6, 40, &result), CIO_OK);
  EXPECT_EQ(result, 99u);
  EXPECT_EQ(cioWrite(h, "hello", 5), CIO_OK);
  EXPECT_EQ(rec.written, "hello");
  EXPECT_EQ(cioClose(h), CIO_OK);
  const std::vector<std::string> calls = {"open", "tell 4660", "seek 4660 -3 2", "control 4660 6 40",
                                          "write 4660", "close 4660"};
  EXPECT_EQ(rec.calls, calls);
  EXPECT_EQ(cioFreeHandles(), 127);
}

TEST_F(Cio, FailedOpenAndFailedCloseKeepTheRing) {
  registerRecorder();
  rec.openStatus = CIO_ALREADY_OPEN;
  CioStatus st = CIO_OK;
  EXPECT_EQ(cioOpen("REC", nullptr, &st), kCioNoHandle);
  EXPECT_EQ(st, CIO_ALREADY_OPEN);
  // The slot taken for the open went back to the ring when the driver refused.
  EXPECT_EQ(cioFreeHandles(), 127);

  rec.openStatus = CIO_OK;
  const CioHandle h = cioOpen("REC", nullptr, &st);
  ASSERT_EQ(st, CIO_OK);
  rec.closeStatus = CIO_CLOSE_ERROR;
  EXPECT_EQ(cioClose(h), CIO_CLOSE_ERROR);
  // A close that the driver fails keeps the slot in use, so the caller still owns the handle and
  // has to close it again.
  EXPECT_EQ(cioFreeHandles(), 126);
  EXPECT_EQ(cioWrite(h, "a", 1), CIO_OK);  // still open
  rec.closeStatus = CIO_OK;
  EXPECT_EQ(cioClose(h), CIO_OK);
  EXPECT_EQ(cioFreeHandles(), 127);
}

TEST_F(Cio, AtMost127HandlesAndStaleHandlesAreRefused) {
  registerRecorder();
  std::vector<CioHandle> handles;
  CioStatus st = CIO_OK;
  for (int i = 0; i < 127; ++i) {
    handles.push_back(cioOpen("REC", nullptr, &st));
    ASSERT_EQ(st, CIO_OK) << i;
    // A fresh ring hands out its slots in rising order, here 0 to 126.
    EXPECT_EQ(handles.back() & 0xFF, static_cast<CioHandle>(i));
  }
  EXPECT_EQ(cioOpen("REC", nullptr, &st), kCioNoHandle);
  EXPECT_EQ(st, CIO_NO_HANDLES);
  EXPECT_EQ(cioFreeHandles(), 0);

  // Closing one frees one place; the next open takes slot 127 (the ring's order), the one after
  // that the closed slot again, under a new tag.
  const CioHandle closed = handles[3];
  ASSERT_EQ(cioClose(closed), CIO_OK);
  const CioHandle h127 = cioOpen("REC", nullptr, &st);
  EXPECT_EQ(st, CIO_OK);
  EXPECT_EQ(h127 & 0xFF, 127u);
  // Slot 3 is free again, but it is now the one slot the ring holds back: 126 of the first handles
  // and h127 make 127 open.
  EXPECT_EQ(cioOpen("REC", nullptr, &st), kCioNoHandle);
  EXPECT_EQ(st, CIO_NO_HANDLES);
  // Slot 127 joins the ring behind slot 3, which has waited there longer, so the next open gets 3.
  ASSERT_EQ(cioClose(h127), CIO_OK);
  const CioHandle reopened = cioOpen("REC", nullptr, &st);
  ASSERT_EQ(st, CIO_OK);
  EXPECT_EQ(reopened & 0xFF, 3u);
  EXPECT_NE(reopened, closed);
  // Both handles name slot 3, which is open; only the tag tells the stale one apart.
  EXPECT_EQ(cioWrite(closed, "x", 1), CIO_BAD_HANDLE);
  EXPECT_EQ(cioClose(closed), CIO_BAD_HANDLE);
  EXPECT_EQ(cioWrite(reopened, "x", 1), CIO_OK);
}

TEST_F(Cio, DefaultEntriesAndTheDriverLimit) {
  // A driver may leave out its entries: a missing open or close counts as success, while the other
  // four answer that they are unsupported.
  ASSERT_EQ(cioRegisterDriver("BARE", 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), CIO_OK);
  CioStatus st;
  const CioHandle h = cioOpen("BARE", nullptr, &st);
  ASSERT_EQ(st, CIO_OK);
  uint32_t pos = 0;
  EXPECT_EQ(cioTell(h, &pos), CIO_UNSUPPORTED);
  EXPECT_EQ(cioSeek(h, 0, 0), CIO_UNSUPPORTED);
  EXPECT_EQ(cioIoctl(h, 2, 0, nullptr), CIO_UNSUPPORTED);
  EXPECT_EQ(cioWrite(h, "x", 1), CIO_UNSUPPORTED);
  EXPECT_EQ(cioClose(h), CIO_OK);

  // Starts at 1 because "BARE" already holds a place; D1 up to kCioDrivers - 1 fill the rest.
  for (int i = 1; i < kCioDrivers; ++i)
    ASSERT_EQ(cioRegisterDriver(std::string(1, 'D').append(std::to_string(i)).c_str(), 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr),
              CIO_OK);
  EXPECT_EQ(cioRegisterDriver("LATE", 0, recOpen, nullptr, nullptr, nullptr, nullptr, nullptr), CIO_BUFFER_OVERFLOW);
  EXPECT_EQ(cioOpen("LATE", nullptr, &st), kCioNoHandle);
  EXPECT_EQ(st, CIO_BAD_DEVICE_NAME);
  // "D99" exists only if kCioDrivers is at least 100, so a smaller table would fail here.
  cioOpen("D99", nullptr, &st);
  EXPECT_EQ(st, CIO_OK);
}

TEST_F(Cio, FirstDriverOfANameWinsAndNamesAreCut) {
  ASSERT_EQ(cioRegisterDriver("SAME", 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), CIO_OK);
  // Registering a name twice still returns CIO_OK, as the helper asserts; the second driver is
  // just not the one an open finds.
  registerRecorder("SAME");
  registerRecorder("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
  CioStatus st;
  cioOpen("SAME", nullptr, &st);
  EXPECT_EQ(st, CIO_OK);
  EXPECT_TRUE(rec.calls.empty());
  // The 26-letter name is found under its first 24 letters, A to X.
  cioOpen("ABCDEFGHIJKLMNOPQRSTUVWX", nullptr, &st);
  EXPECT_EQ(st, CIO_OK);
  EXPECT_EQ(rec.calls, std::vector<std::string>{"open"});
}

TEST_F(Cio, AudioChannels) {
  ASSERT_EQ(AudioDriverRegister(), CIO_OK);
  CioStatus st;
  const CioHandle a = cioOpen("AUDIO", nullptr, &st);
  ASSERT_EQ(st, CIO_OK);
  const CioHandle b = cioOpen("AUDIO", nullptr, &st);
  ASSERT_EQ(st, CIO_OK);
  EXPECT_EQ(AudioChannelDma(0), 0);  // "[AUDIO]:DMA_0"
  EXPECT_EQ(AudioChannelDma(1), 1);  // "[AUDIO]:DMA_1"
  // Both channels are taken, so the driver refuses a third open and the slot goes back: 127 less 2
  // leaves 125.
  EXPECT_EQ(cioOpen("AUDIO", nullptr, &st), kCioNoHandle);
  EXPECT_EQ(st, CIO_ALREADY_OPEN);
  EXPECT_EQ(cioFreeHandles(), 125);

  const uint8_t samples[300] = {};
  EXPECT_EQ(cioWrite(b, samples, sizeof samples), CIO_OK);
  EXPECT_EQ(cioWrite(b, samples, 12), CIO_OK);
  // Bytes add up per channel over several writes: 300 + 12 = 312.
  EXPECT_EQ(AudioChannelBytesWritten(1), 312u);
  EXPECT_EQ(AudioChannelBytesWritten(0), 0u);
  EXPECT_EQ(cioWrite(a, nullptr, 4), CIO_WRITE_ERROR);
  uint32_t pos;
  EXPECT_EQ(cioTell(a, &pos), CIO_UNSUPPORTED);
  EXPECT_EQ(cioSeek(a, 0, 0), CIO_UNSUPPORTED);
  EXPECT_EQ(cioIoctl(a, 2, 0, nullptr), CIO_UNSUPPORTED);

  EXPECT_EQ(cioClose(a), CIO_OK);
  EXPECT_EQ(AudioChannelDma(0), -1);
  EXPECT_EQ(cioWrite(a, samples, 1), CIO_BAD_HANDLE);
  const CioHandle again = cioOpen("AUDIO", nullptr, &st);
  EXPECT_EQ(st, CIO_OK);
  // Channel 1 is still open, so the new open gets the channel that was just released.
  EXPECT_EQ(AudioChannelDma(0), 0);
  EXPECT_EQ(cioWrite(again, samples, 2), CIO_OK);
  // The refused null write of 4 bytes was not counted on this channel.
  EXPECT_EQ(AudioChannelBytesWritten(0), 2u);
}

TEST_F(Cio, AudioWithoutConfigRowsFailsToOpen) {
  ASSERT_EQ(AudioDriverRegister(), CIO_OK);
  // Changing the row's text in place hides it from the next search, which then finds the second
  // row. With both gone the driver has no channel to give.
  for (int i = 0; i < 2; ++i) {  // both rows, each in turn the first one left
    char* row = DeviceConfigFindRow("AUDIO", 0);
    ASSERT_NE(row, nullptr);
    row[1] = 'X';  // "[XUDIO]..."
  }
  CioStatus st;
  EXPECT_EQ(cioOpen("AUDIO", nullptr, &st), kCioNoHandle);
  EXPECT_EQ(st, CIO_OPEN_ERROR);
  EXPECT_EQ(cioFreeHandles(), 127);
}

}  // namespace
}  // namespace rt

namespace rt {
namespace {

// A discrete command opens the device, writes the 4-byte record and closes it again; without a
// "DISCRETE" driver it reports the open's status and writes nothing.
TEST_F(Cio, DiscreteWriteOpensWritesTheRecordAndCloses) {
  EXPECT_EQ(DiscreteWrite(2, 1), CIO_BAD_DEVICE_NAME);
  registerRecorder("DISCRETE");
  EXPECT_EQ(DiscreteWrite(0x0102, 1), CIO_OK);
  EXPECT_EQ(rec.calls, (std::vector<std::string>{"open", "write 4660", "close 4660"}));
  // The record is two 16-bit values, low byte first: 0x0102 gives 02 01 and the state 1 gives 01
  // 00. The length is passed because the text contains a zero byte.
  EXPECT_EQ(rec.written, std::string("\x02\x01\x01\x00", 4));
  EXPECT_EQ(cioFreeHandles(), 127);
}

}  // namespace
}  // namespace rt

namespace rt {
namespace {

// The indicator outputs keep what was written last, with any number of handles open at once;
// a record of the wrong length is refused and changes nothing.
TEST_F(Cio, IndicatorDriversKeepTheLastWordAndTheDiscreteStates) {
  ASSERT_EQ(IndicatorDriversRegister(), CIO_OK);
  // -1 means that nothing has been written to this discrete yet.
  EXPECT_EQ(DiscreteState(3), -1);
  CioStatus st = CIO_OK;
  const CioHandle held = cioOpen("DISCRETE", nullptr, &st);
  ASSERT_NE(held, kCioNoHandle);
  EXPECT_EQ(DiscreteWrite(3, 1), CIO_OK) << "a second open while one is held";
  // One write may carry several 4-byte records: the first sets discrete 9 to 1, the second sets
  // discrete 3 back to 0.
  const uint8_t two[8] = {9, 0, 1, 0, 3, 0, 0, 0};
  EXPECT_EQ(cioWrite(held, two, sizeof two), CIO_OK);
  EXPECT_EQ(DiscreteState(9), 1);
  EXPECT_EQ(DiscreteState(3), 0);
  const uint8_t odd[3] = {3, 0, 1};
  EXPECT_EQ(cioWrite(held, odd, sizeof odd), CIO_WRITE_ERROR);
  EXPECT_EQ(DiscreteState(3), 0);
  // Records are counted, not writes: one from DiscreteWrite and two from the 8-byte write. The
  // refused 3 bytes add none.
  EXPECT_EQ(DiscreteWriteCount(), 3u);

  const CioHandle cdi = cioOpen("CDIVDI", nullptr, &st);
  ASSERT_NE(cdi, kCioNoHandle);
  const uint8_t word[4] = {0x80, 0x44, 0x01, 0x02};
  EXPECT_EQ(cioWrite(cdi, word, sizeof word), CIO_OK);
  // The bytes 80 44 01 02 are read low byte first, giving 0x02014480.
  EXPECT_EQ(CdiVdiLastWord(), 0x02014480u);
  const uint8_t shortWord[2] = {1, 2};
  EXPECT_EQ(cioWrite(cdi, shortWord, sizeof shortWord), CIO_WRITE_ERROR);
  EXPECT_EQ(cioWrite(cdi, nullptr, 4), CIO_WRITE_ERROR);
  EXPECT_EQ(CdiVdiLastWord(), 0x02014480u);
  // Only the accepted word counts; the short and the null write changed neither the count nor the
  // word.
  EXPECT_EQ(CdiVdiWriteCount(), 1u);
  cioClose(cdi);
  cioClose(held);
  cioReset();
  EXPECT_EQ(DiscreteState(9), -1) << "power-on forgets the states";
}

}  // namespace
}  // namespace rt
