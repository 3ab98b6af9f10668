#pragma once
// A ConnectionHost that records what the link asks of the screen and the timers, and lets
// pending Qt events run when asked to (with an optional hook, to press Connect mid-scan).

#include <QCoreApplication>
#include <functional>
#include <string>
#include <vector>

#include "connection/connection_host.h"
#include "connection/status_overlay.h"

namespace ahrs::testing {

class RecordingHost : public ConnectionHost {
 public:
  void SetConnectCaption(const std::string& caption) override { connectCaption = caption; }
  void SetStartCaption(const std::string& caption) override { startCaption = caption; }
  void SetWindowTitle(const std::string& title) override { windowTitle = title; }
  void SwitchAcquisitionTimer(bool on) override { acquisitionOn = on; }
  void SwitchWatchdogTimer(bool on) override { watchdogOn = on; }
  void SwitchFadeTimer(bool on) override { fadeOn = on; }
  void FocusStartButton() override { focus = "Start"; }
  void FocusConnectButton() override { focus = "Connect"; }
  void ProcessPendingEvents() override {
    ++pendingEventPoints;
    QCoreApplication::processEvents();
    if (onPendingEvents) onPendingEvents();
  }
  void SetReadoutText(const std::string& text) override {
    readout = text;
    ++readoutWrites;
  }
  void SetCaptureResultText(const std::string& text) override { captureResult = text; }
  void ShowCaptureCoverage(const DirectionCoverage& c) override {
    coverage = c;
    ++coverageReports;
  }
  void PlaceRawMarker(const MagSample& v, long double scale) override {
    rawMarker = v;
    rawMarkerScale = scale;
    ++rawMarkerPlacements;
  }
  void PlaceCorrectedMarker(const MagSample& v, long double scale) override {
    correctedMarker = v;
    correctedMarkerScale = scale;
    ++correctedMarkerPlacements;
  }
  void SetHeadAttitude(float yaw, float pitch, float roll) override {
    attitude = {yaw, pitch, roll};
    ++attitudeUpdates;
  }
  void StatusOverlayChanged() override {
    if (overlay != nullptr && (statusTexts.empty() || statusTexts.back() != overlay->text())) {
      statusTexts.push_back(overlay->text());
    }
  }
  void RefreshControlStates() override { ++controlRefreshes; }

  const StatusOverlay* overlay = nullptr;  // set once the link exists
  std::function<void()> onPendingEvents;

  std::string connectCaption = "Connect";
  std::string startCaption = "Start";
  std::string windowTitle;
  bool acquisitionOn = false;
  bool watchdogOn = false;
  bool fadeOn = false;
  std::string focus;
  int pendingEventPoints = 0;
  std::string readout;
  int readoutWrites = 0;
  std::string captureResult;
  DirectionCoverage coverage;
  int coverageReports = 0;
  MagSample rawMarker, correctedMarker;
  long double rawMarkerScale = 0, correctedMarkerScale = 0;
  int rawMarkerPlacements = 0;
  int correctedMarkerPlacements = 0;
  std::vector<float> attitude;
  int attitudeUpdates = 0;
  std::vector<std::string> statusTexts;  // every distinct text the log went through
  int controlRefreshes = 0;
};

}  // namespace ahrs::testing
