#include "presentation/control_states.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace ahrs::presentation {
namespace {

// Everything the window would show, as one line: the names of visible elements, and the
// two controls that may be left unchanged as "name+" / "name-" (absent when unchanged).
std::string Shown(const ControlStates& s) {
  std::ostringstream out;
  auto flag = [&](bool on, const char* name) {
    if (on) out << name << ' ';
  };
  auto optional = [&](const std::optional<bool>& v, const char* name) {
    if (v) out << name << (*v ? "+ " : "- ");
  };
  optional(s.modeBoxEnabled, "modeBox");
  optional(s.connectVisible, "connect");
  flag(s.startVisible, "start");
  flag(s.loadVisible, s.loadEnabled ? "load" : "load(off)");
  flag(s.saveVisible, "save");
  flag(s.reportVisible, "report");
  flag(s.centerVisible, "center");
  flag(s.panelsVisible, "panels");
  flag(s.panelsVisible && s.refinedEnabled, "refinedBox");
  flag(s.reportAtCenterPlace, "reportAtCenter");
  flag(s.head, "head");
  flag(s.axisCircles, "circles");
  flag(s.unitSphere, "sphere");
  flag(s.inputCloud, "inCloud");
  flag(s.standardCloud, "stCloud");
  flag(s.extendedCloud, "exCloud");
  flag(s.refinedCloud, "rfCloud");
  flag(s.rawMarker, "rawMarker");
  flag(s.correctedMarker, "outMarker");
  flag(s.minMaxLine, "minMax");
  flag(s.resultText, "result");
  flag(s.coverageMap, "map");
  flag(s.verdictText, "verdict");
  std::string text = out.str();
  if (!text.empty()) text.pop_back();
  return text;
}

constexpr OperatingMode kTest = OperatingMode::Test;
constexpr OperatingMode kCal = OperatingMode::Calibration;

struct Case {
  const char* name;
  // mode, found, capturing, samples, input, standard, extended, calibrated, refined,
  // refinedFitted
  ControlStateInputs in;
  const char* expected;
};

TEST(UpdateControlStates, TableOfSituations) {
  const Case cases[] = {
      {"connected, no samples",
       {kCal, true, false, false, true, false, true},
       "modeBox+ connect+ start load reportAtCenter circles sphere rawMarker"},
      {"not connected, no samples",
       {kCal, false, false, false, true, false, true},
       "modeBox+ connect+ load reportAtCenter circles sphere"},
      // A capture shows the map of the directions covered from its start, and no verdict
      // until it ends.
      {"capture just started, Input unchecked",
       {kCal, true, true, false, false, false, true},
       "modeBox- connect- start load(off) reportAtCenter circles sphere rawMarker result map"},
      {"refresh during a capture with samples",
       {kCal, true, true, true, true, false, true},
       "modeBox- connect- start load(off) save report panels reportAtCenter circles sphere "
       "inCloud rawMarker result map"},
      {"after a capture, Extended",
       {kCal, true, false, true, true, false, true, true},
       "modeBox+ connect+ start load save report panels reportAtCenter circles sphere inCloud "
       "exCloud rawMarker outMarker minMax result map verdict"},
      {"after a capture, Standart",
       {kCal, true, false, true, true, true, false, true},
       "modeBox+ connect+ start load save report panels reportAtCenter circles sphere inCloud "
       "stCloud rawMarker outMarker minMax result map verdict"},
      {"after a capture, then disconnected",
       {kCal, false, false, true, true, false, true, true},
       "modeBox+ connect+ load save report panels reportAtCenter circles sphere inCloud exCloud "
       "minMax result map verdict"},
      {"both selection boxes unchecked",
       {kCal, true, false, true, true, false, false, true},
       "modeBox+ connect+ start load save report panels reportAtCenter circles sphere inCloud "
       "rawMarker result map verdict"},
      {"Input unchecked, connected, samples",
       {kCal, true, false, true, false, false, true, true},
       "modeBox+ connect+ start load save report panels reportAtCenter circles sphere exCloud "
       "outMarker minMax result map verdict"},
      // The refined calibration: its box can be checked only while the samples in the store
      // have one; its cloud, the corrected marker and the line follow it like Extended's.
      {"after a capture, Refined",
       {kCal, true, false, true, true, false, false, true, true, true},
       "modeBox+ connect+ start load save report panels refinedBox reportAtCenter circles "
       "sphere inCloud rfCloud rawMarker outMarker minMax result map verdict"},
      {"refined fit usable, Extended selected",
       {kCal, true, false, true, true, false, true, true, false, true},
       "modeBox+ connect+ start load save report panels refinedBox reportAtCenter circles "
       "sphere inCloud exCloud rawMarker outMarker minMax result map verdict"},
      {"Refined checked, the samples have no refined fit",
       {kCal, true, false, true, true, false, false, true, true, false},
       "modeBox+ connect+ start load save report panels reportAtCenter circles sphere inCloud "
       "rawMarker result map verdict"},
      {"Refined checked during a capture",
       {kCal, true, true, true, true, false, false, false, true, true},
       "modeBox- connect- start load(off) save report panels reportAtCenter circles sphere "
       "inCloud rawMarker result map"},
      // Samples without a calibration of their own (a refused fit, a capture ended by a
      // lost board): no corrected cloud, marker or line of an earlier calibration; the
      // verdict is that of the raw samples.
      {"refused fit",
       {kCal, true, false, true, true, false, true, false},
       "modeBox+ connect+ start load save report panels reportAtCenter circles sphere inCloud "
       "rawMarker result map verdict"},
      {"capture ended by a lost board, Standart",
       {kCal, false, false, true, true, true, false, false},
       "modeBox+ connect+ load save report panels reportAtCenter circles sphere inCloud result "
       "map verdict"},
      {"refused fit, Refined still checked",
       {kCal, true, false, true, true, false, false, false, true, true},
       "modeBox+ connect+ start load save report panels reportAtCenter circles sphere inCloud "
       "rawMarker result map verdict"},
      // Mode Test hides every calibration element whatever the data say, and leaves
      // the mode box and Connect alone.
      {"mode Test with samples", {kTest, true, false, true, true, false, true}, "center head"},
      {"mode Test with a refined calibration",
       {kTest, true, false, true, true, false, false, true, true, true},
       "center head"},
      {"mode Test idle", {kTest, false, false, false, true, false, true}, "center head"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Shown(UpdateControlStates(c.in)), c.expected) << c.name;
  }
}

TEST(UpdateControlStates, LabelsFollowTheMode) {
  ControlStateInputs in;
  in.mode = kTest;
  const auto test = UpdateControlStates(in).labels;
  in.mode = kCal;
  const auto cal = UpdateControlStates(in).labels;

  const char* compass[] = {"North", "South", "West", "East", "Zenith", "Nadir"};
  const char* axes[] = {"Z+", "Z-", "X+", "X-", "Y+", "Y-"};
  for (int i = 0; i < kAxisLabelCount; ++i) {
    EXPECT_EQ(test[i].text, compass[i]);
    EXPECT_EQ(cal[i].text, axes[i]);
  }
  // Colours that differ between the modes.
  EXPECT_EQ(test[kLabelMinusZ].colour, (LabelColour{255, 0, 0}));
  EXPECT_EQ(cal[kLabelMinusZ].colour, (LabelColour{0, 0, 255}));
  EXPECT_EQ(test[kLabelX].colour, (LabelColour{255, 255, 0}));
  EXPECT_EQ(cal[kLabelX].colour, (LabelColour{255, 0, 0}));
  EXPECT_EQ(test[kLabelY].colour, (LabelColour{0, 255, 255}));
  EXPECT_EQ(test[kLabelMinusY].colour, (LabelColour{255, 0, 255}));
  EXPECT_EQ(cal[kLabelMinusY].colour, (LabelColour{64, 255, 64}));
}

}  // namespace
}  // namespace ahrs::presentation
