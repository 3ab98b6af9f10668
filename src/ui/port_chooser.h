#pragma once
// The port chooser beside Connect: "All ports" (every serial port the system lists, the
// usual scan), one of the listed ports, or devices the system does not list typed in (a
// /dev/serial/by-id link, a pseudo-terminal), several apart by commas. The choice is
// applied when Connect starts a scan.

#include <QComboBox>
#include <QHash>
#include <QStringList>
#include <string>
#include <vector>

namespace ahrs::ui {

class PortChooser : public QComboBox {
  Q_OBJECT

 public:
  explicit PortChooser(QWidget* parent = nullptr);

  // The entry that stands for the usual scan.
  static QString AllPortsText();

  // Offers these devices too, after the listed ports (the command line's, the one that
  // answered last time, devices typed earlier).
  void OfferDevices(const std::vector<std::string>& devices);
  // Shows `device` in the list as `label` with the hint `hint` (the built-in simulator's
  // pseudo-terminal as "Demo board"); choosing the entry chooses the device.
  void NameDevice(const std::string& device, const QString& label, const QString& hint = {});
  // Shows these devices as the choice; empty chooses all ports.
  void Choose(const std::vector<std::string>& devices);
  // The devices a scan should try, in the order shown; empty for all ports.
  std::vector<std::string> ChosenDevices() const;
  // Lists the system's ports again (adapters come and go); the choice stays.
  void RefreshPorts();

 protected:
  void showPopup() override;
  // The wheel zooms the view, as over the other controls: a turn must not change the port.
  void wheelEvent(QWheelEvent* event) override;

 private:
  // Selects the entry with this text, or shows the text as typed.
  void ShowChoice(const QString& text);
  // A typed device stays in the list, and an emptied box goes back to all ports.
  void TypingFinished();

  // The entry that shows `device`: its label, or the device's own name.
  QString EntryText(const QString& device) const;

  QStringList offered_;
  QHash<QString, QString> labels_;  // device -> the entry's text
  QHash<QString, QString> hints_;   // device -> the entry's hint
};

}  // namespace ahrs::ui
