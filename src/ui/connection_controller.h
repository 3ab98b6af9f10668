#pragma once
// The window's connection to the board: the port chooser (the devices given on the command
// line, the simulated board's, the port remembered from the last run), what Connect scans,
// the simulated board connected at start, and when the board is resynchronised as the window
// becomes active again.

#include <QObject>
#include <QString>
#include <string>

class QPushButton;
class QWidget;

namespace ahrs {
class DeviceLink;
class QtSerialChannel;
}  // namespace ahrs

namespace ahrs::ui {

class PortChooser;
struct RememberedSettings;

class ConnectionController : public QObject {
  Q_OBJECT

 public:
  // The chooser is made a child of `window`, above what it made before. `simulatedDevice`:
  // the built-in simulator's device (none: empty), named so in the chooser and connected
  // once the event loop runs. `rememberPort`: whether the device that answered is
  // remembered (not a simulated board's, whose pseudo-terminal goes with the program).
  ConnectionController(QtSerialChannel& channel, DeviceLink& link, QWidget* window,
                       std::string simulatedDevice, bool rememberPort);

  PortChooser* portChooser() const { return portChooser_; }
  // A press starts a scan where the chooser says, or cancels the scan under way.
  void Attach(QPushButton* connectButton);

  // `toOwnModalWindow`: a modal window of this program is taking over (else another
  // application is).
  void WindowDeactivated(bool toOwnModalWindow) { leftForOwnWindow_ = toOwnModalWindow; }
  void WindowActivated();

  // The port remembered between runs: tried first, and offered in the chooser when it
  // exists. Without remembering, the settings' port is neither used nor changed.
  void RestorePort(const RememberedSettings& remembered);
  void StorePort(RememberedSettings& remembered) const;

 private:
  QtSerialChannel& channel_;
  DeviceLink& link_;
  PortChooser* portChooser_;
  std::string simulatedDevice_;
  bool rememberPort_;
  // The board is resynchronised on the first activation and on a return from another
  // window of this program, not on a return from another application.
  bool activatedBefore_ = false;
  bool leftForOwnWindow_ = false;  // the last deactivation opened a modal window of ours
};

}  // namespace ahrs::ui
