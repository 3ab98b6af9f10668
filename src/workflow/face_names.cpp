#include "workflow/face_names.h"

#include <array>

namespace ahrs {
namespace {

struct FaceWords {
  const char* label;     // what the lamp shows
  const char* position;  // what follows "the board lies ..."
  const char* axis;      // the axis along gravity, as the user sees it
};

// In kFaceNames order: "+x" has gravity along +X, so X points down.
constexpr std::array<FaceWords, 6> kWords = {{
    {"front edge", "on its front edge", "X down"},
    {"back edge", "on its back edge", "X up"},
    {"right edge", "on its right edge", "Y down"},
    {"left edge", "on its left edge", "Y up"},
    {"flat", "flat, components up", "Z down"},
    {"upside down", "upside down", "Z up"},
}};

}  // namespace

std::string FaceName(int face, FaceWording wording) {
  if (face < 0 || face >= static_cast<int>(kWords.size())) return "?";
  const FaceWords& w = kWords[static_cast<std::size_t>(face)];
  switch (wording) {
    case FaceWording::kLabel:
      return w.label;
    case FaceWording::kPlain:
      return w.position;
    case FaceWording::kAxis:
      return w.axis;
    case FaceWording::kWithAxis:
      break;
  }
  return std::string(w.position) + " (" + w.axis + ")";
}

}  // namespace ahrs
