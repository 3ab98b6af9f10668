#pragma once
// A ConnectionHost with nothing on a screen, and a LinkTimerSwitch with no timers, for
// programs that drive the link themselves: the command-line tool, the benchmarks and the
// fuzzer override what they need and drop the rest. The window implements ConnectionHost
// itself, every hook, so it cannot leave one out.

#include <string>

#include "connection/connection_host.h"
#include "connection/link_timer_switch.h"

namespace ahrs {

class HeadlessConnectionHost : public ConnectionHost {
 public:
  void SetConnectCaption(const std::string&) override {}
  void SetStartCaption(const std::string&) override {}
  void SetWindowTitle(const std::string&) override {}
  void FocusStartButton() override {}
  void FocusConnectButton() override {}
  void ProcessPendingEvents() override {}
  void SetReadoutText(const std::string&) override {}
  void SetCaptureResultText(const std::string&) override {}
  void PlaceRawMarker(const MagSample&, long double) override {}
  void PlaceCorrectedMarker(const MagSample&, long double) override {}
  void SetHeadAttitude(float, float, float) override {}
  void StatusOverlayChanged() override {}
  void RefreshControlStates() override {}
};

// Nothing ticks by itself: the caller runs the link's tick handlers.
class NoLinkTimers : public LinkTimerSwitch {
 public:
  void SwitchAcquisition(bool) override {}
  void SwitchWatchdog(bool) override {}
  void SwitchFade(bool) override {}
};

}  // namespace ahrs
