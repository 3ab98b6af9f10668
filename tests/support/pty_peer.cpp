#include "support/pty_peer.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace ahrs::testing {

PtyPeer::PtyPeer() {
  char name[256] = {};
  if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0) {
    throw std::runtime_error(std::string("openpty: ") + std::strerror(errno));
  }
  // Raw before anything is written, so no byte is cooked by the line discipline.
  termios tio{};
  tcgetattr(slave_, &tio);
  cfmakeraw(&tio);
  tcsetattr(slave_, TCSANOW, &tio);
  path_ = name;
  thread_ = std::thread([this] { Serve(); });
}

PtyPeer::~PtyPeer() {
  StopServing();
  close(slave_);
  if (master_ >= 0) close(master_);
}

void PtyPeer::StopServing() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

void PtyPeer::Write(std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      throw std::runtime_error(std::string("pty write: ") + std::strerror(errno));
    }
    done += static_cast<std::size_t>(n);
  }
}

std::string PtyPeer::Received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

std::string PtyPeer::TakeReceived(int quietMs) {
  std::unique_lock lock(mutex_);
  for (std::size_t seen = SIZE_MAX; received_.size() != seen;) {
    seen = received_.size();
    lock.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(quietMs));
    lock.lock();
  }
  std::string fresh = received_.substr(taken_);
  taken_ = received_.size();
  return fresh;
}

void PtyPeer::AnswerSyncWith(std::string reply) {
  std::lock_guard lock(mutex_);
  syncReply_ = std::move(reply);
  answeredUpTo_ = received_.size();
}

void PtyPeer::Unplug() {
  // The collecting thread polls the master side: it stops before the descriptor goes.
  StopServing();
  close(master_);
  master_ = -1;
}

void PtyPeer::Serve() {
  constexpr std::string_view kRequest = "#s00\r\n";
  while (!stop_) {
    pollfd fd{master_, POLLIN, 0};
    if (poll(&fd, 1, 10) <= 0 || (fd.revents & POLLIN) == 0) continue;
    char buffer[256];
    ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n <= 0) continue;  // EIO while nobody holds the device open
    std::string reply;
    {
      std::lock_guard lock(mutex_);
      received_.append(buffer, static_cast<std::size_t>(n));
      std::size_t at = received_.find(kRequest, answeredUpTo_);
      if (at != std::string::npos && !syncReply_.empty()) {
        answeredUpTo_ = at + kRequest.size();
        reply = syncReply_;
      }
    }
    if (!reply.empty()) Write(reply);
  }
}

}  // namespace ahrs::testing
