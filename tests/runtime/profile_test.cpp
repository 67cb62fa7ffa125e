#include "runtime/port/profile.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

std::filesystem::path tempFile(const char* name) {
  auto dir = std::filesystem::temp_directory_path() / ("navsim-profile-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  std::filesystem::create_directories(dir);
  return dir / name;
}

TEST(FileProfile, ValuesSurviveAFlushAndReload) {
  auto f = tempFile("a.ini");
  std::filesystem::remove(f);
  {
    rt::FileProfile p(f);
    p.writeInt("Settings", "MapCom", 3);
    p.writeString("Settings", "Name", "x=y");
    p.flush();
  }
  rt::FileProfile p(f);
  EXPECT_EQ(p.readInt("Settings", "MapCom", 0), 3);
  EXPECT_EQ(p.readString("Settings", "Name").value_or(""), "x=y");
  EXPECT_EQ(p.readInt("Settings", "MapZr", 7), 7);
}

TEST(FileProfile, GarbageGivesDefaults) {
  auto f = tempFile("b.ini");
  {
    std::ofstream o(f, std::ios::binary);
    o << "\x01\x02garbage\n[Settings\nMapCom=abc\nMapZr= 12 \n=5\nnosection\n[Settings]\nMapZr=99999999999999999999999\n";
  }
  rt::FileProfile p(f);
  EXPECT_EQ(p.readInt("Settings", "MapCom", 0), 0);
  EXPECT_EQ(p.readInt("Settings", "MapZr", 4), 4);
  rt::FileProfile missing(tempFile("does-not-exist.ini"));
  EXPECT_FALSE(missing.readString("Settings", "MapCom").has_value());
}

TEST(FileProfile, AGarbledFileIsKeptAsideBeforeAFlushReplacesIt) {
  auto dir = tempFile("kept");
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const auto f = dir / "c.ini";
  const std::string garbled = "[Settings]\nMapCom=2\n\x01\x02 not a line\n";
  auto read = [](const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  auto write = [](const std::filesystem::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
  };
  write(f, garbled);
  {
    rt::FileProfile p(f);
    EXPECT_EQ(p.readInt("Settings", "MapCom", 0), 2);
    p.writeInt("Settings", "MapZr", 1);
    p.flush();
  }
  EXPECT_EQ(read(dir / "c.ini.bad"), garbled);
  EXPECT_EQ(rt::FileProfile(f).readInt("Settings", "MapZr", 0), 1);

  // A second garbled file does not replace the first copy; a clean file is not copied.
  write(f, garbled + "again\n");
  { rt::FileProfile p(f); }
  EXPECT_EQ(read(dir / "c.ini.bad"), garbled);
  EXPECT_EQ(read(dir / "c.ini.bad1"), garbled + "again\n");
  write(f, "[Settings]\nMapCom=1\n");
  { rt::FileProfile p(f); }
  EXPECT_FALSE(std::filesystem::exists(dir / "c.ini.bad2"));
}

TEST(FileProfile, AFlushThatCannotReplaceTheFileLeavesNoTemporary) {
  auto dir = tempFile("blocked");
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "c.ini");  // a folder where the file should be
  rt::FileProfile p(dir / "c.ini");
  p.writeInt("Settings", "MapCom", 1);
  p.flush();
  EXPECT_FALSE(std::filesystem::exists(dir / "c.ini.tmp"));
  EXPECT_EQ(p.readInt("Settings", "MapCom", 0), 1);
}

}  // namespace
