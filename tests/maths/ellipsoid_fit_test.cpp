/*
 * Samples are placed on ellipsoids of known centre, axes and rotation, handed to
 * CalibrationFitter, and the returned calibrations are compared with that geometry. The direction
 * helpers feed EllipsoidSamples, which rounds to float at the very end, and the fixture's Fit
 * presets both outputs with marker values so that a refused fit can be shown to have written
 * nothing. The fitter is a fixture member, so its quadric and normal equations are read after the
 * Fit call that produced them. Further tests compare the normal equations bit for bit with a plain
 * summation and run recorded captures from disk.
 */
#include "maths/ellipsoid_fit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "rotation.h"

namespace ahrs {
namespace {

const long double kPi = 3.141592653589793238462643383279502884L;

// Evenly spread unit vectors (golden-angle spiral).
std::vector<ExtVector3> SpreadDirections(int count) {
  std::vector<ExtVector3> directions;
  // About 2.4 radians, an irrational part of a full turn, so no two points share a longitude.
  const long double goldenAngle = kPi * (3.0L - std::sqrt(5.0L));
  for (int i = 0; i < count; ++i) {
    // Takes the middle of count equal slices in z, which cut the sphere into bands of equal area.
    // For count 9 the values run from 8/9 to -8/9, so the poles are left out and r stays above
    // zero. The 0.5L also makes the division a floating-point one.
    const long double z = 1.0L - 2.0L * (i + 0.5L) / count;
    const long double r = std::sqrt(1.0L - z * z);
    directions.push_back({r * std::cos(goldenAngle * i), r * std::sin(goldenAngle * i), z});
  }
  return directions;
}

// Every integer point on the sphere of radius 9 (x^2 + y^2 + z^2 = 81), divided by 9:
// exact directions, so that spheres and axis-aligned ellipsoids built from them are exact.
std::vector<ExtVector3> LatticeDirections() {
  std::vector<ExtVector3> directions;
  for (int x = -9; x <= 9; ++x) {
    for (int y = -9; y <= 9; ++y) {
      for (int z = -9; z <= 9; ++z) {
        // The solutions include (+-9, 0, 0) and its permutations, so in an unrotated ellipsoid the
        // samples reach centre +- semi-axis exactly on each axis.
        if (x * x + y * y + z * z == 81) directions.push_back({x / 9.0L, y / 9.0L, z / 9.0L});
      }
    }
  }
  return directions;
}

using testing::Rotation;

// centre + rotation * diag(semiAxes) * direction, stored as the board would send it.
std::vector<MagSample> EllipsoidSamples(const std::vector<ExtVector3>& directions,
                                        const ExtVector3& semiAxes, const ExtVector3& centre,
                                        const ExtMatrix3& rotation = kIdentity3) {
  std::vector<MagSample> samples;
  for (const auto& d : directions) {
    long double p[3];
    for (int i = 0; i < 3; ++i) {
      p[i] = centre[i];
      // The direction is stretched along the ellipsoid's own axes before it is rotated, so column
      // k of rotation is the direction in which semi-axis k points.
      for (int k = 0; k < 3; ++k) p[i] += rotation[i][k] * semiAxes[k] * d[k];
    }
    // This is the one rounding to float. Between 512 and 1024 floats are about 0.00006 apart,
    // which is why the fits below are held to 1e-3 or 1e-4 and not to long double accuracy.
    samples.push_back(
        {static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2])});
  }
  return samples;
}

// The correction as the calibration run applies it: out[j] = sum_i (v[i] - c[i]) W[i][j].
long double CorrectedLength(const MagSample& v, const ExtendedCalibration& e) {
  // The sample is widened before the subtraction, so that the difference is not rounded to float
  // and the measured length shows the error of the calibration, not of this helper.
  const long double d[3] = {static_cast<long double>(v.x) - e.center[0],
                            static_cast<long double>(v.y) - e.center[1],
                            static_cast<long double>(v.z) - e.center[2]};
  long double squared = 0;
  for (int j = 0; j < 3; ++j) {
    long double out = 0;
    for (int i = 0; i < 3; ++i) out += d[i] * e.transform[i][j];
    squared += out * out;
  }
  return std::sqrt(squared);
}

// Sets the twelve floats to one recognisable value; Unchanged later compares the whole object
// against a fresh copy.
StandardCalibration SentinelStandard() {
  StandardCalibration s;
  s.minX = s.maxX = s.minY = s.maxY = s.minZ = s.maxZ = 7.0f;
  s.offsetX = s.scaleX = s.offsetY = s.scaleY = s.offsetZ = s.scaleZ = 7.0f;
  return s;
}

ExtendedCalibration SentinelExtended() {
  ExtendedCalibration e;
  for (int i = 0; i < 3; ++i) {
    e.center[i] = 7.0f;
    for (int j = 0; j < 3; ++j) e.transform[i][j] = 7.0f;
  }
  return e;
}

// Compares bytes, so a change in the last bit of one float is enough to return false. A false
// result therefore proves that something was written, not that both structs were filled.
bool Unchanged(const StandardCalibration& s, const ExtendedCalibration& e) {
  const StandardCalibration s0 = SentinelStandard();
  const ExtendedCalibration e0 = SentinelExtended();
  return std::memcmp(&s, &s0, sizeof s) == 0 && std::memcmp(&e, &e0, sizeof e) == 0;
}

class FitCalibrationTest : public ::testing::Test {
 protected:
  // A negative count stands for the whole vector, while 0 is passed on as 0. Both outputs are
  // reset first, so a test that compares two fits has to copy the first result before it calls
  // this again.
  std::string Fit(const std::vector<MagSample>& samples, int count = -1) {
    standard = SentinelStandard();
    extended = SentinelExtended();
    return fitter.FitCalibration(
        samples.data(), count < 0 ? static_cast<int>(samples.size()) : count, standard, extended);
  }

  // GoogleTest builds a new fixture for each test, so no state crosses tests, but several Fit
  // calls within one test share this object and must not influence each other.
  CalibrationFitter fitter;
  StandardCalibration standard;
  ExtendedCalibration extended;
};

// The quadric has nine unknown coefficients, so eight equations cannot fix it and nine just can.
// The same nine points are used throughout and the count alone moves across the limit.
TEST_F(FitCalibrationTest, NeedsAtLeastNineSamples) {
  const auto samples = EllipsoidSamples(SpreadDirections(9), {400, 500, 600}, {40, -25, 60},
                                        Rotation(0.3L, 0.5L, 0.9L));
  EXPECT_EQ(Fit(samples, 8), kTooFewSamplesMessage);
  EXPECT_TRUE(Unchanged(standard, extended));
  EXPECT_EQ(Fit(samples, 0), kTooFewSamplesMessage);
  EXPECT_EQ(Fit(samples, 9), "");
  EXPECT_FALSE(Unchanged(standard, extended));
}

TEST_F(FitCalibrationTest, StandardCalibrationMapsEachAxisRangeOntoPlusMinus100) {
  // x spans -300..500 exactly (directions include (+-1, 0, 0)).
  const auto samples = EllipsoidSamples(LatticeDirections(), {400, 300, 200}, {100, -20, 50});
  ASSERT_EQ(Fit(samples), "");
  EXPECT_EQ(standard.minX, -300.0f);
  EXPECT_EQ(standard.maxX, 500.0f);
  // The middle of -300 and 500 is 100, and the maximum lies 400 above it, so the scale is 100 /
  // 400 = 0.25. For z the half range is 200, which gives 0.5.
  EXPECT_EQ(standard.offsetX, 100.0f);
  EXPECT_EQ(standard.scaleX, 0.25f);
  EXPECT_EQ(standard.minY, -320.0f);
  EXPECT_EQ(standard.maxY, 280.0f);
  EXPECT_EQ(standard.offsetY, -20.0f);
  EXPECT_EQ(standard.scaleY, 100.0f / 300.0f);
  EXPECT_EQ(standard.offsetZ, 50.0f);
  EXPECT_EQ(standard.scaleZ, 0.5f);
}

TEST(StandardCalibration, ScaleUsesTheOffsetAsStored) {
  // Near 1e6 floats are 1/16 apart: the midpoint 1000000.03125 of the x range is stored as
  // 1000000, and the scale must map the stored offset's distance to the maximum onto 100.
  const MagSample samples[2] = {{999990.0625f, -10, -4}, {1000010.0f, 10, 4}};
  const StandardCalibration s = FitStandardCalibration(samples, 2);
  // The midpoint lies exactly halfway between two neighbouring floats, and rounding to even picks
  // 1000000.
  EXPECT_EQ(s.offsetX, 1000000.0f);
  // From the stored offset to the maximum is 10, hence 100 / 10. Half the range is 9.96875 and
  // would give about 10.031 instead.
  EXPECT_EQ(s.scaleX, 10.0f);
  EXPECT_EQ(s.offsetY, 0.0f);
  EXPECT_EQ(s.scaleY, 10.0f);
  EXPECT_EQ(s.scaleZ, 25.0f);
}

TEST_F(FitCalibrationTest, RotatedEllipsoidIsCorrectedOntoItsShortestSemiAxis) {
  const ExtVector3 centre = {40, -25, 60};
  const auto samples =
      EllipsoidSamples(SpreadDirections(500), {400, 500, 600}, centre, Rotation(0.3L, 0.5L, 0.9L));
  ASSERT_EQ(Fit(samples), "");
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(extended.center[i], static_cast<double>(centre[i]), 1e-3) << i;
  }
  // Lengths do not change under an extra rotation, so the length check further down could not
  // notice one. Symmetry rules it out: the transform has to stretch along the ellipsoid's axes
  // without turning the samples.
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < i; ++j) {
      EXPECT_NEAR(extended.transform[i][j], extended.transform[j][i], 1e-6) << i << "," << j;
    }
  }
  for (const auto& v : samples) {
    // The longest axis is shrunk by 400 / 600 and the shortest keeps a gain of 1, so every sample
    // ends up at 400.
    EXPECT_NEAR(static_cast<double>(CorrectedLength(v, extended)), 400.0, 1e-3);
  }
  // The fitted quadric passes through the samples: q . D_i = 1.
  const ExtVector9& q = fitter.quadricCoefficients();
  const MagSample& v = samples[123];
  const long double x = v.x, y = v.y, z = v.z;
  // The mixed and linear terms carry a factor 2, matching the columns of the design matrix in
  // PlainNormalEquations. Fixing the sum at 1 also fixes the common scale of the nine
  // coefficients.
  const long double value = q[0] * x * x + q[1] * y * y + q[2] * z * z + 2 * q[3] * x * y +
                            2 * q[4] * x * z + 2 * q[5] * y * z + 2 * q[6] * x + 2 * q[7] * y +
                            2 * q[8] * z;
  EXPECT_NEAR(static_cast<double>(value), 1.0, 1e-6);
}

// Samples on a 1/64 grid, so that shifting them by whole numbers is exact in float.
std::vector<MagSample> GridSamples() {
  auto samples = EllipsoidSamples(SpreadDirections(400), {350, 420, 380}, {-120, 35, 210},
                                  Rotation(-0.7L, 0.2L, 1.3L));
  for (auto& s : samples) {
    // Multiplying by 64 changes just the exponent, so the rounding to the grid is the sole loss.
    // After the shifts used below the values stay under 2048, where floats are at least as fine as
    // 1/8192, and so the grid points survive the addition unrounded.
    s.x = std::round(s.x * 64) / 64;
    s.y = std::round(s.y * 64) / 64;
    s.z = std::round(s.z * 64) / 64;
  }
  return samples;
}

void ExpectSameTransform(const ExtendedCalibration& a, const ExtendedCalibration& b) {
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(a.transform[i][j], b.transform[i][j], 1e-6);
  }
}

TEST_F(FitCalibrationTest, ShiftingTheSamplesShiftsOnlyTheCentre) {
  const auto samples = GridSamples();
  ASSERT_EQ(Fit(samples), "");
  // A copy is needed because the next Fit overwrites the member with marker values.
  const ExtendedCalibration original = extended;

  const float shift[3] = {1000, -700, 300};
  auto shifted = samples;
  for (auto& s : shifted) {
    s.x += shift[0];
    s.y += shift[1];
    s.z += shift[2];
  }
  ASSERT_EQ(Fit(shifted), "");
  ExpectSameTransform(extended, original);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(extended.center[i], original.center[i] + shift[i], 1e-3);
}

TEST_F(FitCalibrationTest, SampleOrderDoesNotMatter) {
  const auto samples = GridSamples();
  ASSERT_EQ(Fit(samples), "");
  const ExtendedCalibration original = extended;
  const StandardCalibration originalStandard = standard;

  const std::vector<MagSample> reversed(samples.rbegin(), samples.rend());
  ASSERT_EQ(Fit(reversed), "");
  ExpectSameTransform(extended, original);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(extended.center[i], original.center[i], 1e-4);
  // Minimum and maximum do not depend on the order, so the standard calibration has to match in
  // every byte. The long double sums behind the extended one round differently in reverse order,
  // hence the tolerances above.
  EXPECT_EQ(std::memcmp(&standard, &originalStandard, sizeof standard), 0);
}

TEST_F(FitCalibrationTest, SphereGivesIdentityAndAlignedEllipsoidADiagonalTransform) {
  struct Case {
    const char* name;
    ExtVector3 semiAxes;
    ExtVector3 diagonal;  // shortest semi-axis / semi-axis
  };
  // The diagonal entries are shortest / own semi-axis, such as 300 / 400 = 0.75 and 300 / 500 =
  // 0.6. On a sphere any three perpendicular directions serve as axes, yet the result must still
  // be the identity. The last case shows that the shortest axis is found wherever it stands.
  const Case cases[] = {
      {"sphere", {270, 270, 270}, {1, 1, 1}},
      {"aligned ellipsoid", {300, 400, 500}, {1, 0.75L, 0.6L}},
      {"aligned, shortest axis last", {500, 400, 300}, {0.6L, 0.75L, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ExtVector3 centre = {100, -50, 25};
    ASSERT_EQ(Fit(EllipsoidSamples(LatticeDirections(), c.semiAxes, centre)), "");
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(extended.center[i], static_cast<double>(centre[i]), 1e-4);
      for (int j = 0; j < 3; ++j) {
        EXPECT_NEAR(extended.transform[i][j], i == j ? static_cast<double>(c.diagonal[i]) : 0.0,
                    1e-6)
            << i << "," << j;
      }
    }
  }
}

TEST_F(FitCalibrationTest, RefusesSamplesThatDoNotDetermineAnEllipsoid) {
  std::vector<MagSample> tiltedCircle, flatX, samePoint, hyperboloidCap;
  for (const auto& d : SpreadDirections(200)) {
    const long double angle = std::atan2(d[1], d[0]);
    // Unit vectors spanning the plane x + y + z = 0.
    const long double u[3] = {1 / std::sqrt(2.0L), -1 / std::sqrt(2.0L), 0};
    const long double w[3] = {1 / std::sqrt(6.0L), 1 / std::sqrt(6.0L), -2 / std::sqrt(6.0L)};
    const long double c = 300 * std::cos(angle), s = 300 * std::sin(angle);
    // Both u and w have components that sum to zero, so the circle lies in the plane x + y + z =
    // 60. Rounding to float moves the points slightly off it, so the equations are nearly, not
    // exactly, singular.
    tiltedCircle.push_back({static_cast<float>(10 + c * u[0] + s * w[0]),
                            static_cast<float>(20 + c * u[1] + s * w[1]),
                            static_cast<float>(30 + c * u[2] + s * w[2])});
    // With x fixed at 50 the design columns x * x = 2500 and 2 * x = 100 are exact multiples of
    // each other, so the system has no unique solution.
    flatX.push_back({50.0f, static_cast<float>(300 * d[1]), static_cast<float>(200 * d[2])});
    samePoint.push_back({1.0f, 2.0f, 3.0f});
    // x^2 + y^2 - z^2 = 200^2 for |z| up to about 150: a one-sheet hyperboloid.
    const long double z = 150 * d[2];
    // At z = 150 the radius is 250. These points do determine a quadric, but its z * z term has
    // the opposite sign, so the refusal must come from the shape and not from a singular system.
    const long double radius = std::sqrt(200.0L * 200 + z * z);
    hyperboloidCap.push_back({static_cast<float>(radius * std::cos(angle)),
                              static_cast<float>(radius * std::sin(angle)), static_cast<float>(z)});
  }
  // Nine is the smallest accepted count, so the refusal cannot be the one for too few samples.
  samePoint.resize(9);
  struct Case {
    const char* name;
    const std::vector<MagSample>& samples;
  };
  const Case cases[] = {{"coplanar", tiltedCircle},
                        {"all x equal", flatX},
                        {"nine equal points", samePoint},
                        {"hyperboloid", hyperboloidCap}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Fit(c.samples), kNotAnEllipsoidMessage);
    // A minimum and maximum exist for each of these sets, so this also demands that the standard
    // calibration is withheld when the ellipsoid fit is refused.
    EXPECT_TRUE(Unchanged(standard, extended));
  }
}

TEST_F(FitCalibrationTest, FitsOnlyTheFirstCapacityOfSamples) {
  // Fills the capacity exactly, so the sample appended later is the first one past it. If it were
  // read, maxX would jump to 1e6.
  auto samples = EllipsoidSamples(SpreadDirections(kMaxSamples), {400, 500, 600}, {40, -25, 60},
                                  Rotation(0.3L, 0.5L, 0.9L));
  ASSERT_EQ(Fit(samples), "");
  const StandardCalibration expectedStandard = standard;
  const ExtendedCalibration expectedExtended = extended;

  samples.push_back({1e6f, -1e6f, 1e6f});  // beyond the capacity: must be ignored
  ASSERT_EQ(Fit(samples), "");
  EXPECT_EQ(std::memcmp(&standard, &expectedStandard, sizeof standard), 0);
  EXPECT_EQ(std::memcmp(&extended, &expectedExtended, sizeof extended), 0);
}

// The normal equations summed the plain way: one entry at a time, products D[i][k] * D[i][j]
// of the row-major design matrix, from sample 0 upward.
void PlainNormalEquations(const std::vector<MagSample>& samples, ExtMatrix9& normal,
                          ExtVector9& rhs) {
  std::vector<ExtVector9> design;
  for (const auto& v : samples) {
    const long double x = v.x, y = v.y, z = v.z;
    design.push_back({x * x, y * y, z * z, x * y * 2, x * z * 2, y * z * 2, x * 2, y * 2, z * 2});
  }
  for (int j = 0; j < 9; ++j) {
    for (int k = 0; k < 9; ++k) {
      long double sum = 0;
      // The order of additions decides how the sum is rounded, so the bitwise comparison depends
      // on this loop running from the first sample to the last.
      for (const auto& row : design) sum += row[k] * row[j];
      normal[j][k] = sum;
    }
    long double sum = 0;
    // Each sample contributes the equation row . q = 1, so its right-hand factor is 1 and the
    // entry is a plain column sum.
    for (const auto& row : design) sum += row[j];
    rhs[j] = sum;
  }
}

TEST_F(FitCalibrationTest, NormalEquationsEqualThePlainSumsBitForBit) {
  // Awkward values: many significant bits, both signs, magnitudes from 1e-3 to 1e5.
  std::vector<MagSample> samples;
  // A fixed seed and unsigned wrap-around make the sequence the same on every run.
  std::uint32_t state = 12345;
  auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    // The upper 24 bits fit a float exactly, which gives a value from 0 up to but not including 1.
    return static_cast<float>(state >> 8) / static_cast<float>(1u << 24);
  };
  for (int i = 0; i < 3000; ++i) {
    const float magnitude = std::pow(10.0f, -3.0f + 8.0f * next());
    // Braced initialisers are evaluated from left to right, so the draws for x, y and z come in a
    // defined order.
    samples.push_back(
        {(next() - 0.5f) * magnitude, (next() - 0.5f) * 777.77f, next() * 1e5f - 2.5e4f});
  }
  // The status is ignored, since these points need not form an ellipsoid; the sums alone matter.
  // The number of samples has to stay within kMaxSamples, because the plain version adds up all of
  // them.
  Fit(samples);
  ExtMatrix9 normal;
  ExtVector9 rhs;
  PlainNormalEquations(samples, normal, rhs);
  for (int j = 0; j < 9; ++j) {
    EXPECT_EQ(fitter.normalRhs()[j], rhs[j]) << j;
    for (int k = 0; k < 9; ++k)
      EXPECT_EQ(fitter.normalMatrix()[j][k], normal[j][k]) << j << "," << k;
  }
}

// A *.float capture: three big-endian 32-bit floats per sample.
std::vector<MagSample> LoadCapture(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  // Without the extra parentheses around the first argument this would be parsed as a function
  // declaration. A file that cannot be opened yields no bytes, and the caller's check of the
  // sample count reports it.
  const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(file)),
                                         std::istreambuf_iterator<char>());
  std::vector<MagSample> samples;
  auto read = [&bytes](size_t at) {
    // Each byte is widened before its shift, as a byte of 0x80 or more moved up by 24 would not
    // fit a signed int. The bytes 3F 80 00 00 become 0x3F800000, which is 1.0f on hosts of either
    // byte order.
    const std::uint32_t bits = (std::uint32_t{bytes[at]} << 24) |
                               (std::uint32_t{bytes[at + 1]} << 16) |
                               (std::uint32_t{bytes[at + 2]} << 8) | bytes[at + 3];
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  };
  // Adding to the index avoids the unsigned wrap of size() - 12 on a short file. An incomplete
  // last sample is dropped: 25 bytes give two samples.
  for (size_t at = 0; at + 12 <= bytes.size(); at += 12) {
    samples.push_back({read(at), read(at + 4), read(at + 8)});
  }
  return samples;
}

TEST_F(FitCalibrationTest, RealCapturesComeOutNearlyRound) {
  struct Case {
    const char* file;
    size_t count;
  };
  for (const Case c : {Case{"real-1587.float", 1587}, Case{"real-347.float", 347}}) {
    SCOPED_TRACE(c.file);
    const auto samples = LoadCapture(std::string(AHRSCOPE_TEST_DATA_DIR) + "/" + c.file);
    ASSERT_EQ(samples.size(), c.count);
    ASSERT_EQ(Fit(samples), "");
    long double rawMin = INFINITY, rawMax = 0, fitMin = INFINITY, fitMax = 0;
    for (const auto& v : samples) {
      // The raw length is taken from the origin, so a shifted centre counts as lack of roundness
      // just as unequal axes do.
      const long double raw =
          std::sqrt(static_cast<long double>(v.x) * v.x + static_cast<long double>(v.y) * v.y +
                    static_cast<long double>(v.z) * v.z);
      const long double corrected = CorrectedLength(v, extended);
      rawMin = std::fmin(rawMin, raw);
      rawMax = std::fmax(rawMax, raw);
      fitMin = std::fmin(fitMin, corrected);
      fitMax = std::fmax(fitMax, corrected);
    }
    const double rawRatio = static_cast<double>(rawMax / rawMin);
    const double fitRatio = static_cast<double>(fitMax / fitMin);
    RecordProperty(std::string(c.file) + " raw", std::to_string(rawRatio));
    RecordProperty(std::string(c.file) + " fitted", std::to_string(fitRatio));
    std::printf("%s: Rmax/Rmin raw %.4f, corrected %.4f\n", c.file, rawRatio, fitRatio);
    // The excess over a perfect ratio of 1 must shrink to less than a third: a raw ratio of 1.6
    // requires a corrected one below 1.2.
    EXPECT_LT(fitRatio - 1, (rawRatio - 1) / 3);
  }
}

}  // namespace
}  // namespace ahrs
