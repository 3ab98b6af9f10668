#pragma once
// The far end of a real pseudo-terminal, scripted byte by byte by a test: what the program
// reads from the device is exactly what the test writes here. A thread collects what the
// program sends and can answer each synchronisation request with a prepared reply.

#include <atomic>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace ahrs::testing {

class PtyPeer {
 public:
  PtyPeer();
  ~PtyPeer();
  PtyPeer(const PtyPeer&) = delete;
  PtyPeer& operator=(const PtyPeer&) = delete;

  // The device the program opens.
  const std::string& path() const { return path_; }
  // Bytes for the program to read.
  void Write(std::string_view bytes);
  // Everything the program has sent so far.
  std::string Received() const;
  // From now on, every "#s00\r\n" the program sends is answered with reply.
  void AnswerSyncWith(std::string reply);

 private:
  void Serve();

  int master_ = -1;
  int slave_ = -1;  // held open so the line stays up between the program's opens
  std::string path_;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::string received_;
  std::string syncReply_;
  std::size_t answeredUpTo_ = 0;
  std::thread thread_;
};

}  // namespace ahrs::testing
