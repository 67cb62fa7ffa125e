// The window's settings store: the checked settings file of rt::FileProfile (check line, second
// copy, damage reported once and kept aside) at the place of the user's settings of organisation
// "ORMEL", application "HRZSimulator" (an INI file in the user's config directory). A file of the
// older unchecked format there (QSettings' INI) is read once and written back checked. Safe to use
// from the window and the firmware threads at once.
#pragma once

#include <QString>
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
  rt::FileProfile store_;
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
