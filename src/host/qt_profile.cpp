#include "host/qt_profile.h"

#include <QSettings>
#include <QStringList>

namespace host {

namespace {

// Where the user's settings of the organisation and application live.
QString userSettingsFile() {
  return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("ORMEL"), QStringLiteral("HRZSimulator"))
      .fileName();
}

// The settings of an INI file in QSettings' own format (escaped keys, quoted texts, "General" for
// the keys outside any group), as the store kept them before its files were checked; nothing when
// QSettings cannot read it.
std::optional<rt::FileProfile::Values> readQSettingsIni(const std::filesystem::path& file) {
  const QSettings ini(QString::fromStdString(file.string()), QSettings::IniFormat);
  if (ini.status() != QSettings::NoError) return std::nullopt;
  rt::FileProfile::Values values;
  for (const QString& path : ini.allKeys()) {
    const QVariant v = ini.value(path);
    std::string text;
    // A value holding commas reads back as a list: it is still one text.
    if (v.typeId() == QMetaType::QStringList) {
      text = v.toStringList().join(QStringLiteral(", ")).toStdString();
    } else if (v.typeId() == QMetaType::QString || v.typeId() == QMetaType::QByteArray) {
      text = v.toString().toStdString();
    } else {
      continue;  // a value of another kind was never written by this store
    }
    const qsizetype slash = path.indexOf(QLatin1Char('/'));
    const QString section = slash < 0 ? QStringLiteral("General") : path.left(slash);
    values[section.toStdString()][path.mid(slash + 1).toStdString()] = text;
  }
  return values;
}

}  // namespace

QtProfile::QtProfile() : QtProfile(userSettingsFile()) {}

QtProfile::QtProfile(const QString& iniFile) : store_(iniFile.toStdString(), readQSettingsIni) {}

QtProfile::~QtProfile() = default;

std::optional<std::string> QtProfile::readString(const std::string& section, const std::string& key) {
  std::lock_guard lk(lock_);
  return store_.readString(section, key);
}

void QtProfile::writeString(const std::string& section, const std::string& key, const std::string& value) {
  std::lock_guard lk(lock_);
  store_.writeString(section, key, value);
}

void QtProfile::flush() {
  std::lock_guard lk(lock_);
  store_.flush();
}

QString QtProfile::fileName() const {
  std::lock_guard lk(lock_);
  return QString::fromStdString(store_.path().string());
}

std::optional<std::string> LockedProfile::readString(const std::string& section, const std::string& key) {
  std::lock_guard lk(lock_);
  return inner_.readString(section, key);
}

void LockedProfile::writeString(const std::string& section, const std::string& key, const std::string& value) {
  std::lock_guard lk(lock_);
  inner_.writeString(section, key, value);
}

void LockedProfile::flush() {
  std::lock_guard lk(lock_);
  inner_.flush();
}

}  // namespace host
