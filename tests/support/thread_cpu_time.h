#pragma once
// Processor time of the calling thread: shows whether a wait sleeps or spins.

#include <time.h>

namespace ahrs::testing {

// Processor time of the calling thread, in milliseconds.
inline double ThreadCpuMs() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

}  // namespace ahrs::testing
