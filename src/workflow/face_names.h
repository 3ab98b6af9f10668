#pragma once
// The one vocabulary for the six faces, in every text the user reads (the window's lamps,
// prompt and verdicts, the report, the command line, the guides): how the board lies as the
// user sees it, with the axis that points down or up in brackets. The faces are numbered in
// kFaceNames order (board_calibration.h): face 0 is "+x", gravity along +X in the
// firmware's frame (X forward, Y right, Z down), which is the board on its front edge.

#include <string>

namespace ahrs {

enum class FaceWording {
  kWithAxis,  // "on its front edge (X down)": prompts, verdicts, tooltips
  kPlain,     // "on its front edge"
  kLabel,     // "front edge": lamps and lists where room is short
  kAxis,      // "X down": the axis along gravity alone
};

// The name of `face` (0..5), or "?" for any other number.
std::string FaceName(int face, FaceWording wording = FaceWording::kWithAxis);

}  // namespace ahrs
