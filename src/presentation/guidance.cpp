#include "presentation/guidance.h"

#include <cctype>
#include <cmath>

#include "presentation/sample_clouds.h"
#include "workflow/number_format.h"

namespace ahrs::presentation {
namespace {

std::string Percent(double fraction) {
  return std::to_string(static_cast<int>(std::lround(fraction * 100.0))) + " %";
}

}  // namespace

LabelColour VerdictColour(Verdict verdict) {
  switch (verdict) {
    case Verdict::kGood:
      return {64, 224, 64};
    case Verdict::kFair:
      return {255, 230, 0};
    case Verdict::kPoor:
      break;
  }
  return {255, 72, 72};
}

std::string VerdictHeadline(const CaptureQuality& quality) {
  return std::string("Capture: ") + VerdictName(quality.verdict) + ", coverage " +
         Percent(quality.coverage);
}

std::string AdviceSentence(const CaptureQuality& quality) {
  std::string sentence = quality.advice;
  if (sentence.empty()) return sentence;
  sentence[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(sentence[0])));
  if (sentence.back() != '.') sentence += '.';
  return sentence;
}

std::string QualityReportText(const CaptureQuality& quality, std::string_view separator) {
  std::string text =
      VerdictHeadline(quality) + ", spread " + FormatPercent(quality.spread, separator);
  const std::string advice = AdviceSentence(quality);
  if (!advice.empty()) text += "\n" + advice;
  return text;
}

std::vector<std::string> WrapWords(const std::string& text, int maxWidth,
                                   const std::function<int(const std::string&)>& width) {
  std::vector<std::string> lines;
  std::string line;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(start, end - start);
    start = end + 1;
    if (word.empty()) continue;
    const std::string longer = line.empty() ? word : line + ' ' + word;
    if (line.empty() || width(longer) <= maxWidth) {
      line = longer;
    } else {
      lines.push_back(line);
      line = word;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

bool MapCellCovered(const DirectionCoverage& coverage, int row, int column) {
  if (row < 0 || row >= kMapRows || column < 0 || column >= kMapColumns) return false;
  const int band = kCoverageBands - 1 - row;  // +Z on top
  return coverage.cells[static_cast<std::size_t>(band * kCoverageSectors + column)];
}

std::vector<ColourSwap> RefinedCloudPalette() {
  return {
      {kInsideColour, {1.0f, 0.45f, 0.85f, 1.0f}},  // pink inside
      {kOnSphereColour, {0.1f, 0.9f, 0.9f, 1.0f}},  // aqua on the sphere
      {kOutsideColour, {1.0f, 0.8f, 0.1f, 1.0f}},   // gold outside
  };
}

}  // namespace ahrs::presentation
