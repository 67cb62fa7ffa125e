// The window's settings store: the profile on QSettings, organisation "ORMEL", application
// "HRZSimulator", as an INI file in the user's config directory. A section is a settings group;
// every value is kept as text. Safe to use from the window and the firmware threads at once.
#pragma once

#include <QSettings>
#include <memory>
#include <mutex>

#include "runtime/port/profile.h"

namespace host {

class QtProfile : public rt::Profile {
 public:
  // The user's store.
  QtProfile();
  // A store in the given INI file (tests, other set-ups).
  explicit QtProfile(const QString& iniFile);
  ~QtProfile() override;

  std::optional<std::string> readString(const std::string& section, const std::string& key) override;
  void writeString(const std::string& section, const std::string& key, const std::string& value) override;
  void flush() override;

  QString fileName() const;

 private:
  mutable std::mutex lock_;
  std::unique_ptr<QSettings> settings_;
};

// Serialises the calls to a profile that is not itself safe to share between threads (the
// window's dialogs run on the window thread while the firmware reads and writes on its own).
class LockedProfile : public rt::Profile {
 public:
  explicit LockedProfile(rt::Profile& inner) : inner_(inner) {}
  std::optional<std::string> readString(const std::string& section, const std::string& key) override;
  void writeString(const std::string& section, const std::string& key, const std::string& value) override;
  void flush() override;

 private:
  std::mutex lock_;
  rt::Profile& inner_;
};

}  // namespace host
