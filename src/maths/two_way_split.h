#pragma once
// A computation in two parts at once: the caller's thread runs one, a helper thread the
// other. The fits use it for the passes over a large capture; each part writes only its own
// results and the caller combines them in a fixed order, so what comes out is the same bit for
// bit whichever thread ran a part.
//
// The helper only takes the second part if it gets to it before the caller has finished the
// first: on a busy machine a woken thread may wait several milliseconds for a processor, and
// the caller then runs the second part itself rather than wait. On a machine with one
// processor there is no helper at all.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace ahrs {

class TwoWaySplit {
 public:
  // Without `helper` (or on one processor) both parts run on the caller's thread. The helper
  // thread starts with the first Run.
  explicit TwoWaySplit(bool helper = true);
  ~TwoWaySplit();
  TwoWaySplit(const TwoWaySplit&) = delete;
  TwoWaySplit& operator=(const TwoWaySplit&) = delete;

  // part(0) on this thread and part(1) on the helper, or both here, 0 then 1; returns when
  // both have ended. Parts must not throw.
  void Run(const std::function<void(int part)>& part);
  // Whether a helper thread may run the second part.
  bool parallel() const { return helperWanted_; }

 private:
  enum class Offer { kNone, kOffered, kTaken };
  void Serve();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  const std::function<void(int)>* job_ = nullptr;  // the second part while it is offered or runs
  Offer offer_ = Offer::kNone;
  bool stop_ = false;
  const bool helperWanted_;
  std::thread helper_;
};

}  // namespace ahrs
