#pragma once
// The serial channel: the program's only access to the board's line. Numbered ports,
// 57600 baud 8N1, byte-wise reads and writes, a bounded wait for queued bytes and a
// search for an expected answer. Failures are false results or a channel without a port.

#include <cstdint>
#include <string>
#include <string_view>

namespace ahrs {

class SerialChannel {
 public:
  virtual ~SerialChannel() = default;

  // Closes any held port, then opens port n exclusively if its device exists.
  virtual void OpenPort(int portNumber) = 0;
  virtual bool IsPortOpen() const = 0;
  virtual void ClosePort() = 0;
  // Discards everything queued in both directions.
  virtual void PurgePort() = 0;
  // True as soon as at least count bytes are queued; false once limitMs has passed.
  // Waits in the driver, never spins. count <= 0 is true at once; limitMs < 0 looks once.
  virtual bool WaitForBytes(int count, int limitMs) = 0;
  // How many bytes can be read now without waiting. Channels that cannot tell say 1 or 0,
  // which only makes a reader ask more often.
  virtual int QueuedBytes() { return WaitForBytes(1, -1) ? 1 : 0; }
  // One byte; true only when exactly one byte was delivered (destination untouched otherwise).
  virtual bool ReadByte(std::uint8_t& destination) = 0;
  virtual bool WriteByte(std::uint8_t byte) = 0;

  // The device behind port number n ("COM7" on Windows, the n-th candidate elsewhere);
  // empty when n has no device.
  virtual std::string PortDeviceName(int portNumber) const = 0;
  // Why the last OpenPort failed on a device that exists (permission denied, busy), or on
  // a device the operator named that does not; empty after a success and for a port
  // number whose device simply is not there.
  virtual std::string LastOpenError() const = 0;
  // Looks for the system's ports again (they come and go between scans); called at the
  // start of every port scan. A channel on a fixed list of devices keeps its list.
  virtual void RefreshPortList() {}

  // The operations below are built on the primitives above and are the same for every channel.
  // Reads and discards count bytes; read failures are ignored.
  void SkipBytes(int count);
  // One WriteByte per byte; false for an empty string and when a byte is refused (the
  // rest is then not sent).
  bool SendString(std::string_view bytes);
  // Reads at most 50 bytes looking for answer as a run of consecutive bytes; stops right
  // after it, so the next queued byte is the first one after the answer.
  bool ExpectAnswer(std::string_view answer);
  // Four ReadByte calls into a little-endian binary32; always true, a failed byte keeps
  // its previous content.
  bool ReadFloat(float& destination);
};

}  // namespace ahrs
