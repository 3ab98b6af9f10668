#pragma once
// A point cloud as data: positions in scene units and one RGBA colour per point.
// The renderer draws it by the rule: no colours -> all white; one colour -> all points
// in it; more -> point i in colour i, and only as many points as there are colours.

#include <cstdint>
#include <vector>

namespace ahrs {

struct Vec3f {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  friend bool operator==(const Vec3f&, const Vec3f&) = default;
};

struct Rgba {
  float r = 0.0f;
  float g = 0.0f;
  float b = 0.0f;
  float a = 1.0f;
  friend bool operator==(const Rgba&, const Rgba&) = default;
};

class PointCloud {
 public:
  void Clear() {
    positions_.clear();
    colours_.clear();
    ++revision_;
  }
  void Append(const Rgba& colour, const Vec3f& position) {
    colours_.push_back(colour);
    positions_.push_back(position);
    ++revision_;
  }
  // Points without colours (the unit circles are drawn white).
  void AppendPosition(const Vec3f& position) {
    positions_.push_back(position);
    ++revision_;
  }
  void Reserve(std::size_t n) {
    positions_.reserve(n);
    colours_.reserve(n);
  }

  const std::vector<Vec3f>& positions() const { return positions_; }
  const std::vector<Rgba>& colours() const { return colours_; }
  // Changes whenever the content changes, so a renderer uploads only after a change.
  std::uint64_t revision() const { return revision_; }

 private:
  std::vector<Vec3f> positions_;
  std::vector<Rgba> colours_;
  std::uint64_t revision_ = 0;
};

}  // namespace ahrs
