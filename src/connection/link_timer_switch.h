#pragma once
// How the board link switches its three timers. LinkTimers runs them on Qt's event loop;
// tests record the switches, and the stream fuzzer, which builds the link without Qt,
// ignores them. "On" while already on keeps the timer's phase; off then on restarts it.

namespace ahrs {

class LinkTimerSwitch {
 public:
  virtual ~LinkTimerSwitch() = default;
  // Acquisition: every 50 ms, never overlapping, never queueing, never catching up; its
  // handler is DeviceLink::AcquisitionTick.
  virtual void SwitchAcquisition(bool on) = 0;
  // Watchdog: every 1000 ms; handler DeviceLink::WatchdogTick.
  virtual void SwitchWatchdog(bool on) = 0;
  // Status fade: every 20 ms; handler DeviceLink::FadeTick.
  virtual void SwitchFade(bool on) = 0;
};

}  // namespace ahrs

namespace ahrs {

// Nothing ticks by itself: the caller runs the link's tick handlers (the command-line tool's
// own loop, the benchmarks, the fuzzer).
class NoLinkTimers : public LinkTimerSwitch {
 public:
  void SwitchAcquisition(bool) override {}
  void SwitchWatchdog(bool) override {}
  void SwitchFade(bool) override {}
};

}  // namespace ahrs
