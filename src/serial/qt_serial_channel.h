#pragma once
// The serial channel on Qt Serial Port. Port number n is the n-th candidate device: the
// ports Qt enumerates, sorted by name, or exactly the devices given to the constructor
// (the command line's --port list, pseudo-terminals, /dev/serial/by-id links). On Windows
// port n is "COM" + n.
//
// Use it from one thread only, the one that created it (Qt's rule for QSerialPort).

#include <QDeadlineTimer>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "serial/serial_channel.h"

class QSerialPort;

namespace ahrs {

class QtSerialChannel final : public SerialChannel {
 public:
  // Candidates are the enumerated ports (see RefreshPortList).
  QtSerialChannel();
  // Candidates are exactly these devices, in this order; port 1 is the first.
  explicit QtSerialChannel(std::vector<std::string> devices);
  ~QtSerialChannel() override;
  QtSerialChannel(const QtSerialChannel&) = delete;
  QtSerialChannel& operator=(const QtSerialChannel&) = delete;

  void OpenPort(int portNumber) override;
  bool IsPortOpen() const override;
  void ClosePort() override;
  void PurgePort() override;
  bool WaitForBytes(int count, int limitMs) override;
  int QueuedBytes() override;
  bool ReadByte(std::uint8_t& destination) override;
  bool WriteByte(std::uint8_t byte) override;
  std::string PortDeviceName(int portNumber) const override;
  // Also names a device given to the constructor that does not exist ("no such device")
  // or is no terminal device, such as a regular file ("not a serial device").
  std::string LastOpenError() const override;

  // Enumerates the system's ports again (ports come and go between scans). Does nothing
  // for a channel built on an explicit device list.
  void RefreshPortList();
  // From now on the candidates are exactly `devices`, in this order, or the system's ports
  // when it is empty (the port chooser's choice, applied before a connect).
  void SelectDevices(std::vector<std::string> devices);
  // True when the candidates are a chosen list rather than the system's ports.
  bool UsesChosenDevices() const { return explicitDevices_; }
  // The candidate devices; port n is element n - 1.
  const std::vector<std::string>& CandidateDevices() const { return candidates_; }
  // The device of the port now held; empty when none.
  std::string OpenDevice() const;
  // True when the held port vanished under the channel (device unplugged); the channel
  // then holds no port. Cleared by the next OpenPort.
  bool DeviceLost() const { return deviceLost_; }

 private:
  // Pulls whatever the driver holds into Qt's buffer without waiting.
  void TakeQueuedInput();
  // Called when a wait or read reports that the device is gone.
  void DropVanishedPort();
  // One wait for more input before the deadline; false on timeout or a vanished device.
  bool AwaitInput(const QDeadlineTimer& deadline);

  std::unique_ptr<QSerialPort> port_;
  std::vector<std::string> candidates_;
  bool explicitDevices_ = false;
  std::string openDevice_;
  std::string lastOpenError_;
  bool deviceLost_ = false;
  // When the port last stopped taking bytes; empty while it takes them.
  std::optional<std::chrono::steady_clock::time_point> writesStoppedAt_;
};

// Why a device that exists could not be opened. Qt reports a refused access and a device
// locked by another program as the same error, so the caller classifies it first.
enum class OpenFailureKind { kPermissionDenied, kBusy, kOther };

// The reason text for the connect log: a permission problem names the usual fix on Linux,
// a busy port says that another program holds it, anything else keeps the driver's words.
std::string DescribeOpenFailure(OpenFailureKind kind, const std::string& driverMessage);

}  // namespace ahrs
