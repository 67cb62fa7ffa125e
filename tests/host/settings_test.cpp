// The settings stores and the command line.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <random>

#include "host/host_options.h"
#include "host/qt_profile.h"
#include "runtime/e2prom.h"
#include "runtime/port/fs_port.h"
#include "runtime/port/profile.h"
#include "support/temp_dir.h"

namespace {

class ProfileTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir.isValid()); }
  QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
  void writeFile(const QString& file, const QByteArray& bytes) {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }
  QTemporaryDir dir;
};

using MakeProfile = std::function<std::unique_ptr<rt::Profile>(const QString&)>;

const std::pair<const char*, MakeProfile> kStores[] = {
    {"QtProfile", [](const QString& f) { return std::make_unique<host::QtProfile>(f); }},
    {"FileProfile",
     [](const QString& f) { return std::make_unique<rt::FileProfile>(f.toStdString()); }},
};

TEST_F(ProfileTest, GarbageFilesGiveDefaults) {
  const QByteArray garbage[] = {
      QByteArray("\x00\xff\xfe[\x01\x02]]=\n\x80\x81", 12),
      "[Settings\nMapCom=\nMapZr\n=5\n",
      "[Settings]\nMapCom=twelve\nMapZr=@Variant(\\0\\0\\0\\x7f\\0\\0\\0\\x4\n",
      "[Other]\nMapCom=3\n",
  };
  for (const auto& [name, make] : kStores) {
    int n = 0;
    for (const QByteArray& bytes : garbage) {
      const QString file = path("garbage") + QString::number(n++) + QStringLiteral(".ini");
      writeFile(file, bytes);
      auto profile = make(file);
      EXPECT_EQ(profile->readInt("Settings", "MapCom", 0), 0) << name << " file " << n;
      EXPECT_EQ(profile->readInt("Settings", "MapZr", 9), 9) << name << " file " << n;
      EXPECT_EQ(profile->readString("Settings", "Missing"), std::nullopt) << name;
    }
  }
}

TEST_F(ProfileTest, ValuesSurviveAFlushAndAReopen) {
  for (const auto& [name, make] : kStores) {
    const QString file = path(name) + QStringLiteral(".ini");
    {
      auto profile = make(file);
      profile->writeInt("Settings", "MapCom", 3);
      profile->writeString("Settings", "Text", "a, b; c");
      profile->writeString("Settings", "At", "@Variant(x)");
      profile->writeString("Other Section", "Key", "");
      profile->flush();
    }
    auto profile = make(file);
    EXPECT_EQ(profile->readInt("Settings", "MapCom", 0), 3) << name;
    EXPECT_EQ(profile->readString("Settings", "Text"), "a, b; c") << name;
    EXPECT_EQ(profile->readString("Settings", "At"), "@Variant(x)") << name;
    EXPECT_EQ(profile->readString("Other Section", "Key"), "") << name;
  }
}

TEST_F(ProfileTest, TheUserStoreIsOrmelHrzSimulator) {
  QStandardPaths::setTestModeEnabled(true);
  host::QtProfile profile;
  EXPECT_TRUE(profile.fileName().endsWith(QStringLiteral("/ORMEL/HRZSimulator.ini")))
      << profile.fileName().toStdString();
  QStandardPaths::setTestModeEnabled(false);
}

QByteArray readFile(const QString& file) {
  QFile f(file);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The window's store is the checked file: one cut at a line end or with a flipped key name is told
// once, kept aside as .bad, and its second copy used; the file is whole again afterwards.
TEST_F(ProfileTest, TheWindowStoreReportsDamageAndKeepsItAside) {
  const QString file = path("user.ini");
  {
    host::QtProfile profile(file);
    profile.writeString("Map", "MapCom", "1");
    profile.writeString("Settings", "SysModeTypefuel_full", "18.1");
    profile.writeString("Settings", "XPDR_SQUAWK", "4095");
  }
  const QByteArray good = readFile(file);
  ASSERT_TRUE(good.startsWith("; navsim settings")) << good.toStdString();
  ASSERT_EQ(readFile(file + QStringLiteral(".copy")), good);
  QByteArray flipped = good;
  flipped.replace("SysModeTypefuel_full", "SysModeTypefuel_fulm");
  const std::pair<const char*, QByteArray> cases[] = {
      {"cut at the line end before [Settings]", good.left(good.indexOf("[Settings]"))},
      {"a flipped key name", flipped},
  };
  for (const auto& [what, damaged] : cases) {
    SCOPED_TRACE(what);
    QFile::remove(file + QStringLiteral(".bad"));
    writeFile(file, damaged);
    writeFile(file + QStringLiteral(".copy"), good);
    ::testing::internal::CaptureStderr();
    {
      host::QtProfile profile(file);
      EXPECT_EQ(profile.readString("Settings", "SysModeTypefuel_full").value_or(""), "18.1");
      EXPECT_EQ(profile.readString("Settings", "XPDR_SQUAWK").value_or(""), "4095");
      EXPECT_EQ(profile.readString("Map", "MapCom").value_or(""), "1");
      EXPECT_FALSE(profile.readString("Settings", "SysModeTypefuel_fulm").has_value());
    }
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("user.ini is damaged"), std::string::npos) << said;
    EXPECT_EQ(said.find("is damaged"), said.rfind("is damaged")) << "told once: " << said;
    EXPECT_EQ(readFile(file + QStringLiteral(".bad")), damaged);
    EXPECT_EQ(readFile(file), good);
    ::testing::internal::CaptureStderr();
    { host::QtProfile again(file); }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "nothing more at the next start";
  }
}

// A file the store wrote in the older format (QSettings' INI: quoted texts, escaped group names)
// is read as it was meant and written back checked.
TEST_F(ProfileTest, TheWindowStoreRewritesAnOldFileChecked) {
  const QString file = path("old.ini");
  {
    QSettings old(file, QSettings::IniFormat);
    old.setValue(QStringLiteral("Settings/MapCom"), QStringLiteral("3"));
    old.setValue(QStringLiteral("Settings/Text"), QStringLiteral("a, b; c"));
    old.setValue(QStringLiteral("Settings/At"), QStringLiteral("@Variant(x)"));
    old.setValue(QStringLiteral("Other Section/Key"), QString());
  }
  const QByteArray before = readFile(file);
  ASSERT_TRUE(before.contains("\"a, b; c\"") && before.contains("[Other%20Section]")) << before.toStdString();
  ::testing::internal::CaptureStderr();
  {
    host::QtProfile profile(file);
    EXPECT_EQ(profile.readInt("Settings", "MapCom", 0), 3);
    EXPECT_EQ(profile.readString("Settings", "Text"), "a, b; c");
    EXPECT_EQ(profile.readString("Settings", "At"), "@Variant(x)");
    EXPECT_EQ(profile.readString("Other Section", "Key"), "");
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  const QByteArray after = readFile(file);
  EXPECT_TRUE(after.startsWith("; navsim settings")) << after.toStdString();
  EXPECT_TRUE(after.contains("\n; check ")) << after.toStdString();
  // Checked now: read without the older format's reader, the values are the same.
  rt::FileProfile checked(file.toStdString());
  EXPECT_EQ(checked.readString("Settings", "Text"), "a, b; c");
  EXPECT_EQ(checked.readString("Settings", "At"), "@Variant(x)");
  EXPECT_EQ(checked.readString("Other Section", "Key"), "");

  // Written by hand in a text editor: a byte-order mark first, line ends of two bytes.
  const QString edited = path("edited.ini");
  writeFile(edited, QByteArray("\xEF\xBB\xBF[Settings]\r\nSysModeTypebaro=3005\r\n[Map]\r\nMapCom=1\r\n"));
  ::testing::internal::CaptureStderr();
  {
    host::QtProfile profile(edited);
    EXPECT_EQ(profile.readInt("Settings", "SysModeTypebaro", 0), 3005);
    EXPECT_EQ(profile.readInt("Map", "MapCom", 0), 1);
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(host::QtProfile(edited).readInt("Settings", "SysModeTypebaro", 0), 3005);
}

// The lines a run printed on standard error.
int lineCount(const std::string& said) { return static_cast<int>(std::count(said.begin(), said.end(), '\n')); }

// A damaged settings file or a missing one never costs the last completed save: the store reads
// its second copy when that is whole, says what it found in one line, keeps damaged bytes beside
// it, and is whole again after the next save. The same for the window's store and the file store.
TEST_F(ProfileTest, NoCompletedSaveIsLostWhateverStateTheFilesAreIn) {
  struct Files {
    QByteArray main, copy, bad;  // "-" for a file that is not there
  };
  struct Case {
    const char* what;
    std::function<Files(const QByteArray& good)> files;
    bool saveRead;                    // the completed save is what the store reads
    std::vector<const char*> said;    // texts of the one line said (none: nothing said)
    bool keptBad, keptCopyBad;        // the damaged file is kept as .bad, the damaged copy as .copy.bad
  };
  auto flipped = [](QByteArray t) { return t.replace("4095", "4097"); };
  auto cut = [](const QByteArray& t) { return t.left(t.indexOf("[Settings]")); };
  const QByteArray none = "-";
  const Case cases[] = {
      {"the file damaged, its copy whole", [&](const QByteArray& g) { return Files{flipped(g), g, none}; }, true,
       {"user.ini is damaged", "kept as", "second copy used"}, true, false},
      {"the file missing, its copy whole", [&](const QByteArray& g) { return Files{none, g, none}; }, true,
       {"user.ini is missing", "second copy used"}, false, false},
      {"both damaged", [&](const QByteArray& g) { return Files{flipped(g), cut(g), none}; }, false,
       {"user.ini is damaged", "second copy is damaged too", "defaults used"}, true, true},
      {"the file damaged, no copy", [&](const QByteArray& g) { return Files{flipped(g), none, none}; }, false,
       {"user.ini is damaged", "no second copy", "defaults used"}, true, false},
      {"the file missing, its copy damaged", [&](const QByteArray& g) { return Files{none, cut(g), none}; }, false,
       {"user.ini is missing", "second copy is damaged", "defaults used"}, false, true},
      // What an older version left when it was killed between moving a damaged file aside and
      // writing its replacement.
      {"killed after the damaged file was moved aside",
       [&](const QByteArray& g) { return Files{none, g, flipped(g)}; }, true,
       {"user.ini is missing", "second copy used"}, true, false},
      {"a fresh start", [&](const QByteArray&) { return Files{none, none, none}; }, false, {}, false, false},
  };
  for (const auto& [storeName, make] : kStores) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(storeName) + ": " + c.what);
      QTemporaryDir here;
      ASSERT_TRUE(here.isValid());
      const QString file = here.filePath(QStringLiteral("user.ini"));
      {
        auto profile = make(file);
        profile->writeString("Map", "MapCom", "1");
        profile->writeString("Settings", "XPDR_SQUAWK", "4095");
        profile->flush();
      }
      const QByteArray good = readFile(file);
      ASSERT_TRUE(good.contains("XPDR_SQUAWK=4095\n")) << good.toStdString();
      ASSERT_EQ(readFile(file + QStringLiteral(".copy")), good);
      const Files files = c.files(good);
      const std::pair<QString, QByteArray> layout[] = {
          {file, files.main}, {file + QStringLiteral(".copy"), files.copy}, {file + QStringLiteral(".bad"), files.bad}};
      for (const auto& [name, bytes] : layout) {
        QFile::remove(name);
        if (bytes != none) writeFile(name, bytes);
      }

      ::testing::internal::CaptureStderr();
      {
        auto profile = make(file);
        EXPECT_EQ(profile->readString("Settings", "XPDR_SQUAWK").value_or("-"), c.saveRead ? "4095" : "-");
        EXPECT_EQ(profile->readString("Map", "MapCom").value_or("-"), c.saveRead ? "1" : "-");
        profile->writeString("Settings", "MapZr", "2");
        profile->flush();
      }
      const std::string said = ::testing::internal::GetCapturedStderr();
      EXPECT_EQ(lineCount(said), c.said.empty() ? 0 : 1) << said;
      for (const char* text : c.said) EXPECT_NE(said.find(text), std::string::npos) << text << " in: " << said;

      const QByteArray bad = readFile(file + QStringLiteral(".bad"));
      const QByteArray copyBad = readFile(file + QStringLiteral(".copy.bad"));
      EXPECT_EQ(QFileInfo::exists(file + QStringLiteral(".bad")) ? bad : none, c.keptBad ? flipped(good) : none);
      EXPECT_EQ(QFileInfo::exists(file + QStringLiteral(".copy.bad")) ? copyBad : none,
                c.keptCopyBad ? cut(good) : none);
      EXPECT_FALSE(QFileInfo::exists(file + QStringLiteral(".bad1"))) << "damage is kept once";

      // Whole again: the file and its copy hold the save, and the next start says nothing.
      const QByteArray after = readFile(file);
      EXPECT_TRUE(after.contains("MapZr=2\n")) << after.toStdString();
      EXPECT_EQ(readFile(file + QStringLiteral(".copy")), after);
      ::testing::internal::CaptureStderr();
      {
        auto profile = make(file);
        EXPECT_EQ(profile->readString("Settings", "MapZr").value_or("-"), "2");
        EXPECT_EQ(profile->readString("Settings", "XPDR_SQUAWK").value_or("-"), c.saveRead ? "4095" : "-");
      }
      EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    }
  }
}

// The program killed at any moment of a save, or of the repair of a damaged file, leaves files
// from which the next start reads the last completed save: every change the store makes on the
// disk is copied aside as it happens, and a store is started on each copy.
TEST_F(ProfileTest, AKillAtAnyMomentLeavesTheLastCompletedSave) {
  struct Case {
    const char* what;
    bool damageFirst;  // the file is damaged before the store starts
    bool removeFirst;  // the file is missing before the store starts
  };
  const Case cases[] = {
      {"a save over whole files", false, false},
      {"a save after a damaged file was found", true, false},
      {"a save after the file was found missing", false, true},
  };
  for (const auto& [storeName, make] : kStores) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(storeName) + ": " + c.what);
      QTemporaryDir here;
      ASSERT_TRUE(here.isValid());
      const std::filesystem::path live = here.filePath(QStringLiteral("live")).toStdString();
      std::filesystem::create_directories(live);
      const QString file = QString::fromStdString((live / "user.ini").string());
      {
        auto profile = make(file);
        profile->writeString("Settings", "XPDR_SQUAWK", "4095");
        profile->flush();
      }
      if (c.damageFirst) {
        QByteArray damaged = readFile(file);
        damaged.replace("4095", "4097");
        writeFile(file, damaged);
      }
      if (c.removeFirst) QFile::remove(file);

      // Each change on the disk: a copy of the folder, and whether the new save had completed.
      // The save is complete once the file itself holds it.
      std::vector<std::pair<std::filesystem::path, bool>> moments;
      bool saved = false;
      rt::setProfileFileHook([&](const std::filesystem::path& changed) {
        const auto snapshot = std::filesystem::path(here.path().toStdString()) / ("moment" + std::to_string(moments.size()));
        std::filesystem::copy(live, snapshot, std::filesystem::copy_options::recursive);
        if (changed == live / "user.ini" && readFile(file).contains("XPDR_SQUAWK=7000\n")) saved = true;
        moments.emplace_back(snapshot, saved);
      });
      ::testing::internal::CaptureStderr();
      {
        auto profile = make(file);
        profile->writeString("Settings", "XPDR_SQUAWK", "7000");
        profile->flush();
      }
      EXPECT_TRUE(saved);
      ::testing::internal::GetCapturedStderr();
      rt::setProfileFileHook({});
      ASSERT_GE(moments.size(), 4u) << "the main file and its copy, each through a temporary file";

      for (std::size_t i = 0; i < moments.size(); ++i) {
        const auto& [snapshot, complete] = moments[i];
        SCOPED_TRACE("killed after change " + std::to_string(i));
        ::testing::internal::CaptureStderr();
        std::string squawk;
        {
          auto profile = make(QString::fromStdString((snapshot / "user.ini").string()));
          squawk = profile->readString("Settings", "XPDR_SQUAWK").value_or("-");
        }
        const std::string said = ::testing::internal::GetCapturedStderr();
        if (complete) {
          EXPECT_EQ(squawk, "7000");
        } else {
          EXPECT_TRUE(squawk == "4095" || squawk == "7000") << squawk;
        }
        EXPECT_LE(lineCount(said), 1) << said;
      }
    }
  }
}

// The baro the unit starts with on a settings store (in hundredths of inHg), read from its element
// as the unit reads it, and the lines the start printed. The start ends with the settings flushed,
// as start-up does.
struct UnitStart {
  long baro;
  std::string said;
};
UnitStart startUnit(rt::Profile* profile) {
  rt::E2PromReset();
  EXPECT_EQ(rt::E2PromInit(profile), 0);
  uint8_t config[45] = {};
  EXPECT_EQ(rt::E2PromRead(config, rt::SYSTEM_CONFIG), 0);
  float baro = 0;
  std::memcpy(&baro, config, sizeof baro);
  rt::E2PromReset();
  return {std::lround(baro * 100.0f), {}};
}

// Every damaged shape of a settings file that a store wrote (empty, cut at every length, zeros of
// its length as a power cut after a rename leaves, foreign bytes, a key or a value changed,
// missing) beside a second copy that is whole, missing or damaged: the unit starts on the last
// save whenever the copy holds it, else on the defaults; one line says what was found; the damaged
// bytes are kept as .bad (the copy's as .copy.bad); and the flush at start-up writes file and copy
// whole, holding what the unit started on. The last column damages the file (and takes the copy
// away) while the unit runs on the last save: the next save writes every setting the unit holds.
// For the window's store and the file store.
TEST_F(ProfileTest, EveryDamagedShapeOfTheFileBesideEveryStateOfItsCopy) {
  // No power is cut here, and there are thousands of saves: not flushed to the disk.
  struct Guard {
    std::filesystem::path root = testsupport::FreshTempDir("navsim-settings-shapes");
    Guard() { rt::fsSetSyncWrites(false); }
    ~Guard() {
      rt::fsSetSyncWrites(true);
      rt::E2PromReset();
      std::filesystem::remove_all(root);
    }
  } guard;
  const std::filesystem::path& root = guard.root;
  constexpr long kSaved = 3005, kDefault = 2992;
  for (const auto& [storeName, make] : kStores) {
    const std::filesystem::path here = root / storeName;
    std::filesystem::create_directories(here);
    const QString file = QString::fromStdString((here / "user.ini").string());
    const QString copy = file + QStringLiteral(".copy"), bad = file + QStringLiteral(".bad"),
                  copyBad = copy + QStringLiteral(".bad");
    // A real save: the unit's configuration with the baro set to 30.05.
    {
      auto profile = make(file);
      rt::E2PromReset();
      ASSERT_EQ(rt::E2PromInit(profile.get()), 0);
      uint8_t config[45] = {};
      ASSERT_EQ(rt::E2PromRead(config, rt::SYSTEM_CONFIG), 0);
      const float baro = 30.05f;
      std::memcpy(config, &baro, sizeof baro);
      ASSERT_EQ(rt::E2PromWrite(config, rt::SYSTEM_CONFIG), 0);
      rt::E2PromReset();
    }
    const QByteArray good = readFile(file);
    ASSERT_TRUE(good.contains("\nSysModeTypebaro=3005\n")) << good.toStdString();
    ASSERT_EQ(readFile(copy), good);

    struct Shape {
      std::string what;
      std::optional<QByteArray> bytes;  // none: missing
    };
    std::vector<Shape> shapes;
    for (qsizetype cut = 0; cut < good.size(); ++cut)
      shapes.push_back({"cut at " + std::to_string(cut) + " bytes", good.left(cut)});
    shapes.push_back({"zero-filled", QByteArray(good.size(), '\0')});
    for (unsigned seed : {1u, 2u, 3u, 4u}) {
      std::mt19937 random(seed);
      QByteArray bytes(good.size(), '\0');
      for (char& b : bytes) b = static_cast<char>(random() & 0xFF);
      shapes.push_back({"random bytes, seed " + std::to_string(seed), bytes});
    }
    QByteArray keyChanged = good, valueChanged = good;
    keyChanged[keyChanged.indexOf("SysModeTypebaro") + 10] ^= 0x01;
    valueChanged[valueChanged.indexOf("=3005") + 4] ^= 0x03;
    shapes.push_back({"a key changed", keyChanged});
    shapes.push_back({"a value changed", valueChanged});
    shapes.push_back({"missing", std::nullopt});
    // The damaged copies: cut short, or a changed value.
    const QByteArray damagedCopies[] = {good.left(good.size() / 2), valueChanged};

    enum CopyState { CopyGood, CopyMissing, CopyDamaged, CopyMissingWhileRunning };
    int row = 0;
    for (const Shape& shape : shapes) {
      for (const CopyState state : {CopyGood, CopyMissing, CopyDamaged, CopyMissingWhileRunning}) {
        const QByteArray damagedCopy = damagedCopies[row++ % 2];
        const char* stateName = state == CopyGood      ? "copy good"
                                : state == CopyMissing ? "copy missing"
                                : state == CopyDamaged ? "copy damaged"
                                                       : "copy missing, file damaged while running";
        SCOPED_TRACE(std::string(storeName) + ": file " + shape.what + ", " + stateName);
        for (const QString& name : {file, copy, bad, copyBad, file + QStringLiteral(".bad1")}) QFile::remove(name);
        if (state == CopyMissingWhileRunning) {
          // The unit runs on the last save; then the copy goes and the file is damaged (or goes),
          // and the unit saves a trip: the unit holds every setting, and writes them all.
          writeFile(file, good);
          writeFile(copy, good);
          ::testing::internal::CaptureStderr();
          {
            auto profile = make(file);
            rt::E2PromReset();
            ASSERT_EQ(rt::E2PromInit(profile.get()), 0);
            QFile::remove(copy);
            if (shape.bytes) {
              writeFile(file, *shape.bytes);
            } else {
              QFile::remove(file);
            }
            profile->writeString("Settings", "TRIP_DATA0", "8");
            profile->flush();
            rt::E2PromReset();
          }
          const std::string said = ::testing::internal::GetCapturedStderr();
          const bool keptBad = shape.bytes && !shape.bytes->isEmpty();
          ASSERT_EQ(lineCount(said), shape.bytes ? 1 : 0) << said;
          if (shape.bytes) {
            ASSERT_NE(said.find("settings file " + file.toStdString() + " is damaged"), std::string::npos) << said;
            ASSERT_NE(said.find("this unit's settings written"), std::string::npos) << said;
          }
          ASSERT_EQ(QFileInfo::exists(bad), keptBad) << said;
          if (keptBad) {
            ASSERT_EQ(readFile(bad), *shape.bytes);
          }
          const QByteArray after = readFile(file);
          ASSERT_TRUE(after.startsWith("; navsim settings")) << after.toStdString();
          ASSERT_EQ(readFile(copy), after);
          for (const QByteArray& line : good.split('\n'))
            if (!line.isEmpty() && !line.startsWith(';')) {
              ASSERT_TRUE(after.contains(line + '\n')) << line.toStdString() << " lost: " << after.toStdString();
            }
          ASSERT_TRUE(after.contains("\nTRIP_DATA0=8\n")) << after.toStdString();
          ::testing::internal::CaptureStderr();
          UnitStart again;
          {
            auto profile = make(file);
            again = startUnit(profile.get());
          }
          again.said = ::testing::internal::GetCapturedStderr();
          ASSERT_EQ(again.baro, kSaved);
          ASSERT_EQ(again.said, "");
          continue;
        }
        if (shape.bytes) writeFile(file, *shape.bytes);
        if (state == CopyGood) writeFile(copy, good);
        if (state == CopyDamaged) writeFile(copy, damagedCopy);

        ::testing::internal::CaptureStderr();
        UnitStart start;
        {
          auto profile = make(file);
          start = startUnit(profile.get());
        }
        start.said = ::testing::internal::GetCapturedStderr();
        const bool fresh = !shape.bytes && state == CopyMissing;
        ASSERT_EQ(start.baro, state == CopyGood ? kSaved : kDefault) << start.said;
        ASSERT_EQ(lineCount(start.said), fresh ? 0 : 1) << start.said;
        if (!fresh) {
          ASSERT_NE(start.said.find("settings file " + file.toStdString()), std::string::npos) << start.said;
        }
        // The damaged bytes, kept once (an empty file has none).
        const bool keptBad = shape.bytes && !shape.bytes->isEmpty();
        ASSERT_EQ(QFileInfo::exists(bad), keptBad) << start.said;
        if (keptBad) {
          ASSERT_EQ(readFile(bad), *shape.bytes);
        }
        ASSERT_EQ(QFileInfo::exists(copyBad), state == CopyDamaged);
        if (state == CopyDamaged) {
          ASSERT_EQ(readFile(copyBad), damagedCopy);
        }
        ASSERT_FALSE(QFileInfo::exists(file + QStringLiteral(".bad1")));

        // Whole again: file and copy are twins, checked, and the next start reads the same baro
        // without a word.
        const QByteArray after = readFile(file);
        ASSERT_TRUE(after.startsWith("; navsim settings")) << after.toStdString();
        ASSERT_EQ(readFile(copy), after);
        ASSERT_EQ(after.contains("\nSysModeTypebaro=3005\n"), state == CopyGood) << after.toStdString();
        ::testing::internal::CaptureStderr();
        UnitStart again;
        {
          auto profile = make(file);
          again = startUnit(profile.get());
        }
        again.said = ::testing::internal::GetCapturedStderr();
        ASSERT_EQ(again.baro, start.baro);
        ASSERT_EQ(again.said, "");
      }
    }
  }
}

// The file emptied, zeroed, cut or overwritten while the unit runs: the next save (of any one
// key) reads the disk again and takes the last save from the second copy, so file and copy hold
// every setting and the change, not the change alone. Told once, the damaged bytes kept.
TEST_F(ProfileTest, AFileDamagedWhileTheUnitRunsLosesNothingAtTheNextSave) {
  // The copy written at each save, not at the flushes' cadence: no power is cut here.
  struct Guard {
    Guard() { rt::fsSetSyncWrites(false); }
    ~Guard() { rt::fsSetSyncWrites(true); }
  } guard;
  const std::pair<const char*, std::function<QByteArray(const QByteArray&)>> damages[] = {
      {"emptied", [](const QByteArray&) { return QByteArray(); }},
      {"zero-filled", [](const QByteArray& g) { return QByteArray(g.size(), '\0'); }},
      {"cut in its first line", [](const QByteArray& g) { return g.left(9); }},
      {"cut after its first section", [](const QByteArray& g) { return g.left(g.indexOf("[Settings]")); }},
      {"overwritten by other text", [](const QByteArray&) { return QByteArray("[Settings]\nMapZr=9\n"); }},
  };
  for (const auto& [storeName, make] : kStores) {
    for (const auto& [what, damage] : damages) {
      SCOPED_TRACE(std::string(storeName) + ": " + what);
      const std::filesystem::path here = testsupport::FreshTempDir("navsim-settings-running");
      const QString file = QString::fromStdString((here / "user.ini").string());
      auto profile = make(file);
      profile->writeString("Map", "MapCom", "1");
      profile->writeString("Settings", "SysModeTypebaro", "3005");
      profile->writeString("Settings", "XPDR_SQUAWK", "4721");
      profile->flush();
      const QByteArray damaged = damage(readFile(file));
      writeFile(file, damaged);

      ::testing::internal::CaptureStderr();
      profile->writeString("Settings", "TRIP_DATA0", "7");  // a trip save
      profile->flush();
      profile->writeString("Settings", "TRIP_DATA0", "8");
      profile->flush();
      const std::string said = ::testing::internal::GetCapturedStderr();
      EXPECT_EQ(lineCount(said), 1) << said;
      EXPECT_NE(said.find("is damaged"), std::string::npos) << said;
      EXPECT_NE(said.find("second copy used"), std::string::npos) << said;
      if (!damaged.isEmpty()) {
        EXPECT_EQ(readFile(file + QStringLiteral(".bad")), damaged);
      }
      for (const QString& name : {file, file + QStringLiteral(".copy")}) {
        const QByteArray now = readFile(name);
        for (const char* line : {"MapCom=1\n", "SysModeTypebaro=3005\n", "XPDR_SQUAWK=4721\n", "TRIP_DATA0=8\n"})
          EXPECT_TRUE(now.contains(line)) << line << " in " << now.toStdString();
      }
      profile.reset();
      ::testing::internal::CaptureStderr();
      EXPECT_EQ(make(file)->readString("Settings", "XPDR_SQUAWK").value_or("-"), "4721");
      EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
      std::filesystem::remove_all(here);
    }
  }
}

TEST_F(ProfileTest, LockedProfilePassesThrough) {
  rt::MemoryProfile inner;
  host::LockedProfile locked(inner);
  locked.writeInt("Settings", "MapZr", 4);
  EXPECT_EQ(inner.readInt("Settings", "MapZr", 0), 4);
  EXPECT_EQ(locked.readInt("Settings", "MapZr", 0), 4);
}

class OptionsTest : public ProfileTest {
 protected:
  host::ParseOutcome parse(QStringList args) {
    args.prepend(QStringLiteral("navsim"));
    options = {};
    message.clear();
    return host::parseHostOptions(args, options, message);
  }
  host::HostOptions options;
  QString message;
};

TEST_F(OptionsTest, GivenOptionsAreUsed) {
  const QString drive = path("drive/nested");
  const QString db = path("db.bin");
  writeFile(db, "x");
  ASSERT_EQ(parse({"--drive", drive, "--database", db, "--profile", path("p.ini")}),
            host::ParseOutcome::Run)
      << message.toStdString();
  EXPECT_EQ(options.drive, drive);
  EXPECT_TRUE(QFileInfo(drive).isDir()) << "the drive is created";
  EXPECT_EQ(options.database, db);
  EXPECT_EQ(options.profile, path("p.ini"));
  ASSERT_EQ(parse({"--drive=" + drive}), host::ParseOutcome::Run);
  EXPECT_EQ(options.drive, drive);
  EXPECT_TRUE(options.profile.isEmpty());
  // Devices, in the order given.
  ASSERT_EQ(parse({"--drive", drive, "--device", "NavComm=/dev/pts/3", "--device=HRZCOM=/tmp/link"}),
            host::ParseOutcome::Run)
      << message.toStdString();
  ASSERT_EQ(options.devices.size(), 2u);
  EXPECT_EQ(options.devices[0].name, "NavComm");
  EXPECT_EQ(options.devices[0].path, "/dev/pts/3");
  EXPECT_EQ(options.devices[1].name, "HRZCOM");
  EXPECT_EQ(options.devices[1].path, "/tmp/link");
  // The window system's own options are left to the window.
  EXPECT_EQ(parse({"-platform", "offscreen", "-reverse", "--drive", drive}), host::ParseOutcome::Run)
      << message.toStdString();
  EXPECT_EQ(options.drive, drive);
}

TEST_F(OptionsTest, HelpAndBadOptions) {
  EXPECT_EQ(parse({"--help"}), host::ParseOutcome::Help);
  EXPECT_TRUE(message.contains(QStringLiteral("--database")));
  EXPECT_TRUE(message.contains(QStringLiteral("--device")));
  struct Case {
    QStringList args;
    const char* why;
  };
  const Case bad[] = {
      {{"--bogus"}, "unknown option"},
      {{"--drive"}, "missing value"},
      {{"--drive", path("d"), "extra"}, "stray argument"},
      {{"--drive", path("d"), "--database", path("nowhere.bin")}, "missing database"},
      {{"--drive", path("d"), "--profile="}, "empty profile name"},
      {{"--drive", path("d"), "--device", "KOVO=/dev/ttyS1"}, "a channel that cannot be bound"},
      {{"--drive", path("d"), "--device", "NavComm"}, "no path"},
  };
  for (const Case& c : bad) {
    EXPECT_EQ(parse(c.args), host::ParseOutcome::Error) << c.why;
    EXPECT_FALSE(message.isEmpty()) << c.why;
  }
  EXPECT_FALSE(QFileInfo::exists(path("d"))) << "a refused command line makes no drive";
  writeFile(path("file"), "x");
  EXPECT_EQ(parse({"--drive", path("file")}), host::ParseOutcome::Error)
      << "a drive that is a file";
}

}  // namespace
