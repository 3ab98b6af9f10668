#pragma once
// A CalibrationHost that keeps what the session shows as plain data, for the command-line
// tool and for tests: the clouds, the min/max line, the texts, and what was asked of it.

#include <array>
#include <string>
#include <vector>

#include "workflow/calibration_session.h"

namespace ahrs {

class HeadlessCalibrationHost : public CalibrationHost {
 public:
  PointCloud& InputCloud() override { return input; }
  PointCloud& StandardCloud() override { return standard; }
  PointCloud& ExtendedCloud() override { return extended; }
  PointCloud* RefinedCloud() override { return &refined; }
  void SetMinMaxLineNode(int node, const Vec3f& position) override {
    if (node >= 0 && node < 3) lineNodes[static_cast<std::size_t>(node)] = position;
    ++lineMoves;
  }
  void HideMinMaxLine() override { ++lineHides; }
  void SetResultText(const std::string& text) override { resultText = text; }
  void SetStartCaption(const std::string& caption) override { startCaption = caption; }
  void ShowLoadButton() override { loadButtonShown = true; }
  void OptionsChanged() override { ++optionsChanges; }
  void ShowFitWarning(const std::string& message) override {
    lastWarning = message;
    ++warnings;
  }
  void ShowCaptureNote(const std::string& note) override { notes.push_back(note); }
  void RefreshControlStates() override { ++controlRefreshes; }
  void RepaintView() override { ++repaints; }

  PointCloud input, standard, extended, refined;
  std::array<Vec3f, 3> lineNodes{};
  int lineMoves = 0;  // calls of SetMinMaxLineNode
  int lineHides = 0;
  std::string resultText;
  std::string startCaption = "Start";
  bool loadButtonShown = false;
  std::string lastWarning;
  int warnings = 0;
  std::vector<std::string> notes;
  int optionsChanges = 0;
  int controlRefreshes = 0;
  int repaints = 0;
};

}  // namespace ahrs
