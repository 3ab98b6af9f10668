#pragma once
// What the window tells the operator about a capture, as pure functions: the verdict's
// colour and words, the coverage map's cells and the report window's quality line. The
// verdict itself comes from the calibration engine (workflow/capture_quality.h).

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "presentation/control_states.h"
#include "scene/scene.h"
#include "workflow/capture_quality.h"

namespace ahrs::presentation {

// Green for good, yellow for fair, red for poor.
LabelColour VerdictColour(Verdict verdict);

// "Capture: good, coverage 96 %": the first line of the verdict in the view.
std::string VerdictHeadline(const CaptureQuality& quality);

// The advice as a sentence of its own: first letter capitalised, a full stop at the end.
// Empty for a good capture.
std::string AdviceSentence(const CaptureQuality& quality);

// The report window's line above the firmware lines:
// "Capture: fair, coverage 71 %, spread 1.2 %", then the advice on a line of its own.
std::string QualityReportText(const CaptureQuality& quality, std::string_view separator);

// Breaks `text` at blanks into lines no wider than `maxWidth` as measured by `width`; a
// word wider than that stands on a line of its own.
std::vector<std::string> WrapWords(const std::string& text, int maxWidth,
                                   const std::function<int(const std::string&)>& width);

// The coverage map is the sphere of directions unrolled: columns are the 30-degree sectors
// about Z (column 0 starts at +X and runs towards +Y), rows the equal-area bands along Z
// with +Z on top. True when the cell at (row, column) holds a sample.
inline constexpr int kMapRows = kCoverageBands;
inline constexpr int kMapColumns = kCoverageSectors;
bool MapCellCovered(const DirectionCoverage& coverage, int row, int column);

// The refined cloud is filled like the extended one (coloured by distance from the unit
// sphere); these swaps draw its three bands in colours of their own.
std::vector<ColourSwap> RefinedCloudPalette();

}  // namespace ahrs::presentation
