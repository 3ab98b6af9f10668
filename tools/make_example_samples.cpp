// Writes the example sample files: boards turned by hand in all directions, seen through
// a tilted, off-centre ellipsoid with noise, in whole sensor counts as boards report them.
// Usage: make-example-samples FOLDER

#include <cmath>
#include <cstdio>
#include <filesystem>

#include "support/synthetic_samples.h"
#include "workflow/sample_file.h"

namespace {

struct Example {
  const char* name;
  int count;
  std::uint32_t seed;
  ahrs::testing::DistortedField field;
};

ahrs::testing::DistortedField Field(double cx, double cy, double cz, double a, double b, double c,
                                    double tx, double ty, double tz, double noise,
                                    double spikeChance = 0.0, double spikeSize = 0.0) {
  const ahrs::testing::DistortedField f{.center = {cx, cy, cz},
                                        .semiAxes = {a, b, c},
                                        .tilt = {tx, ty, tz},
                                        .noise = noise,
                                        .integerReadings = true,
                                        .spikeChance = spikeChance,
                                        .spikeSize = spikeSize};
  return f;
}

// A board turned and tilted but never upside down: the tumbling path with every direction
// below the horizon mirrored above it, so the lower half of the field is never sampled.
std::vector<ahrs::MagSample> UprightSamples(const ahrs::testing::DistortedField& field, int count,
                                            std::uint32_t seed) {
  ahrs::testing::DistortedField unit;  // directions only: no distortion, no noise
  const std::vector<ahrs::MagSample> directions = ahrs::testing::TumblingSamples(unit, count, seed);
  ahrs::testing::SampleWalker walker(seed + 1);
  std::vector<ahrs::MagSample> samples;
  for (const ahrs::MagSample& d : directions) {
    const double u[3] = {d.x, d.y, std::fabs(d.z)};
    double p[3];
    ahrs::testing::DistortDirection(field, u, p);
    float value[3];
    for (int i = 0; i < 3; ++i) {
      value[i] = static_cast<float>(std::round(p[i] + field.noise * walker.Normal()));
    }
    samples.push_back({value[0], value[1], value[2]});
  }
  return samples;
}

bool WriteExample(const std::filesystem::path& file, const std::vector<ahrs::MagSample>& samples) {
  const int count = static_cast<int>(samples.size());
  const ahrs::SampleFileResult result = ahrs::WriteSampleFile(file, samples.data(), count);
  if (!result.succeeded()) {
    std::fprintf(stderr, "make-example-samples: %s\n", result.message.c_str());
    return false;
  }
  std::printf("%s: %d samples\n", file.c_str(), count);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make-example-samples FOLDER\n");
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  const Example examples[] = {
      // A short, clean capture with a moderate hard-iron offset.
      {"tumble-2000.float", 2000, 20240601u,
       Field(85, -140, 60, 470, 510, 545, 0.35, -0.25, 0.8, 2.5)},
      // A full capture: strong offset, clearly flattened and tilted ellipsoid.
      {"tumble-10000.float", 10000, 20240602u,
       Field(-230, 95, 310, 390, 470, 600, -0.6, 0.4, 1.1, 4.0)},
      // A capture with occasional single-sample glitches, where the median filter helps.
      {"glitchy-1500.float", 1500, 20240604u,
       Field(40, 25, -120, 440, 455, 520, 0.1, 0.9, -0.3, 3.0, 0.02, 2.2)},
  };
  for (const Example& e : examples) {
    if (!WriteExample(folder / e.name, ahrs::testing::TumblingSamples(e.field, e.count, e.seed))) {
      return 1;
    }
  }
  // A poor capture: the first example's kind of field, turned the right way up only.
  const ahrs::testing::DistortedField upright =
      Field(85, -140, 60, 470, 510, 545, 0.35, -0.25, 0.8, 2.5);
  if (!WriteExample(folder / "upright-2000.float", UprightSamples(upright, 2000, 20240605u))) {
    return 1;
  }
  return 0;
}
