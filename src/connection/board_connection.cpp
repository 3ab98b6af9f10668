#include "connection/board_connection.h"

namespace ahrs {

BoardConnection::BoardConnection(SerialChannel& channel) : BoardConnection(channel, timers_) {}

// The timers' handlers reach the link only when a timer fires, after construction.
BoardConnection::BoardConnection(SerialChannel& channel, LinkTimerSwitch& timers)
    : timers_({[this] {
                 link_.AcquisitionTick();
                 AfterTick();
               },
               [this] {
                 link_.WatchdogTick();
                 AfterTick();
               },
               [this] { link_.FadeTick(); }}),
      link_(channel, session_, nullptr, timers) {}

void BoardConnection::AfterTick() {
  if (afterTick_) afterTick_();
}

}  // namespace ahrs
