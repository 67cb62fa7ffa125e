#include "host/qt_profile.h"

#include <QStringList>

namespace host {

namespace {

QString keyPath(const std::string& section, const std::string& key) {
  return QString::fromStdString(section) + QLatin1Char('/') + QString::fromStdString(key);
}

}  // namespace

QtProfile::QtProfile()
    : settings_(std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                            QStringLiteral("ORMEL"), QStringLiteral("HRZSimulator"))) {}

QtProfile::QtProfile(const QString& iniFile)
    : settings_(std::make_unique<QSettings>(iniFile, QSettings::IniFormat)) {}

QtProfile::~QtProfile() {
  std::lock_guard lk(lock_);
  settings_->sync();
}

std::optional<std::string> QtProfile::readString(const std::string& section, const std::string& key) {
  std::lock_guard lk(lock_);
  const QVariant v = settings_->value(keyPath(section, key));
  if (!v.isValid()) return std::nullopt;
  // An INI value holding commas reads back as a list: it is still one text.
  if (v.typeId() == QMetaType::QStringList) return v.toStringList().join(QStringLiteral(", ")).toStdString();
  if (!v.canConvert<QString>()) return std::nullopt;
  return v.toString().toStdString();
}

void QtProfile::writeString(const std::string& section, const std::string& key, const std::string& value) {
  std::lock_guard lk(lock_);
  settings_->setValue(keyPath(section, key), QString::fromStdString(value));
}

void QtProfile::flush() {
  std::lock_guard lk(lock_);
  settings_->sync();
}

QString QtProfile::fileName() const {
  std::lock_guard lk(lock_);
  return settings_->fileName();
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
