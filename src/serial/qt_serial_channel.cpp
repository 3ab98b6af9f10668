// The serial channel on Qt Serial Port. Every wait happens inside the driver
// (waitForReadyRead under a deadline), so a waiting reader burns no processor time.

#include "serial/qt_serial_channel.h"

#include <unistd.h>

#include <QDeadlineTimer>
#include <QSerialPort>
#include <QSerialPortInfo>
#include <QtGlobal>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <thread>

namespace ahrs {

namespace {

constexpr qint32 kBaudRate = 57600;
constexpr const char* kNoSuchDevice = "no such device";
#if !defined(Q_OS_WIN)
constexpr const char* kNotASerialDevice = "not a serial device";
#endif
// A read with nothing queued waits this long for the first byte.
constexpr int kReadTimeoutMs = 500;
// How long a single written byte may take to reach the driver: at 57600 baud a byte leaves in
// 0.17 ms, so a port that takes none for this long has stopped taking data (flow control
// held, a link that lost its far end).
constexpr int kWriteTimeoutMs = 100;
// After such a stop, writes fail at once for this long instead of each waiting again, so a
// run of commands (a connect, a disconnect, a resync on every tick) cannot hold the thread.
constexpr auto kStoppedWriteRetry = std::chrono::seconds(1);

bool IsTimeout(const QSerialPort& port) {
  return port.error() == QSerialPort::TimeoutError || port.error() == QSerialPort::NoError;
}

OpenFailureKind ClassifyOpenFailure(const QSerialPort& port, const std::string& device) {
  const QString message = port.errorString();
  if (port.error() == QSerialPort::PermissionError) {
    // Qt says "permission" for both a refused access and a held lock; the file's access
    // rights tell them apart.
    if (::access(device.c_str(), R_OK | W_OK) != 0 && errno == EACCES) {
      return OpenFailureKind::kPermissionDenied;
    }
    return OpenFailureKind::kBusy;
  }
  if (message.contains(QLatin1String("busy"), Qt::CaseInsensitive) ||
      message.contains(QLatin1String("lock"), Qt::CaseInsensitive)) {
    return OpenFailureKind::kBusy;
  }
  return OpenFailureKind::kOther;
}

}  // namespace

std::string DescribeOpenFailure(OpenFailureKind kind, const std::string& driverMessage) {
  switch (kind) {
    case OpenFailureKind::kPermissionDenied:
#if defined(Q_OS_LINUX)
      return "permission denied (is your user in the 'dialout' group?)";
#else
      return "permission denied";
#endif
    case OpenFailureKind::kBusy:
      return "the port is in use by another program";
    case OpenFailureKind::kOther:
      break;
  }
  return driverMessage.empty() ? std::string("the port cannot be opened") : driverMessage;
}

QtSerialChannel::QtSerialChannel() { RefreshPortList(); }

QtSerialChannel::QtSerialChannel(std::vector<std::string> devices)
    : candidates_(std::move(devices)), explicitDevices_(true) {}

QtSerialChannel::~QtSerialChannel() { ClosePort(); }

void QtSerialChannel::RefreshPortList() {
  if (explicitDevices_) {
    return;
  }
  candidates_.clear();
  for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
    candidates_.push_back(info.systemLocation().toStdString());
  }
  std::sort(candidates_.begin(), candidates_.end());
  candidates_.erase(std::unique(candidates_.begin(), candidates_.end()), candidates_.end());
}

void QtSerialChannel::SelectDevices(std::vector<std::string> devices) {
  explicitDevices_ = !devices.empty();
  candidates_ = std::move(devices);
  RefreshPortList();
}

std::string QtSerialChannel::PortDeviceName(int portNumber) const {
#if defined(Q_OS_WIN)
  if (!explicitDevices_) {
    return portNumber >= 1 ? "COM" + std::to_string(portNumber) : std::string();
  }
#endif
  if (portNumber < 1 || static_cast<std::size_t>(portNumber) > candidates_.size()) {
    return {};
  }
  return candidates_[static_cast<std::size_t>(portNumber) - 1];
}

std::string QtSerialChannel::LastOpenError() const { return lastOpenError_; }

std::string QtSerialChannel::OpenDevice() const { return openDevice_; }

void QtSerialChannel::OpenPort(int portNumber) {
  ClosePort();
  lastOpenError_.clear();
  deviceLost_ = false;
  const std::string device = PortDeviceName(portNumber);
  if (device.empty()) {
    return;
  }
#if !defined(Q_OS_WIN)
  // A listed port that is gone is not worth a word, but a device the operator named
  // (--port) is: it is most likely mistyped or unplugged.
  std::error_code ignored;
  const std::filesystem::file_status status = std::filesystem::status(device, ignored);
  if (!std::filesystem::exists(status)) {
    if (explicitDevices_) lastOpenError_ = kNoSuchDevice;
    return;
  }
  if (!std::filesystem::is_character_file(status)) {
    if (explicitDevices_) lastOpenError_ = kNotASerialDevice;
    return;
  }
  // Qt reads a name without a folder as one under /dev, so a relative path given by the
  // operator is made absolute first.
  std::string location = device;
  if (std::filesystem::path(device).is_relative()) {
    const std::filesystem::path absolute = std::filesystem::absolute(device, ignored);
    if (!absolute.empty()) location = absolute.string();
  }
#else
  const std::string& location = device;
#endif
  auto port = std::make_unique<QSerialPort>();
  port->setPortName(QString::fromStdString(location));
  // Qt applies these four fields while opening; flow control stays off and the line raw.
  port->setBaudRate(kBaudRate);
  port->setDataBits(QSerialPort::Data8);
  port->setParity(QSerialPort::NoParity);
  port->setStopBits(QSerialPort::OneStop);
  // Qt opens exclusively: a lock file and TIOCEXCL on Unix, no sharing on Windows.
  if (!port->open(QIODevice::ReadWrite)) {
    if (port->error() != QSerialPort::DeviceNotFoundError) {
      lastOpenError_ = DescribeOpenFailure(ClassifyOpenFailure(*port, location),
                                           port->errorString().toStdString());
    } else if (explicitDevices_) {
      lastOpenError_ = kNoSuchDevice;
    }
    return;
  }
  port_ = std::move(port);
  openDevice_ = device;
}

bool QtSerialChannel::IsPortOpen() const { return port_ != nullptr; }

void QtSerialChannel::ClosePort() {
  if (port_) {
    port_->close();
    port_.reset();
  }
  openDevice_.clear();
  writesStoppedAt_.reset();
}

void QtSerialChannel::DropVanishedPort() {
  ClosePort();
  deviceLost_ = true;
}

void QtSerialChannel::PurgePort() {
  if (port_) {
    port_->clear(QSerialPort::AllDirections);
  }
}

void QtSerialChannel::TakeQueuedInput() {
  if (!port_->waitForReadyRead(0)) {
    if (!IsTimeout(*port_)) {
      DropVanishedPort();
      return;
    }
    port_->clearError();
  }
}

// Waits for the driver to deliver more input. True when something may have arrived (look
// again); false once the deadline has passed, or when the device vanished, in which case
// the port has been dropped.
bool QtSerialChannel::AwaitInput(const QDeadlineTimer& deadline) {
  const qint64 remaining = deadline.remainingTime();
  if (remaining <= 0) {
    return false;
  }
  if (port_->waitForReadyRead(static_cast<int>(remaining))) {
    return true;
  }
  if (!IsTimeout(*port_)) {
    DropVanishedPort();
    return false;
  }
  port_->clearError();
  return true;
}

int QtSerialChannel::QueuedBytes() {
  if (!port_) return 0;
  TakeQueuedInput();
  return port_ ? static_cast<int>(port_->bytesAvailable()) : 0;
}

bool QtSerialChannel::WaitForBytes(int count, int limitMs) {
  if (count <= 0) {
    return true;
  }
  if (!port_) {
    // Nothing can arrive on a channel without a port; the answer is false once the limit
    // has passed, and the time is slept, not polled.
    if (limitMs > 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(limitMs));
    }
    return false;
  }
  TakeQueuedInput();
  if (port_ && port_->bytesAvailable() >= count) {
    return true;
  }
  if (limitMs < 0) {
    return false;
  }
  const QDeadlineTimer deadline(limitMs, Qt::PreciseTimer);
  // bytesAvailable() counts only what Qt has read in, so wait for the driver and look
  // again each time something arrives.
  while (port_ && port_->bytesAvailable() < count) {
    if (!AwaitInput(deadline) && port_) {
      return false;  // the limit has passed
    }
  }
  if (port_) {
    return true;
  }
  // The device vanished: nothing more can come, but the caller asked to wait this long.
  const qint64 remaining = deadline.remainingTime();
  if (remaining > 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(remaining));
  }
  return false;
}

bool QtSerialChannel::ReadByte(std::uint8_t& destination) {
  if (!port_) {
    return false;
  }
  if (port_->bytesAvailable() == 0) {
    const QDeadlineTimer deadline(kReadTimeoutMs, Qt::PreciseTimer);
    while (port_->bytesAvailable() == 0) {
      if (!AwaitInput(deadline)) {
        return false;
      }
    }
  }
  char byte = 0;
  if (!port_->getChar(&byte)) {
    return false;
  }
  destination = static_cast<std::uint8_t>(byte);
  return true;
}

bool QtSerialChannel::WriteByte(std::uint8_t byte) {
  if (!port_) {
    return false;
  }
  if (writesStoppedAt_ &&
      std::chrono::steady_clock::now() - *writesStoppedAt_ < kStoppedWriteRetry) {
    return false;
  }
  const char value = static_cast<char>(byte);
  if (port_->write(&value, 1) != 1) {
    return false;
  }
  // Qt buffers writes until its event loop runs; callers block the thread, so hand the
  // byte to the driver now.
  if (!port_->waitForBytesWritten(kWriteTimeoutMs)) {
    if (!IsTimeout(*port_)) {
      DropVanishedPort();
      return false;
    }
    port_->clearError();
    // The byte is not sent later either: half a command arriving once the port takes data
    // again would be read by the board as part of the next one.
    port_->clear(QSerialPort::Output);
    writesStoppedAt_ = std::chrono::steady_clock::now();
    return false;
  }
  writesStoppedAt_.reset();
  return true;
}

}  // namespace ahrs
