// Channel operations built on the byte primitives; identical for every channel.

#include "serial/serial_channel.h"

#include <cstring>
#include <string>

namespace ahrs {

namespace {
// The longest stretch of incoming bytes searched for an expected answer.
constexpr int kAnswerReadLimit = 50;
}  // namespace

void SerialChannel::SkipBytes(int count) {
  std::uint8_t discarded = 0;
  for (int i = 0; i < count; ++i) {
    ReadByte(discarded);
  }
}

bool SerialChannel::SendString(std::string_view bytes) {
  if (bytes.empty()) {
    return false;
  }
  for (char byte : bytes) {
    // A refused byte ends the command: the rest of it alone would mean something else.
    if (!WriteByte(static_cast<std::uint8_t>(byte))) return false;
  }
  return true;
}

bool SerialChannel::ExpectAnswer(std::string_view answer) {
  // The window holds the last answer.size() bytes received; it slides by one byte per read
  // and reading stops as soon as it matches, so the byte after the answer stays queued.
  std::string window;
  window.reserve(answer.size() + 1);
  int reads = 0;
  while (window != answer && reads < kAnswerReadLimit) {
    ++reads;
    std::uint8_t byte = 0;
    if (!ReadByte(byte)) {
      return false;
    }
    window.push_back(static_cast<char>(byte));
    if (window.size() > answer.size()) {
      window.erase(window.begin());
    }
  }
  return window == answer;
}

bool SerialChannel::ReadFloat(float& destination) {
  // The line carries the least significant byte first; assemble the value byte by byte so
  // the host's own byte order does not matter. A byte that fails keeps its old content.
  std::uint32_t bits = 0;
  std::memcpy(&bits, &destination, sizeof bits);
  for (int i = 0; i < 4; ++i) {
    std::uint8_t byte = static_cast<std::uint8_t>(bits >> (8 * i));
    ReadByte(byte);
    bits = (bits & ~(std::uint32_t{0xFF} << (8 * i))) | (std::uint32_t{byte} << (8 * i));
  }
  std::memcpy(&destination, &bits, sizeof bits);
  return true;
}

}  // namespace ahrs
