#include "maths/two_way_split.h"

namespace ahrs {

TwoWaySplit::TwoWaySplit(bool helper) {
  if (helper && std::thread::hardware_concurrency() >= 2) helper_ = std::thread(&TwoWaySplit::Serve, this);
}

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
  {
    std::lock_guard<std::mutex> lock(mutex_);
    job_ = &part;
  }
  wake_.notify_one();
  part(0);
  std::unique_lock<std::mutex> lock(mutex_);
  done_.wait(lock, [this] { return job_ == nullptr; });
}

void TwoWaySplit::Serve() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stop_ || job_ != nullptr; });
    if (stop_) return;
    const std::function<void(int)>* job = job_;
    lock.unlock();
    (*job)(1);
    lock.lock();
    job_ = nullptr;
    done_.notify_one();
  }
}

}  // namespace ahrs
