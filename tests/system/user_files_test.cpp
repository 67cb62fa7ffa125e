// The user files of two copies in the whole unit: a drive written by the unit itself, its newest
// copy then damaged by flipped bits; the next start reads the older copy, says so once, keeps the
// damaged copy aside and writes on without touching the good one.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "database/userdb.h"
#include "driver/sim_driver.h"
#include "driver/text_finder.h"
#include "pages/checklist_file.h"
#include "pages/p_chklst.h"
#include "runtime/file_store.h"
#include "runtime/port/fs_port.h"
#include "runtime/port/scheduler.h"
#include "support/file_io.h"
#include "support/needs.h"

namespace sim {
namespace {

std::vector<std::string> messages;
void captureMessage(const char* line) { messages.emplace_back(line); }

using testsupport::ReadFile;

// Flips three bits of a file in place.
void flipBits(const std::filesystem::path& p) {
  std::vector<uint8_t> bytes = ReadFile(p);
  ASSERT_GT(bytes.size(), 4000u);
  bytes[17] ^= 0x01;
  bytes[1500] ^= 0x20;
  bytes[3999] ^= 0x80;
  testsupport::WriteFile(p, bytes);
}

int countContaining(const std::string& text) {
  int n = 0;
  for (const auto& m : messages) n += m.find(text) != std::string::npos ? 1 : 0;
  return n;
}

class UserFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    messages.clear();
    rt::fsSetMessageHook(captureMessage);
    if (!std::filesystem::exists(NAVSIM_SAMPLE_DATABASE)) NAVSIM_SKIP_OR_FAIL_UNDER_CI() << "the sample database has not been built";
    ASSERT_TRUE(passStartUp(d)) << "start-up did not end on a page without a pop-up: "
                                   << describeScreenTexts(d.frame());
  }
  void TearDown() override { rt::fsSetMessageHook(nullptr); }
  template <typename F>
  void exclusive(F&& f) {
    d.firmware().scheduler().runExclusive(std::forward<F>(f));
  }
  // The current copy's file and the other one's, as the unit names them.
  std::filesystem::path copyFile(int type, bool current) {
    int copy = 0;
    exclusive([&] { copy = rt::FileCurrentCopy(type); });
    const char* base = type == rt::FILE_WAYPNT ? "C:\\USER\\WAYPNT" : "C:\\USER\\CHKLST";
    return d.unitPath(std::string(base) + std::to_string(current ? copy : copy ^ 1) + ".DAT");
  }
  void restart() {
    d.restart();
    ASSERT_TRUE(passStartUp(d));
  }

  SimDriver d;
};

TEST_F(UserFiles, UserWaypointsComeFromTheOlderCopyWhenTheNewestIsDamaged) {
  exclusive([] {
    for (int i = 0; i < 40; ++i) {
      db::UserWptText t;
      ASSERT_EQ(db::UserWptDefault(&t), db::USERDB_STORED);
      db::DbKey key = 0;
      ASSERT_EQ(db::UserWptStore(&t, &key, 0), db::USERDB_STORED);
    }
    ASSERT_EQ(db::UserDbCount(), 40u);
  });
  const std::filesystem::path newest = copyFile(rt::FILE_WAYPNT, true);
  const std::filesystem::path older = copyFile(rt::FILE_WAYPNT, false);
  const std::vector<uint8_t> olderBytes = ReadFile(older);
  flipBits(newest);
  const std::vector<uint8_t> damagedBytes = ReadFile(newest);
  messages.clear();

  restart();
  uint32_t count = 0;
  exclusive([&] { count = db::UserDbCount(); });
  EXPECT_EQ(count, 39u) << "the 39 of the older copy, not an empty table";
  EXPECT_EQ(countContaining("older copy used"), 1);
  EXPECT_EQ(countContaining("defaults used"), 0);
  EXPECT_TRUE(ReadFile(newest.string() + ".bad") == damagedBytes) << "the damaged copy kept aside";
  EXPECT_TRUE(ReadFile(older) == olderBytes) << "the older copy untouched";

  // One more waypoint goes where the damaged copy was; the older copy stays as it was.
  exclusive([] {
    db::UserWptText t;
    ASSERT_EQ(db::UserWptDefault(&t), db::USERDB_STORED);
    db::DbKey key = 0;
    ASSERT_EQ(db::UserWptStore(&t, &key, 0), db::USERDB_STORED);
  });
  EXPECT_TRUE(ReadFile(older) == olderBytes) << "the older copy untouched";
  messages.clear();
  restart();
  exclusive([&] { count = db::UserDbCount(); });
  EXPECT_EQ(count, 40u);
  EXPECT_TRUE(messages.empty()) << messages.front();
}

TEST_F(UserFiles, ChecklistsComeFromTheOlderCopyWhenTheNewestIsDamaged) {
  // Two saves: one list, then two.
  exclusive([] {
    pages::ChkStore& store = pages::ChklstPage().store;
    ASSERT_EQ(pages::ChkNewList(&store), 0);
    pages::ChkSetText(store.list[0].name, "PREFLIGHT");
    ASSERT_EQ(pages::ChkStoreSave(store), 0);
    ASSERT_EQ(pages::ChkNewList(&store), 1);
    ASSERT_EQ(pages::ChkStoreSave(store), 0);
  });
  const std::filesystem::path newest = copyFile(rt::FILE_CHKLST, true);
  flipBits(newest);
  messages.clear();

  restart();
  pages::ChkStore store{};
  exclusive([&] { store = pages::ChklstPage().store; });
  ASSERT_EQ(store.count, 1) << "the older copy's one list";
  EXPECT_STREQ(store.list[0].name, "PREFLIGHT");
  EXPECT_EQ(countContaining("older copy used"), 1);
  EXPECT_TRUE(std::filesystem::exists(newest.string() + ".bad"));
}

}  // namespace
}  // namespace sim
