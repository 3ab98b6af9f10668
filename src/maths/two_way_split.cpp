#include "maths/two_way_split.h"

namespace ahrs {

TwoWaySplit::TwoWaySplit(bool helper)
    : helperWanted_(helper && std::thread::hardware_concurrency() >= 2) {}

TwoWaySplit::~TwoWaySplit() {
  if (!helper_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_one();
  helper_.join();
}

void TwoWaySplit::Run(const std::function<void(int part)>& part) {
  if (!parallel()) {
    part(0);
    part(1);
    return;
  }
  if (!helper_.joinable()) helper_ = std::thread(&TwoWaySplit::Serve, this);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    job_ = &part;
    offer_ = Offer::kOffered;
  }
  wake_.notify_one();
  part(0);
  std::unique_lock<std::mutex> lock(mutex_);
  if (offer_ == Offer::kOffered) {
    // The helper has not got to it: taken back and run here.
    offer_ = Offer::kNone;
    job_ = nullptr;
    lock.unlock();
    part(1);
    return;
  }
  done_.wait(lock, [this] { return offer_ == Offer::kNone; });
}

void TwoWaySplit::Serve() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stop_ || offer_ == Offer::kOffered; });
    if (stop_) return;
    offer_ = Offer::kTaken;
    const std::function<void(int)>* job = job_;
    lock.unlock();
    (*job)(1);
    lock.lock();
    offer_ = Offer::kNone;
    job_ = nullptr;
    done_.notify_one();
  }
}

}  // namespace ahrs
