#include "connection/board_connection.h"

namespace ahrs {

BoardConnection::BoardConnection(SerialChannel& channel, ConnectionHost& host,
                                 CalibrationHost& calibrationHost)
    : BoardConnection(channel, host, calibrationHost, timers_) {}

// The timers' handlers reach the link only when a timer fires, after construction.
BoardConnection::BoardConnection(SerialChannel& channel, ConnectionHost& host,
                                 CalibrationHost& calibrationHost, LinkTimerSwitch& timers)
    : session_(calibrationHost),
      timers_({[this] {
                 link_.AcquisitionTick();
                 AfterTick();
               },
               [this] {
                 link_.WatchdogTick();
                 AfterTick();
               },
               [this] { link_.FadeTick(); }}),
      link_(channel, session_, host, timers) {}

void BoardConnection::AfterTick() {
  if (afterTick_) afterTick_();
}

}  // namespace ahrs
