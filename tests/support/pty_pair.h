#pragma once
// A pseudo-terminal whose master side the test writes and reads directly, standing in for
// a device that sends exactly the bytes a test needs.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <string_view>

namespace ahrs::testing {

class PtyPair {
 public:
  PtyPair() {
    termios raw{};
    ::cfmakeraw(&raw);
    char name[PATH_MAX] = {};
    int slave = -1;
    if (::openpty(&master_, &slave, name, &raw, nullptr) == 0) {
      ::close(slave);
      path_ = name;
    }
  }
  ~PtyPair() { CloseMaster(); }
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  const std::string& path() const { return path_; }
  void Write(std::string_view bytes) const {
    [[maybe_unused]] ssize_t written = ::write(master_, bytes.data(), bytes.size());
  }
  // Everything the device side received within timeoutMs of quiet.
  std::string Received(int timeoutMs = 100) const {
    std::string bytes;
    pollfd p{master_, POLLIN, 0};
    while (::poll(&p, 1, timeoutMs) > 0 && (p.revents & POLLIN) != 0) {
      char buffer[256];
      const ssize_t got = ::read(master_, buffer, sizeof buffer);
      if (got <= 0) {
        break;
      }
      bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return bytes;
  }
  // Pulls the cable: the device side goes away.
  void CloseMaster() {
    if (master_ >= 0) {
      ::close(master_);
      master_ = -1;
    }
  }

 private:
  int master_ = -1;
  std::string path_;
};

// Processor time of the calling thread, in milliseconds.
inline double ThreadCpuMs() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

}  // namespace ahrs::testing
