#include "workflow/median_filter.h"

#include <gtest/gtest.h>

#include <vector>

namespace ahrs {
namespace {

// Sample k lies on axis k % 3 so that samples of equal length stay distinguishable.
MagSample OfLength(float length, int k) {
  MagSample s;
  (k % 3 == 0 ? s.x : k % 3 == 1 ? s.y : s.z) = length;
  return s;
}

bool Same(const MagSample& a, const MagSample& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

std::vector<MagSample> Filter(const std::vector<float>& lengths) {
  SampleStore::SampleSet raw;
  for (std::size_t k = 0; k < lengths.size(); ++k) raw.push_back(OfLength(lengths[k], int(k)));
  SampleStore::SampleSet filtered = raw;
  ApplyMedianFilter(raw, filtered, static_cast<int>(lengths.size()));
  return filtered;
}

TEST(MedianFilter, ReplacesStrictExtremesByTheMedianNeighbour) {
  struct Case {
    std::vector<float> lengths;
    std::vector<int> expectedSource;  // raw index that ends up in each slot
  } cases[] = {
      {{1, 5, 2}, {0, 2, 2}},              // longest middle: the longer neighbour, the third
      {{5, 1, 5}, {0, 0, 2}},              // shortest middle, equal neighbours: the first
      {{1, 5, 1}, {0, 0, 2}},              // longest middle, equal neighbours: the first
      {{1, 2, 3}, {0, 1, 2}},              // monotonic: unchanged
      {{2, 2, 7}, {0, 1, 2}},              // not strict: unchanged
      {{1, 5, 2, 6, 3}, {0, 2, 1, 4, 4}},  // windows read raw samples, never filtered ones
      {{9, 1}, {0, 1}},                    // fewer than three: nothing happens
  };
  for (const Case& c : cases) {
    const std::vector<MagSample> out = Filter(c.lengths);
    for (std::size_t k = 0; k < c.lengths.size(); ++k) {
      const int source = c.expectedSource[k];
      EXPECT_TRUE(Same(out[k], OfLength(c.lengths[std::size_t(source)], source)))
          << "case of " << c.lengths.size() << " samples, slot " << k;
    }
  }
}

TEST(MedianFilter, NeverChangesTheEnds) {
  const std::vector<MagSample> out = Filter({100, 1, 50, 1, 100});
  EXPECT_TRUE(Same(out.front(), OfLength(100, 0)));
  EXPECT_TRUE(Same(out.back(), OfLength(100, 4)));
}

}  // namespace
}  // namespace ahrs
