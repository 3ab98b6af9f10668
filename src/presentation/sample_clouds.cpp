#include "presentation/sample_clouds.h"

#include <cmath>

namespace ahrs {
namespace {

long double Length(const MagSample& s) {
  const long double x = s.x, y = s.y, z = s.z;
  return std::sqrt(x * x + y * y + z * z);
}

long double Length(const Vec3f& p) {
  const long double x = p.x, y = p.y, z = p.z;
  return std::sqrt(x * x + y * y + z * z);
}

// The scale is rounded to float once; each product is then rounded to float.
void AppendNormalised(PointCloud& cloud, const SampleStore::SampleSet& set, int count,
                      long double scale) {
  const float factor = static_cast<float>(scale);
  cloud.Reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    const Vec3f p{set[i].x * factor, set[i].y * factor, set[i].z * factor};
    cloud.Append(ColourForLength(Length(p)), p);
  }
}

}  // namespace

Rgba ColourForLength(long double normalisedLength) {
  if (normalisedLength < kSphereInnerLimit) return kInsideColour;
  if (normalisedLength <= kSphereOuterLimit) return kOnSphereColour;
  return kOutsideColour;
}

void FillExtendedCloud(PointCloud& cloud, const SampleStore::SampleSet& set, int count,
                       long double& displayScale) {
  cloud.Clear();
  long double sum = 0.0L;
  for (int i = 0; i < count; ++i) sum += Length(set[i]);
  if (!(sum > 0.0L)) return;
  const long double mean = sum / count;
  displayScale = 1.0L / mean;
  AppendNormalised(cloud, set, count, displayScale);
}

void FillStandardCloud(PointCloud& cloud, const SampleStore::SampleSet& set, int count,
                       long double& displayScale) {
  cloud.Clear();
  long double shortest = 1e99L;
  long double longest = -1.0L;
  for (int i = 0; i < count; ++i) {
    const long double length = Length(set[i]);
    if (length < shortest) shortest = length;
    if (length > longest) longest = length;
  }
  const long double midRadius = (shortest + longest) / 2.0L;
  // With every length zero (or no samples) there is no radius to normalise by.
  if (!(midRadius > 0.0L)) return;
  displayScale = 1.0L / midRadius;
  AppendNormalised(cloud, set, count, displayScale);
}

void FillInputCloud(PointCloud& cloud, const SampleStore::SampleSet& set, int count,
                    const Rgba& colour, long double scale) {
  cloud.Clear();
  cloud.Reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) cloud.Append(colour, ScaledPosition(set[i], scale));
}

}  // namespace ahrs
