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

}  // namespace
