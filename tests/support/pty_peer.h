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
  // Throws std::runtime_error when no pseudo-terminal can be had.
  PtyPeer();
  ~PtyPeer();
  PtyPeer(const PtyPeer&) = delete;
  PtyPeer& operator=(const PtyPeer&) = delete;

  // The device the program opens.
  const std::string& path() const { return path_; }
  // Bytes for the program to read, all of them (throws when the line refuses them).
  void Write(std::string_view bytes);
  // Everything the program has sent so far.
  std::string Received() const;
  // What the program sent since the last call, once the line has been quiet for quietMs.
  std::string TakeReceived(int quietMs = 100);
  // From now on, every "#s00\r\n" the program sends is answered with reply.
  void AnswerSyncWith(std::string reply);
  // Pulls the cable: the device side goes away, and the program's reads and writes fail.
  void Unplug();

 private:
  void Serve();
  void StopServing();

  int master_ = -1;
  int slave_ = -1;  // held open so the line stays up between the program's opens
  std::string path_;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::string received_;
  std::size_t taken_ = 0;
  std::string syncReply_;
  std::size_t answeredUpTo_ = 0;
  std::thread thread_;
};

}  // namespace ahrs::testing
