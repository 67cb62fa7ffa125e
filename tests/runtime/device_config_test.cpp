/*
 * Checks the device configuration text: two blocks of fixed-width rows that start from power-on
 * contents and are then edited in place by stored settings. Each test builds a SerialConfigInputs,
 * passes it to SerialConfigApply, and reads the result back as whole rows or through the field
 * reader. The text is shared by the whole process, so the fixture resets it around each test and
 * the table-driven tests reset it again between cases. Expected rows are spelled out in full,
 * because column positions matter as much as values. The last test sweeps the byte values without
 * resetting, so that edits pile up on one another.
 */
#include "runtime/device_config.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace rt {
namespace {

std::string RowString(const char* row) { return row ? std::string(row, strnlen(row, kDeviceConfigRowWidth)) : "<none>"; }
std::string Row(std::string_view name, int occurrence = 0) { return RowString(DeviceConfigFindRow(name, occurrence)); }

class DeviceConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DeviceConfigReset();
    // This has to be a copy taken straight after the reset. The live text changes under
    // SerialConfigApply, and a reference to it would make every later comparison trivially true.
    powerOn_ = DeviceConfigText();
  }
  void TearDown() override { DeviceConfigReset(); }

  // Every row except the one at `exceptRow` still reads as at power-on.
  void ExpectOtherRowsUnchanged(const char* exceptRow = nullptr) {
    const auto& now = DeviceConfigText();
    for (std::size_t i = 0; i < kDeviceConfigFirstRows; ++i)
      EXPECT_EQ(RowString(now.first[i].data()), RowString(powerOn_.first[i].data()));
    for (std::size_t i = 0; i < kDeviceConfigSecondRows; ++i) {
      // The exception is matched by address, not by name, since the row has usually been renamed
      // by now. The pointer must therefore come from DeviceConfigFindRow, which points into this
      // same live text. Rows of the first block are never excepted.
      if (now.second[i].data() != exceptRow) {
        EXPECT_EQ(RowString(now.second[i].data()), RowString(powerOn_.second[i].data())) << "row " << i;
      }
    }
  }

  DeviceConfigTextBlocks powerOn_{};
};

TEST_F(DeviceConfigTest, PowerOnRowsAndFieldReader) {
  EXPECT_EQ(Row("COM1RX"), "[COM1RX]:SER         Port=1,  Baud=9600,   IOAddr=0x3f8, IRQ=4");
  EXPECT_EQ(Row("COM10RX"), "[COM10RX]:SER        Port=10, Baud=9600,   IOAddr=0x3A2, IRQ=9");
  EXPECT_EQ(Row("A429_RX0"), "[A429_RX0]:A429_RX0              Port=0, Speed=Lo, SDI=0");
  EXPECT_EQ(Row("AUDIO", 1), "[AUDIO]:DMA_1");
  EXPECT_EQ(Row("AUDIO", 2), "<none>");
  EXPECT_EQ(Row("COM1"), "<none>");
  EXPECT_EQ(Row("com1rx"), "<none>");

  // Every serial row has its port, baud and address fields in the same columns.
  const auto& text = DeviceConfigText();
  int serialRows = 0;
  for (const auto& row : text.second) {
    std::string s = RowString(row.data());
    EXPECT_EQ(row.back(), '\0');
    // The space after SER is part of the match, so the counted rows are those padded with spaces
    // at power-on.
    if (s.find("]:SER ") == std::string::npos) continue;
    ++serialRows;
    EXPECT_EQ(s.size(), 62u) << s;
    EXPECT_EQ(s.find("Port="), 21u) << s;
    EXPECT_EQ(s.find("Baud="), 30u) << s;
    // The baud field starts at column 30 and is 12 characters wide, enough for "Baud=115200,",
    // with one space after it. IOAddr therefore starts at 43 for every rate, and a shorter
    // "Baud=9600," is padded to the same width.
    EXPECT_EQ(s.find("IOAddr="), 30 + kDeviceBaudWidth + 1) << s;
  }
  EXPECT_EQ(serialRows, 19);

  // Text and number are expected separately: a field such as "C:" is found as text but has no
  // number, while a missing field or device has neither.
  struct Case {
    const char* device;
    const char* field;
    std::optional<std::string_view> text;
    std::optional<int64_t> number;
  };
  // A key may be given with or without its "=", as "IOAddr" and "IOAddr=" show. Hexadecimal values
  // keep their spelling as text and are converted only for the number.
  const Case cases[] = {
      {"COM1RX", "Port=", "1", 1},
      {"COM1RX", "Baud=", "9600", 9600},
      {"COM1RX", "IOAddr", "0x3f8", 0x3f8},
      {"COM1RX", "IRQ=", "4", 4},
      {"COM10RX", "Port=", "10", 10},
      {"InternalGPS_Up", "Baud=", "115200", 115200},
      {"COM9RX", "IOAddr=", "0x3A0", 0x3A0},
      {"EEPROM", "Base=", "0xD4000", 0xD4000},
      {"EEPROM", "Size=", "8192", 8192},
      {"CDrive", "Drive=", "C:", std::nullopt},
      {"A429_RX2", "Speed=", "Hi", std::nullopt},
      {"A429_TX1", "SDI=", "0", 0},
      {"A429_TX3", "Port=", std::nullopt, std::nullopt},
      {"KEYBOARD", "Port=", std::nullopt, std::nullopt},
      {"COM1RX", "Addr=", std::nullopt, std::nullopt},  // only whole keys
      {"COM1RX", "=", std::nullopt, std::nullopt},
      {"NoSuchDevice", "Port=", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.device) + " " + c.field);
    EXPECT_EQ(DeviceConfigFieldText(c.device, c.field), c.text);
    EXPECT_EQ(DeviceConfigFieldNumber(c.device, c.field), c.number);
  }
}

TEST_F(DeviceConfigTest, RowFieldReaderOnOddRows) {
  EXPECT_EQ(DeviceConfigRowField("[Port=7]:SER  Port=2,", "Port="), "2");  // not inside the name
  EXPECT_EQ(DeviceConfigRowField("[X]:SER  SubPort=3, Port=4", "Port"), "4");
  // A key with nothing after its "=" is present and empty, which is different from the nullopt of
  // the next case, where the "=" itself is missing.
  EXPECT_EQ(DeviceConfigRowField("[X]:SER  Port=", "Port="), "");
  EXPECT_EQ(DeviceConfigRowField("[X]:SER  Port", "Port="), std::nullopt);
  // The length of 15 is given explicitly so that the view runs past the embedded terminator. The
  // reader must stop at that terminator and not find the Port behind it.
  EXPECT_EQ(DeviceConfigRowField(std::string_view("[X]:SER\0 Port=1", 15), "Port="), std::nullopt);
  EXPECT_EQ(DeviceConfigRowField("no brackets Baud=5", "Baud"), "5");
  EXPECT_EQ(DeviceConfigParseNumber("0x"), std::nullopt);
  EXPECT_EQ(DeviceConfigParseNumber("-1"), std::nullopt);
  EXPECT_EQ(DeviceConfigParseNumber("12a"), std::nullopt);
  // Twenty nines do not fit in an int64_t, so the parse fails instead of wrapping or clamping.
  EXPECT_EQ(DeviceConfigParseNumber("99999999999999999999"), std::nullopt);
  EXPECT_EQ(DeviceConfigParseNumber("0X1f"), 31);
}

TEST_F(DeviceConfigTest, ElementsNotReadLeaveTheText) {
  SerialConfigInputs in;
  in.arincInputSdi = std::array<uint8_t, 4>{3, 3, 3, 3};  // without ARINC_PORTS it is not used
  SerialConfigApply(in);
  ExpectOtherRowsUnchanged();

  // Read but all zero (the start value): nothing changes either.
  in.arincPorts.emplace();
  // emplace() without arguments value-initialises the array, so every device byte is 0. The ARINC
  // input SDI values of 3 are still set here, and they too must leave a row alone when its device
  // is 0.
  in.serialPorts.emplace();
  SerialConfigApply(in);
  ExpectOtherRowsUnchanged();
}

// Each pair is a device byte followed by a baud byte. Even pairs configure a receive row and odd
// ones a transmit row, so pair 3 is COM2TX. The device counts from 1 in that row's own list of
// names, which is why device 3 is MAPZRR1 on COM1RX but KOVO on COM5RX.
TEST_F(DeviceConfigTest, SerialPortsPairs) {
  struct Case {
    int pair;
    uint8_t device;
    uint8_t baud;
    const char* row;       // power-on name of the row the pair configures
    const char* expected;  // the row afterwards; nullptr: unchanged
  };
  // Baud codes 1 to 9 select 1200, 2400, 4800, 9600, 14400, 19200, 38400, 57600 and 115200. Codes
  // 0 and 10 still rename the row but leave its 9600 in place. The tab in the TKR33 row counts as
  // one character, so Port= stays at column 21.
  const Case cases[] = {
      {0, 0, 7, "COM1RX", nullptr},                  // device 0: not even the baud
      {0, 4, 7, "COM1RX", nullptr},                  // above the count of 3
      {0, 255, 1, "COM1RX", nullptr},
      {6, 1, 1, "COM4RX", nullptr},                  // no candidates at all
      {9, 2, 1, "COM5TX", nullptr},
      {0, 3, 10, "COM1RX", "[MAPZRR1]:SER        Port=1,  Baud=9600,   IOAddr=0x3f8, IRQ=4"},
      {0, 3, 0, "COM1RX", "[MAPZRR1]:SER        Port=1,  Baud=9600,   IOAddr=0x3f8, IRQ=4"},
      {0, 1, 9, "COM1RX", "[KOVO]:SER           Port=1,  Baud=115200, IOAddr=0x3f8, IRQ=4"},
      {1, 2, 7, "COM1TX", "[MAPZRT1]:SER        Port=1,  Baud=38400,  IOAddr=0x3f8, IRQ=4"},
      {3, 2, 4, "COM2TX", "[MAPCOM2]:SER        Port=2,  Baud=9600,   IOAddr=0x2f8, IRQ=3"},
      {5, 1, 5, "COM3TX", "[IRDA]:SER           Port=3,  Baud=14400,  IOAddr=0x3e8, IRQ=5"},
      {8, 3, 2, "COM5RX", "[KOVO]:SER           Port=5,  Baud=2400,   IOAddr=0x220, IRQ=9"},
      {10, 3, 6, "COM6RX", "[TKR33]:SER\t         Port=6,  Baud=19200,  IOAddr=0x228, IRQ=9"},
      {11, 4, 3, "COM6TX", "[TKR33_TIS]:SER      Port=6,  Baud=4800,   IOAddr=0x228, IRQ=9"},
      {12, 1, 8, "COM9RX", "[COG]:SER            Port=9,  Baud=57600,  IOAddr=0x3A0, IRQ=9"},
      {14, 1, 1, "COM10RX", "[ALTENC]:SER         Port=10, Baud=1200,   IOAddr=0x3A2, IRQ=9"},
      {13, 1, 1, nullptr, nullptr},                  // the two pairs that are not used
      {15, 1, 1, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("pair " + std::to_string(c.pair) + " device " + std::to_string(c.device) + " baud " +
                 std::to_string(c.baud));
    DeviceConfigReset();
    // The row must be found before the settings are applied, because its power-on name may be gone
    // afterwards. The pointer stays good since rows are rewritten in place.
    char* row = c.row ? DeviceConfigFindRow(c.row) : nullptr;
    SerialConfigInputs in;
    in.serialPorts.emplace();
    (*in.serialPorts)[2 * c.pair] = c.device;
    (*in.serialPorts)[2 * c.pair + 1] = c.baud;
    SerialConfigApply(in);
    if (c.expected) {
      EXPECT_EQ(RowString(row), c.expected);
    }
    // For an unchanged case no row is excepted, so the target row itself is compared with its
    // power-on text as well.
    ExpectOtherRowsUnchanged(c.expected ? row : nullptr);
  }
}

TEST_F(DeviceConfigTest, FactorySerialPortsThenLookupByNewName) {
  // Read as pairs, {3, 7} makes COM1RX MAPZRR1 at 38400, and {1, 1} at bytes 28 and 29 makes
  // COM10RX ALTENC at 1200. The zero pairs at bytes 12 to 15 leave COM4 alone.
  const std::array<uint8_t, 32> factory = {3, 7, 2, 7, 2, 4, 2, 4, 1, 4, 1, 4, 0, 0, 0, 0,
                                           3, 4, 1, 4, 1, 4, 1, 4, 0, 0, 0, 0, 1, 1, 0, 0};
  SerialConfigInputs in;
  in.serialPorts = factory;
  SerialConfigApply(in);
  EXPECT_EQ(DeviceConfigFieldNumber("MAPZRR1", "Baud="), 38400);
  EXPECT_EQ(DeviceConfigFieldNumber("MAPZRT1", "Port="), 1);
  EXPECT_EQ(DeviceConfigFieldNumber("SFADC", "Port="), 2);
  EXPECT_EQ(DeviceConfigFieldNumber("MAPCOM2", "Baud="), 9600);
  // Both COM3 rows take the name IRDA, so occurrence 1 is needed to reach the transmit row.
  EXPECT_EQ(DeviceConfigFieldNumber("IRDA", "Port=", 1), 3);
  EXPECT_EQ(DeviceConfigFieldNumber("KOVO", "Port="), 5);
  EXPECT_EQ(DeviceConfigFieldNumber("MAPCOM3", "Port="), 5);
  EXPECT_EQ(DeviceConfigFieldNumber("XPDR", "IOAddr="), 0x228);
  EXPECT_EQ(DeviceConfigFieldNumber("ALTENC", "Baud="), 1200);
  EXPECT_EQ(Row("COM4RX"), RowString(powerOn_.second[6].data()));
  EXPECT_NE(DeviceConfigFindRow("COM9RX"), nullptr);
}

TEST_F(DeviceConfigTest, ConsolePort) {
  SerialConfigInputs in;
  // The port is a character digit, not a number. Its receive row becomes CCLIInterface at 38400
  // and its transmit row, where there is one, becomes NotUsed.
  in.consolePort = '2';
  SerialConfigApply(in);
  EXPECT_EQ(Row("CCLIInterface"), "[CCLIInterface]:SER  Port=2,  Baud=38400,  IOAddr=0x2f8, IRQ=3");
  EXPECT_EQ(Row("NotUsed"), "[NotUsed]:SER        Port=2,  Baud=38400,  IOAddr=0x2f8, IRQ=3");
  EXPECT_EQ(Row("COM2RX"), "<none>");

  DeviceConfigReset();
  in.consolePort = '4';
  SerialConfigApply(in);
  EXPECT_EQ(DeviceConfigFieldNumber("CCLIInterface", "Baud"), 38400);
  EXPECT_EQ(DeviceConfigFieldNumber("NotUsed", "Baud"), 1200);  // the transmit row keeps its baud

  // COM9 has only a receive row.
  DeviceConfigReset();
  in.consolePort = '9';
  SerialConfigApply(in);
  EXPECT_EQ(Row("CCLIInterface"), "[CCLIInterface]:SER  Port=9,  Baud=38400,  IOAddr=0x3A0, IRQ=9");
  EXPECT_EQ(Row("NotUsed"), "<none>");
  ExpectOtherRowsUnchanged(DeviceConfigFindRow("CCLIInterface"));

  // These include ':', the character right after '9', and '\x81', which is negative where char is
  // signed. None may be turned into a port.
  for (char c : {'0', '7', '8', 'A', '\x81', ':', '\0'}) {
    SCOPED_TRACE(static_cast<int>(c));
    DeviceConfigReset();
    in.consolePort = c;
    SerialConfigApply(in);
    ExpectOtherRowsUnchanged();
  }

  // A stored setting for the same channel is applied after the console port.
  DeviceConfigReset();
  in.consolePort = '1';
  in.serialPorts.emplace();
  (*in.serialPorts)[0] = 2;
  SerialConfigApply(in);
  // The console port first sets COM1RX to 38400. The stored pair {2, 0} then renames the row to
  // SFADC, and its baud code 0 keeps the 38400 rather than going back to the power-on 9600. Pair 1
  // is zero, so the transmit row stays NotUsed.
  EXPECT_EQ(Row("SFADC"), "[SFADC]:SER          Port=1,  Baud=38400,  IOAddr=0x3f8, IRQ=4");
  EXPECT_EQ(Row("NotUsed"), "[NotUsed]:SER        Port=1,  Baud=9600,   IOAddr=0x3f8, IRQ=4");
}

TEST_F(DeviceConfigTest, ArincRows) {
  // Each row has four bytes in the stored setting, with device, speed and SDI in the first three.
  // Row 3 therefore starts at byte 12.
  struct Case {
    int row;  // 0 A429_RX0, 1 A429_TX0, 2 A429_RX1, 3 A429_TX1, 4 A429_RX2
    uint8_t device, speed, sdi;
    std::optional<std::array<uint8_t, 4>> inputSdi;
    const char* name;      // power-on name
    const char* expected;  // nullptr: unchanged
  };
  // There is one entry for each receiver, not for each row: A429_RX0, A429_RX1 and A429_RX2 use
  // entries 0, 1 and 2, giving 1, 2 and 3. When present they override the stored SDI of a receive
  // row, while a transmit row keeps its own, as the A429_TX0 case with SDI=3 shows.
  const std::array<uint8_t, 4> inputSdi = {1, 2, 3, 0};
  // Out-of-range values fall back without rejecting the row: speed 7 reads as Lo, and SDI 9 or 200
  // as 0. A device number outside the row's list, such as 2 on A429_RX0 or 9 on A429_TX0, leaves
  // the whole row alone.
  const Case cases[] = {
      {0, 1, 1, 2, std::nullopt, "A429_RX0", "[ADC]:A429_RX0                   Port=0, Speed=Hi, SDI=2"},
      {0, 1, 1, 2, inputSdi, "A429_RX0", "[ADC]:A429_RX0                   Port=0, Speed=Hi, SDI=1"},
      {0, 2, 1, 2, std::nullopt, "A429_RX0", nullptr},
      {1, 8, 1, 3, inputSdi, "A429_TX0", "[SANDEL_TX1]:A429_TX0    Port=0, Speed=Hi, SDI=3"},
      {1, 2, 0, 0, std::nullopt, "A429_TX0", "[GAMANOFP_TX1]:A429_TX0  Port=0, Speed=Lo, SDI=0"},
      {1, 0, 1, 3, std::nullopt, "A429_TX0", nullptr},
      {1, 9, 1, 3, std::nullopt, "A429_TX0", nullptr},
      {2, 2, 1, 0, inputSdi, "A429_RX1", "[EFIS]:A429_RX1                  Port=1, Speed=Hi, SDI=2"},
      {3, 4, 7, 9, std::nullopt, "A429_TX1", "[ARINC743]:A429_TX1      Port=1, Speed=Lo, SDI=0"},
      {3, 7, 1, 1, std::nullopt, "A429_TX1", "[A429PLUS_TX2]:A429_TX1  Port=1, Speed=Hi, SDI=1"},
      {4, 2, 0, 3, std::nullopt, "A429_RX2", "[SKYWATCH_RX_NO_UI]:A429_RX2     Port=2, Speed=Lo, SDI=3"},
      {4, 1, 0, 0, inputSdi, "A429_RX2", "[SKYWATCH_RX]:A429_RX2           Port=2, Speed=Lo, SDI=3"},
      {4, 1, 0, 200, std::nullopt, "A429_RX2", "[SKYWATCH_RX]:A429_RX2           Port=2, Speed=Lo, SDI=0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " device " + std::to_string(c.device));
    DeviceConfigReset();
    char* row = DeviceConfigFindRow(c.name);
    // The text is copied because the row pointer shows the edited contents after the settings are
    // applied.
    std::string before = RowString(row);
    SerialConfigInputs in;
    in.arincPorts.emplace();
    (*in.arincPorts)[4 * c.row] = c.device;
    (*in.arincPorts)[4 * c.row + 1] = c.speed;
    (*in.arincPorts)[4 * c.row + 2] = c.sdi;
    in.arincInputSdi = c.inputSdi;
    SerialConfigApply(in);
    EXPECT_EQ(RowString(row), c.expected ? c.expected : before);
    EXPECT_EQ(RowString(row).size(), before.size());
  }
}

TEST_F(DeviceConfigTest, TawsTakesTheSecondTransmitter) {
  SerialConfigInputs in;
  in.tawsOpened = true;
  SerialConfigApply(in);
  EXPECT_EQ(Row("TAWS_TX"), "[TAWS_TX]:A429_TX1       Port=1, Speed=Lo, SDI=0");
  EXPECT_EQ(Row("A429_TX1"), "<none>");
  ExpectOtherRowsUnchanged(DeviceConfigFindRow("TAWS_TX"));

  // A stored transmitter setting is applied after it.
  DeviceConfigReset();
  in.arincPorts.emplace();
  (*in.arincPorts)[12] = 1;
  // Byte 12 is the device of A429_TX1, so the row just named TAWS_TX is renamed again to
  // ARINC429_TX2. The stored setting must find its row whatever name it has by then.
  SerialConfigApply(in);
  EXPECT_EQ(Row("TAWS_TX"), "<none>");
  EXPECT_EQ(DeviceConfigFieldNumber("ARINC429_TX2", "Port="), 1);
}

TEST_F(DeviceConfigTest, RowsKeepTheirWidthsWhateverTheSettings) {
  std::array<std::size_t, kDeviceConfigSecondRows> lengths{};
  for (std::size_t i = 0; i < kDeviceConfigSecondRows; ++i) lengths[i] = RowString(powerOn_.second[i].data()).size();
  // There is no reset inside the loop, so each value is applied over the names left by earlier
  // ones. Small values reach the valid device and baud codes, and 49 to 57 are the console digits
  // '1' to '9'.
  for (int v = 0; v < 256; ++v) {
    SerialConfigInputs in;
    in.serialPorts.emplace();
    in.serialPorts->fill(static_cast<uint8_t>(v));
    in.arincPorts.emplace();
    in.arincPorts->fill(static_cast<uint8_t>(v));
    // The fill alone would give a speed byte of 1 only when v is 1. Setting it from the low bit
    // makes both speeds occur across the device and SDI values.
    for (int i = 0; i < 20; i += 4) (*in.arincPorts)[i + 1] = static_cast<uint8_t>(v & 1);
    in.consolePort = static_cast<char>(v);
    in.tawsOpened = (v & 1) != 0;
    SerialConfigApply(in);
    for (std::size_t i = 0; i < kDeviceConfigSecondRows; ++i) {
      ASSERT_EQ(RowString(DeviceConfigText().second[i].data()).size(), lengths[i]) << "value " << v << " row " << i;
      ASSERT_EQ(DeviceConfigText().second[i].back(), '\0');
    }
  }
  // The settings only ever rename a row to one of its device names, so every field still reads.
  EXPECT_EQ(DeviceConfigFieldNumber("InternalGPS_Hi", "Baud="), 38400);
  // The field text would refer to a temporary string that ends with the statement, so only its
  // presence is counted. The 19 in the expected total is the number of serial rows found at
  // power-on.
  int withPort = 0;
  for (const auto& row : DeviceConfigText().second)
    withPort += DeviceConfigRowField(RowString(row.data()), "Port=").has_value();
  EXPECT_EQ(withPort, 19 + 3 + 4);
}

}  // namespace
}  // namespace rt
