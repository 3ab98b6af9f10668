#pragma once
// A CalibrationObserver that records what the session announced, for tests.

#include <string>
#include <vector>

#include "workflow/calibration_session.h"

namespace ahrs::testing {

class CalibrationRecorder : public CalibrationObserver {
 public:
  explicit CalibrationRecorder(const CalibrationSession& session) : session_(session) {}

  void PhaseChanged(CalibrationPhase previous) override {
    transitions.push_back({previous, session_.phase()});
  }
  void SampleCaptured(const MagSample&) override { ++samplesCaptured; }
  void CalibrationRun() override { ++runs; }
  void OptionsChanged() override { ++optionsChanges; }
  void FitRefused(const std::string& message) override { refusals.push_back(message); }
  void CaptureNote(const std::string& note) override { notes.push_back(note); }

  struct Transition {
    CalibrationPhase from, to;
    friend bool operator==(const Transition&, const Transition&) = default;
  };
  std::vector<Transition> transitions;
  int samplesCaptured = 0;
  int runs = 0;
  int optionsChanges = 0;
  std::vector<std::string> refusals;
  std::vector<std::string> notes;

 private:
  const CalibrationSession& session_;
};

}  // namespace ahrs::testing
