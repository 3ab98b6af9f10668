#include "ui/connection_controller.h"

#include <QFileInfo>
#include <QPushButton>
#include <QTimer>

#include "connection/device_link.h"
#include "serial/qt_serial_channel.h"
#include "ui/app_settings.h"
#include "ui/port_chooser.h"

namespace ahrs::ui {

ConnectionController::ConnectionController(QtSerialChannel& channel, DeviceLink& link,
                                           QWidget* window, std::string simulatedDevice,
                                           bool rememberPort)
    : channel_(channel),
      link_(link),
      portChooser_(new PortChooser(window)),
      simulatedDevice_(std::move(simulatedDevice)),
      rememberPort_(rememberPort) {
  if (channel_.UsesChosenDevices()) {
    portChooser_->OfferDevices(channel_.CandidateDevices());
    portChooser_->Choose(channel_.CandidateDevices());
  }
  if (!simulatedDevice_.empty()) {
    portChooser_->OfferDevices({simulatedDevice_});
    // A name that fits the box; the entry's hint gives the device.
    portChooser_->NameDevice(
        simulatedDevice_, tr("Demo board"),
        tr("The simulated board, on %1").arg(QString::fromStdString(simulatedDevice_)));
    portChooser_->Choose({simulatedDevice_});
  }
}

void ConnectionController::Attach(QPushButton* connectButton) {
  connect(connectButton, &QPushButton::clicked, this, [this] {
    // A new scan looks where the chooser says; a press during a scan only cancels it.
    if (!link_.connectRequested() && !link_.scanning()) {
      channel_.SelectDevices(portChooser_->ChosenDevices());
      portChooser_->setEnabled(false);
    }
    link_.ToggleConnection();
  });
  if (simulatedDevice_.empty()) return;
  // Nothing to choose or plug in: the demonstration starts connected, once the event loop
  // runs (the window is shown by then).
  QTimer::singleShot(0, this, [this, connectButton] {
    if (!link_.connectRequested() && !link_.scanning()) connectButton->click();
  });
}

void ConnectionController::WindowActivated() {
  // Each resynchronisation holds the window for a moment and loses a capture's frames: only
  // the first showing and a return from one of the program's own windows get one. A return
  // from another application finds the board as it was left.
  if (!activatedBefore_ || leftForOwnWindow_) link_.WindowActivated();
  activatedBefore_ = true;
  leftForOwnWindow_ = false;
}

void ConnectionController::RestorePort(const RememberedSettings& remembered) {
  const QString& device = remembered.lastPort;
  if (!rememberPort_ || device.isEmpty()) return;
  link_.SetPreferredDevice(device.toStdString());
  // Offered in the chooser too when the system does not list it (a by-id link).
  if (QFileInfo::exists(device)) portChooser_->OfferDevices({device.toStdString()});
}

void ConnectionController::StorePort(RememberedSettings& remembered) const {
  if (rememberPort_) remembered.lastPort = QString::fromStdString(link_.preferredDevice());
}

}  // namespace ahrs::ui
