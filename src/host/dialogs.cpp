/*
 * Builds the window's modal-style dialogs from Qt widgets and sizes each to the screen before it
 * appears. FittedDialog does the sizing from the layout's size hints, which is why the key list
 * sits in a scroll area that reports its full content size. The port dialog loads its boxes from
 * the profile in its constructor and writes them back only in accept, so Cancel leaves the
 * settings alone. Its device boxes and rt::kBindableDevices are matched by position.
 */
#include "host/dialogs.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QFontDatabase>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

#include "host/key_mapping.h"
#include "runtime/port/bound_devices.h"
#include "runtime/port/key_panel.h"
#include "runtime/port/profile.h"
#include "runtime/port/serial_ports.h"

namespace host {

namespace {

constexpr char kSection[] = "Settings";
// Bounds both the ports offered and the number read from the profile.
constexpr int kMaxPort = 255;

// The dialog is the parent of the buttons and so deletes them.
QDialogButtonBox* okButton(QDialog* dialog) {
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, dialog);
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  return buttons;
}

// A scroll area that asks for the whole of its content (the plain one stops at a few hundred
// pixels), with room for the vertical scroll bar it gets when the screen is smaller.
class WholeScrollArea : public QScrollArea {
 public:
  using QScrollArea::QScrollArea;
  // The scroll bar's width is added even when no bar is needed; otherwise a bar that appears on a
  // small screen would cover part of the content's width.
  QSize sizeHint() const override {
    const int frame = 2 * frameWidth();
    const QSize content = widget() ? widget()->sizeHint() : QSize();
    return content + QSize(frame + verticalScrollBar()->sizeHint().width(), frame);
  }
};

}  // namespace

// Fits only on the change from hidden to shown, and before the base call, so the window opens at
// its final size. A repeated setVisible(true) keeps a size the user has chosen.
void FittedDialog::setVisible(bool visible) {
  if (visible && !isVisible()) fitToScreen();
  QDialog::setVisible(visible);
}

void FittedDialog::fitToScreen() {
  const QScreen* shownOn = screen();
  if (!shownOn || !layout()) return;
  // The frame the desktop draws: a title bar with the title (bold, in the desktop's title font)
  // and a few buttons beside it, and thin edges.
  const int bar = style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this);
  // The real frame is not known before the window is shown, so style metrics stand in for it. With
  // a title 200 wide, bar 24 and edge 4, titleWidth is 200 + 96 + 8 = 304.
  const int edge = style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, this);
  QFont titleFont = QFontDatabase::systemFont(QFontDatabase::TitleFont);
  titleFont.setBold(true);
  const int titleWidth = QFontMetrics(titleFont).horizontalAdvance(windowTitle()) + 4 * bar + 2 * edge;

  // The space left for the content once the frame is taken off: a free area of 1024 x 768 with bar
  // 24 and edge 4 leaves 1016 x 736.
  const QSize room = shownOn->availableGeometry().size() - QSize(2 * edge, bar + 2 * edge);
  // Brings the layout up to date first, as both size hints below are read from it.
  layout()->activate();
  const QSize natural = sizeHint().expandedTo(QSize(titleWidth, 0));
  const QSize least = minimumSizeHint().expandedTo(QSize(titleWidth, 0));
  // The minimum is set first because the maximum is derived from it and must not fall below it. A
  // natural size of 600 x 900 in a room of 1016 x 736 opens at 600 x 736, and the content scrolls.
  setMinimumSize(least.boundedTo(room));
  setMaximumSize(natural.expandedTo(minimumSize()));
  resize(natural.boundedTo(room));
}

AboutDialog::AboutDialog(QWidget* parent) : FittedDialog(parent) {
  setWindowTitle(QStringLiteral("About PELMOR Simulator"));
  auto* layout = new QVBoxLayout(this);
  auto* title = new QLabel(QStringLiteral("PELMOR Simulator"), this);
  // Starts from the label's own font, so only weight and size change: 10 points become 13.
  QFont big = title->font();
  big.setBold(true);
  big.setPointSizeF(big.pointSizeF() * 1.3);
  title->setFont(big);
  layout->addWidget(title);
  layout->addWidget(new QLabel(QStringLiteral("PELMOR Simulator Version 2.0b"), this));
  layout->addWidget(okButton(this));
}

KeyboardMappingDialog::KeyboardMappingDialog(QWidget* parent) : FittedDialog(parent) {
  setWindowTitle(QStringLiteral("Keyboard Mapping"));
  auto* layout = new QVBoxLayout(this);
  // Created without a parent; setWidget below hands it to the scroll area, which then owns it.
  auto* list = new QWidget;
  auto* grid = new QGridLayout(list);
  grid->setHorizontalSpacing(24);
  grid->setContentsMargins(0, 0, grid->horizontalSpacing() / 2, 0);  // clear of the scroll bar
  grid->setVerticalSpacing(2);
  auto* keyHead = new QLabel(QStringLiteral("<b>PC key</b>"), list);
  auto* fnHead = new QLabel(QStringLiteral("<b>Unit key</b>"), list);
  grid->addWidget(keyHead, 0, 0);
  grid->addWidget(fnHead, 0, 1);
  // Row 0 holds the headings. The counter runs on through both tables, so the remote switches
  // follow directly below the keys.
  int line = 1;
  for (const rt::KeyMapRow& row : rt::KeyMapTable) {
    grid->addWidget(new QLabel(hostKeyName(row.virtualKey), list), line, 0);
    // The length is passed along with the pointer, so the label needs no terminator.
    grid->addWidget(new QLabel(QString::fromUtf8(row.label.data(), qsizetype(row.label.size())), list),
                    line, 1);
    ++line;
  }
  for (const rt::RemoteSwitchKey& sw : rt::RemoteSwitchKeyTable) {
    grid->addWidget(new QLabel(hostKeyName(sw.virtualKey), list), line, 0);
    grid->addWidget(new QLabel(QString::fromUtf8(sw.label.data(), qsizetype(sw.label.size())), list), line, 1);
    ++line;
  }
  auto* scroll = new WholeScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  // Lets the list widen with the dialog instead of staying at its own size.
  scroll->setWidgetResizable(true);
  scroll->setWidget(list);
  layout->addWidget(scroll);
  layout->addWidget(okButton(this));
}

QStringList serialPortLocations() {
  // The same list, in the same order, as the map outputs number their ports by.
  QStringList ports;
  for (const std::string& path : rt::serialPortList()) ports.append(QString::fromStdString(path));
  return ports;
}

// The profile is held by reference and must outlive the dialog; the port list is copied.
PortConfigDialog::PortConfigDialog(rt::Profile& profile, const QStringList& ports, QWidget* parent)
    : FittedDialog(parent), profile_(profile), ports_(ports) {
  setWindowTitle(QStringLiteral("Select Com Port"));
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  mapCom_ = new QComboBox(this);
  mapZr_ = new QComboBox(this);
  form->addRow(QStringLiteral("MapCom Com Port:"), mapCom_);
  form->addRow(QStringLiteral("MapZR Com Port:"), mapZr_);
  for (std::string_view name : rt::kBindableDevices) {
    auto* box = new QComboBox(this);
    // Editable so that a path outside the list can be typed, and so that setCurrentText below can
    // show a stored device that is not plugged in now. A fixed list would ignore such a text, and
    // OK would then lose the setting.
    box->setEditable(true);
    box->addItem(QString());  // unbound
    box->addItems(ports_);
    const QString key = QString::fromStdString(rt::deviceSettingKey(name));
    const QString stored =
        QString::fromStdString(profile_.readString(kSection, key.toStdString()).value_or(std::string()));
    box->setCurrentText(stored);
    box->setToolTip(QStringLiteral("A serial device or pseudo-terminal; empty: not bound"));
    form->addRow(QStringLiteral("%1 device:").arg(QString::fromUtf8(name.data(), qsizetype(name.size()))), box);
    // accept pairs entry i with rt::kBindableDevices[i], so exactly one box is added per name, in
    // that order.
    devices_.push_back(box);
  }
  layout->addLayout(form);
  auto* note = new QLabel(QStringLiteral("The devices are bound at the next start of the program; one that "
                                         "cannot be opened then is shown in the window."),
                          this);
  note->setObjectName(QStringLiteral("devicesNote"));
  note->setWordWrap(true);
  layout->addWidget(note);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  // accept is virtual, so this connection reaches the override below that stores the settings.
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  fill(mapCom_, "MapCom");
  fill(mapZr_, "MapZr");
}

// Each item carries its port number as data and the text is only for display. With two ports the
// data are 0, 1 and 2, and the second port reads "2: " and its path.
void PortConfigDialog::fill(QComboBox* box, const char* key) {
  box->addItem(QStringLiteral("0 (off)"), 0);
  for (int i = 0; i < ports_.size() && i < kMaxPort; ++i)
    box->addItem(QStringLiteral("%1: %2").arg(i + 1).arg(ports_[i]), i + 1);
  // Clamped before the cast to int, so a huge value cannot wrap: -1 becomes 0 and 300 becomes 255.
  // A missing setting reads as 0, off.
  const int stored =
      static_cast<int>(std::clamp<long long>(profile_.readInt(kSection, key, 0), 0, kMaxPort));
  int index = box->findData(stored);
  // Without the extra item nothing would be selected, and accept would read the empty data as 0
  // and switch the output off. Stored port 5 with two ports present shows as "5 (not present)".
  if (index < 0) {  // a port that is not there now keeps its number
    box->addItem(QStringLiteral("%1 (not present)").arg(stored), stored);
    index = box->count() - 1;
  }
  box->setCurrentIndex(index);
}

// The base call comes last, so whoever waits for the accepted result finds the settings already
// written.
void PortConfigDialog::accept() {
  profile_.writeInt(kSection, "MapCom", mapCom_->currentData().toInt());
  profile_.writeInt(kSection, "MapZr", mapZr_->currentData().toInt());
  // Trimming makes a text of blanks empty, which means unbound.
  for (size_t i = 0; i < devices_.size(); ++i)
    profile_.writeString(kSection, rt::deviceSettingKey(rt::kBindableDevices[i]),
                         devices_[i]->currentText().trimmed().toStdString());
  profile_.flush();
  QDialog::accept();
}

}  // namespace host
