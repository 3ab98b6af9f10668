#pragma once
// A computation in two parts at once: the caller's thread runs one, a helper thread the
// other. The fits use it for the passes over a large capture; each part writes only its own
// results and the caller combines them in a fixed order, so what comes out is the same bit for
// bit whether one thread or two ran. On a machine with one processor there is no helper and
// both parts run on the caller's thread, one after the other.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace ahrs {

class TwoWaySplit {
 public:
  // Without `helper` (or on one processor) both parts run on the caller's thread.
  explicit TwoWaySplit(bool helper = true);
  ~TwoWaySplit();
  TwoWaySplit(const TwoWaySplit&) = delete;
  TwoWaySplit& operator=(const TwoWaySplit&) = delete;

  // part(0) on this thread and part(1) on the helper; returns when both have ended. Parts
  // must not throw.
  void Run(const std::function<void(int part)>& part);
  // Whether a helper thread runs the second part.
  bool parallel() const { return helper_.joinable(); }

 private:
  void Serve();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  const std::function<void(int)>* job_ = nullptr;  // the second part, while it is due or runs
  bool stop_ = false;
  std::thread helper_;
};

}  // namespace ahrs
