#pragma once
// Root may write anything: while an AsOrdinaryUser lives, file access is checked as an
// ordinary user's (nobody). Only the effective ids change, so the test switches back.

#include <unistd.h>

namespace ahrs::testing {

class AsOrdinaryUser {
 public:
  AsOrdinaryUser() {
    if (::geteuid() != 0) return;
    switched_ = ::setegid(65534) == 0 && ::seteuid(65534) == 0;
  }
  ~AsOrdinaryUser() {
    if (switched_) {
      (void)::seteuid(0);
      (void)::setegid(0);
    }
  }
  AsOrdinaryUser(const AsOrdinaryUser&) = delete;
  AsOrdinaryUser& operator=(const AsOrdinaryUser&) = delete;

  // False when the switch failed: the test cannot see what an ordinary user would.
  bool ready() const { return ::geteuid() != 0; }

 private:
  bool switched_ = false;
};

}  // namespace ahrs::testing
