// The two real captures calibrated by the core alone, without Qt, and compared with what
// `ahrscope-cli fit --json` printed for them on Linux (tests/cli/golden): every number as
// the command prints it (9 significant digits), as text, so one bit of difference in the
// 80-bit maths or in the number formatting on another compiler or system shows up here.

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "maths/calibration.h"
#include "workflow/calibration_session.h"
#include "workflow/capture_quality.h"
#include "workflow/radius_ratio.h"

namespace ahrs {
namespace {

// What `fit --json` reports about one sample file.
struct FitResult {
  int samples = 0;
  std::string status;  // empty when the fit succeeded
  StandardCalibration standard;
  ExtendedCalibration extended;
  float inputRatio = 0, standardRatio = 0, extendedRatio = 0;
  std::string refinedStatus;  // empty when the refined calibration may be used
  ExtendedCalibration refined;
  float refinedRatio = 0;
  CaptureQuality quality;
};

// The one place that drives the calibration session, as the command-line tool does.
FitResult Fit(const std::filesystem::path& file, bool filter) {
  CalibrationSession session;
  session.SetFilter(filter);
  const SampleFileResult loaded = session.LoadSamples(file);
  EXPECT_TRUE(loaded.succeeded()) << loaded.message;
  const SampleStore& store = session.store();
  auto ratio = [&store](const SampleStore::SampleSet& set) {
    return MeasureRadiusRatio(set.data(), store.sampleCount).ratio;
  };
  FitResult r;
  r.samples = store.sampleCount;
  r.status = session.fitRefusal();
  r.standard = session.standardCalibration();
  r.extended = session.extendedCalibration();
  r.inputRatio = ratio(store.inputSamples);
  r.standardRatio = ratio(store.standardSamples);
  r.extendedRatio = ratio(store.extendedSamples);
  r.refinedStatus = session.hasRefinedCalibration() ? "" : session.refinedFit().status;
  r.refined = session.refinedFit().calibration;
  r.refinedRatio = session.hasRefinedCalibration() ? ratio(store.refinedSamples) : 0.0f;
  r.quality = session.quality();
  return r;
}

// A JSON document flattened to its leaves: "standard.min[0]" -> "-239", "status" -> "\"\"".
// Leaves keep their text exactly as written.
using Leaves = std::map<std::string, std::string>;

// Just enough JSON for the command's output: objects, arrays, strings, numbers, null.
class LeafReader {
 public:
  explicit LeafReader(std::string text) : text_(std::move(text)) {}

  Leaves Read() {
    Value("");
    Blanks();
    if (pos_ != text_.size()) Fail("text after the document");
    return leaves_;
  }
  const std::string& error() const { return error_; }

 private:
  void Blanks() {
    while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
  }
  bool Take(char c) {
    Blanks();
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  void Fail(const std::string& what) {
    if (error_.empty()) error_ = what + " at offset " + std::to_string(pos_);
    pos_ = text_.size();
  }
  std::string String() {
    const std::size_t start = pos_;  // at the opening quote
    for (++pos_; pos_ < text_.size() && text_[pos_] != '"'; ++pos_) {
      if (text_[pos_] == '\\') ++pos_;
    }
    if (pos_ >= text_.size()) Fail("unterminated string");
    ++pos_;
    return text_.substr(start, pos_ - start);
  }
  void Value(const std::string& path) {
    Blanks();
    if (pos_ >= text_.size()) return Fail("missing value");
    if (Take('{')) {
      if (Take('}')) return;
      do {
        Blanks();
        if (pos_ >= text_.size() || text_[pos_] != '"') return Fail("missing key");
        const std::string key = String();
        if (!Take(':')) return Fail("missing ':'");
        Value((path.empty() ? "" : path + ".") + key.substr(1, key.size() - 2));
      } while (Take(','));
      if (!Take('}')) Fail("missing '}'");
    } else if (Take('[')) {
      if (Take(']')) return;
      int index = 0;
      do {
        Value(path + "[" + std::to_string(index++) + "]");
      } while (Take(','));
      if (!Take(']')) Fail("missing ']'");
    } else if (text_[pos_] == '"') {
      leaves_[path] = String();
    } else {
      const std::size_t start = pos_;
      while (pos_ < text_.size() && text_[pos_] != ',' && text_[pos_] != '}' &&
             text_[pos_] != ']' && !std::isspace(static_cast<unsigned char>(text_[pos_]))) {
        ++pos_;
      }
      leaves_[path] = text_.substr(start, pos_ - start);
    }
  }

  std::string text_;
  std::size_t pos_ = 0;
  Leaves leaves_;
  std::string error_;
};

// A number as the command writes it: shortest general form with 9 significant digits,
// null when it is not known or not finite.
std::string Number(float value, bool known = true) {
  if (!known || !std::isfinite(value)) return "null";
  char buffer[32];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(value),
                                 std::chars_format::general, 9);
  (void)ec;
  return std::string(buffer, end);
}

// The test's strings hold no character that JSON escapes.
std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

void AddTriple(Leaves& leaves, const std::string& path, const float (&v)[3], bool known) {
  for (int i = 0; i < 3; ++i) {
    leaves[path + "[" + std::to_string(i) + "]"] = Number(v[i], known);
  }
}

void AddEllipsoid(Leaves& leaves, const std::string& path, const ExtendedCalibration& c,
                  bool known) {
  AddTriple(leaves, path + ".center", {c.center[0], c.center[1], c.center[2]}, known);
  for (int row = 0; row < 3; ++row) {
    AddTriple(leaves, path + ".transform[" + std::to_string(row) + "]",
              {c.transform[row][0], c.transform[row][1], c.transform[row][2]}, known);
  }
}

Leaves LeavesOf(const FitResult& r) {
  const bool fitted = r.status.empty();
  const bool refined = r.refinedStatus.empty();
  const StandardCalibration& s = r.standard;
  Leaves leaves;
  leaves["samples"] = std::to_string(r.samples);
  leaves["status"] = Quoted(r.status);
  AddTriple(leaves, "standard.min", {s.minX, s.minY, s.minZ}, fitted);
  AddTriple(leaves, "standard.max", {s.maxX, s.maxY, s.maxZ}, fitted);
  AddTriple(leaves, "standard.offset", {s.offsetX, s.offsetY, s.offsetZ}, fitted);
  AddTriple(leaves, "standard.scale", {s.scaleX, s.scaleY, s.scaleZ}, fitted);
  AddEllipsoid(leaves, "extended", r.extended, fitted);
  leaves["ratio.input"] = Number(r.inputRatio);
  leaves["ratio.standard"] = Number(r.standardRatio, fitted);
  leaves["ratio.extended"] = Number(r.extendedRatio, fitted);
  leaves["refined.status"] = Quoted(r.refinedStatus);
  AddEllipsoid(leaves, "refined", r.refined, refined);
  leaves["refined.ratio"] = Number(r.refinedRatio, refined);
  leaves["quality.coverage"] = Number(static_cast<float>(r.quality.coverage));
  leaves["quality.spread"] = Number(static_cast<float>(r.quality.spread));
  leaves["quality.shape"] = Number(static_cast<float>(r.quality.shape));
  leaves["quality.verdict"] = Quoted(VerdictName(r.quality.verdict));
  leaves["quality.advice"] = Quoted(r.quality.advice);
  return leaves;
}

std::string Slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(FitGolden, RealCapturesGiveTheCommandsNumbersToTheLastDigit) {
  const std::filesystem::path tests = AHRSCOPE_TESTS_DIR;
  for (const char* capture : {"real-347", "real-1587"}) {
    for (bool filter : {false, true}) {
      const std::string golden = std::string(capture) + (filter ? "-filter" : "") + ".json";
      SCOPED_TRACE(golden);
      const std::string text = Slurp(tests / "cli" / "golden" / golden);
      ASSERT_FALSE(text.empty()) << "cannot read the golden file";
      LeafReader reader(text);
      Leaves expected = reader.Read();
      ASSERT_EQ(reader.error(), "");
      // The calibrations' numbers are held here; the model choice's figures and the field
      // change are the command's own report on them, held by its stored outputs.
      std::erase_if(expected, [](const auto& leaf) {
        return leaf.first.starts_with("model") || leaf.first.starts_with("field_change");
      });
      ASSERT_GT(expected.size(), 40u);  // 48 values in all

      const Leaves computed =
          LeavesOf(Fit(tests / "data" / (std::string(capture) + ".float"), filter));
      for (const auto& [path, value] : expected) {
        const auto found = computed.find(path);
        if (found == computed.end()) {
          ADD_FAILURE() << path << " is in the golden file but not computed";
        } else {
          EXPECT_EQ(found->second, value) << path;
        }
      }
      EXPECT_EQ(computed.size(), expected.size()) << "the golden file lacks some values";
    }
  }
}

}  // namespace
}  // namespace ahrs
