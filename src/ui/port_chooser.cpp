#include "ui/port_chooser.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QLineEdit>
#include <QSerialPortInfo>
#include <QWheelEvent>
#include <algorithm>

namespace ahrs::ui {
namespace {

// Devices are typed apart by commas; spaces around them do not count.
QStringList SplitDevices(const QString& text) {
  QStringList devices;
  for (const QString& part : text.split(QLatin1Char(','))) {
    const QString device = part.trimmed();
    if (!device.isEmpty() && !devices.contains(device)) devices << device;
  }
  return devices;
}

QString PortHint(const QSerialPortInfo& info) {
  QStringList parts;
  for (const QString& part : {info.description(), info.manufacturer(), info.serialNumber()}) {
    if (!part.isEmpty() && !parts.contains(part)) parts << part;
  }
  return parts.join(QStringLiteral(", "));
}

}  // namespace

PortChooser::PortChooser(QWidget* parent) : QComboBox(parent) {
  setObjectName(QStringLiteral("cbPort"));
  setEditable(true);
  // Typed devices are kept by TypingFinished, without duplicates or an empty entry.
  setInsertPolicy(QComboBox::NoInsert);
  // Device names differ by case and by a last digit: the completer proposes, it never
  // completes a typed name into another device's.
  completer()->setCompletionMode(QCompleter::PopupCompletion);
  completer()->setCaseSensitivity(Qt::CaseSensitive);
  setToolTip(
      tr("Where Connect looks for the board: all ports, one port, or a device typed in "
         "(e.g. /dev/serial/by-id/...)"));
  connect(lineEdit(), &QLineEdit::editingFinished, this, [this] { TypingFinished(); });
  RefreshPorts();
  setCurrentIndex(0);
}

QString PortChooser::AllPortsText() { return tr("All ports"); }

void PortChooser::RefreshPorts() {
  const QString chosen = currentText();
  clear();
  addItem(AllPortsText());
  setItemData(0, tr("Every serial port the system lists, the one that answered last first"),
              Qt::ToolTipRole);

  QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
  std::sort(ports.begin(), ports.end(), [](const QSerialPortInfo& a, const QSerialPortInfo& b) {
    return a.systemLocation() < b.systemLocation();
  });
  for (const QSerialPortInfo& info : ports) {
    if (findText(info.systemLocation(), Qt::MatchExactly) >= 0) continue;
    addItem(info.systemLocation());
    setItemData(count() - 1, PortHint(info), Qt::ToolTipRole);
  }
  for (const QString& device : offered_) {
    if (findText(EntryText(device), Qt::MatchExactly) < 0) {
      addItem(EntryText(device));
      if (hints_.contains(device)) setItemData(count() - 1, hints_.value(device), Qt::ToolTipRole);
    }
  }
  ShowChoice(chosen.isEmpty() ? AllPortsText() : chosen);
}

void PortChooser::ShowChoice(const QString& text) {
  const int item = findText(text, Qt::MatchExactly);
  if (item >= 0) {
    setCurrentIndex(item);
  } else {
    setEditText(text);
  }
  // A long entry shows its start ("/dev/serial/by-id/usb-..."), not its end.
  lineEdit()->setCursorPosition(0);
}

void PortChooser::OfferDevices(const std::vector<std::string>& devices) {
  for (const std::string& device : devices) {
    const QString name = QString::fromStdString(device);
    if (name.isEmpty() || offered_.contains(name)) continue;
    offered_ << name;
    if (findText(EntryText(name), Qt::MatchExactly) < 0) addItem(EntryText(name));
  }
}

void PortChooser::NameDevice(const std::string& device, const QString& label, const QString& hint) {
  const QString name = QString::fromStdString(device);
  const int item = findText(EntryText(name), Qt::MatchExactly);
  labels_.insert(name, label);
  if (!hint.isEmpty()) hints_.insert(name, hint);
  if (item >= 0) setItemText(item, label);
  if (item >= 0 && !hint.isEmpty()) setItemData(item, hint, Qt::ToolTipRole);
}

QString PortChooser::EntryText(const QString& device) const {
  return labels_.value(device, device);
}

void PortChooser::Choose(const std::vector<std::string>& devices) {
  QStringList names;
  for (const std::string& device : devices) names << EntryText(QString::fromStdString(device));
  ShowChoice(names.isEmpty() ? AllPortsText() : names.join(QStringLiteral(", ")));
}

std::vector<std::string> PortChooser::ChosenDevices() const {
  const QString text = currentText().trimmed();
  std::vector<std::string> devices;
  if (text.compare(AllPortsText(), Qt::CaseInsensitive) == 0) return devices;
  if (const QString named = labels_.key(text); !named.isEmpty()) return {named.toStdString()};
  for (const QString& device : SplitDevices(text)) devices.push_back(device.toStdString());
  return devices;
}

void PortChooser::TypingFinished() {
  if (!labels_.key(currentText().trimmed()).isEmpty()) return;  // a named entry, as shown
  const QStringList devices = SplitDevices(currentText());
  if (devices.isEmpty()) {
    setCurrentIndex(0);
    return;
  }
  if (devices.size() == 1) {
    OfferDevices({devices.front().toStdString()});
    ShowChoice(devices.front());
  }
}

void PortChooser::showPopup() {
  RefreshPorts();
  // Links under /dev/serial/by-id are long: the list may be wider than the box.
  int widest = 0;
  for (int item = 0; item < count(); ++item) {
    widest = std::max(widest, view()->fontMetrics().horizontalAdvance(itemText(item)));
  }
  view()->setMinimumWidth(widest + 2 * view()->fontMetrics().averageCharWidth() + 24);
  QComboBox::showPopup();
}

void PortChooser::wheelEvent(QWheelEvent* event) { event->ignore(); }

}  // namespace ahrs::ui
