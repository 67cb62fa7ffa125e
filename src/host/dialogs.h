// The window's dialogs: About, "Keyboard Mapping" and "Select Com Port".
#pragma once

#include <QDialog>
#include <QStringList>
#include <vector>

class QComboBox;

namespace rt {
class Profile;
}

namespace host {

// A dialog that fits its screen each time it shows: never narrower than its whole title needs in
// the window frame, never larger than its content needs nor than the screen's free area (the
// content scrolls where it must).
class FittedDialog : public QDialog {
  Q_OBJECT
 public:
  using QDialog::QDialog;
  void setVisible(bool visible) override;

 private:
  void fitToScreen();
};

// Title and version of the program, OK.
class AboutDialog : public FittedDialog {
  Q_OBJECT
 public:
  explicit AboutDialog(QWidget* parent = nullptr);
};

// The PC keys of the unit's key table and what each one does (in a list that scrolls on a small
// screen), OK.
class KeyboardMappingDialog : public FittedDialog {
  Q_OBJECT
 public:
  explicit KeyboardMappingDialog(QWidget* parent = nullptr);
};

// The serial ports of the host, in the order that numbers them: port N (1, 2 ...) of the
// settings "MapCom" and "MapZr" is entry N - 1 of this list.
QStringList serialPortLocations();

// The ports of the two map outputs: the profile integers "MapCom" and "MapZr" of section
// "Settings" (0 off, else a port number), loaded when the dialog opens and stored on OK. Below
// them one row per serial channel that can be bound to a device (NavComm, SERIALDME, XPDR, TKR33,
// HRZCOM): a device path, typed or picked from the host's ports, kept as the text setting
// "Device<NAME>" (empty: unbound). The unit uses them from the next start of the program, which
// a line under the rows says.
class PortConfigDialog : public FittedDialog {
  Q_OBJECT
 public:
  PortConfigDialog(rt::Profile& profile, const QStringList& ports, QWidget* parent = nullptr);

  QComboBox* mapComBox() const { return mapCom_; }
  QComboBox* mapZrBox() const { return mapZr_; }
  // The row of a bindable channel, in the order of rt::kBindableDevices.
  QComboBox* deviceBox(int index) const { return devices_.at(static_cast<size_t>(index)); }
  void accept() override;

 private:
  void fill(QComboBox* box, const char* key);
  rt::Profile& profile_;
  QStringList ports_;
  QComboBox* mapCom_;
  QComboBox* mapZr_;
  std::vector<QComboBox*> devices_;
};

}  // namespace host
