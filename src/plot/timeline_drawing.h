#pragma once
// The capture timeline laid out as a picture: two panels against time (|a| in g above, the
// gyroscope's rate in deg/s below), the accelerometer's still intervals shaded and labelled
// with their face, the intervals at rest marked under them, and the refused stretches in a
// band with their reason. The layout is plain shapes in pixels, drawn by QPainter into an
// image or written as SVG, so both files show the same picture.

#include <string>
#include <vector>

#include "workflow/capture_timeline.h"

namespace ahrs::plot {

struct Colour {
  int r = 0, g = 0, b = 0, a = 255;
};

struct Box {
  double x = 0, y = 0, width = 0, height = 0;
  Colour fill;
};

struct Polyline {
  std::vector<double> xy;  // x0, y0, x1, y1, ...
  Colour stroke;
  double width = 1.0;
};

struct Label {
  double x = 0, y = 0;  // the text's baseline start
  std::string text;
  Colour colour;
  double size = 11.0;  // pixels
};

struct Drawing {
  int width = 0, height = 0;
  std::vector<Box> boxes;           // drawn first
  std::vector<Polyline> polylines;  // then these
  std::vector<Label> labels;        // then these
};

// The words of the picture, so a window can show them in its own language; the refusals'
// names stand for the timeline's reasons ("moving", "trembling", "gyroscope not at rest"),
// `tilt` for its label of a hold on no face.
struct TimelineTexts {
  std::string title =
      "Capture timeline: still intervals (green, with their face), at rest (dark green), "
      "refused (band)";
  std::string accelUnit = "|a| g";
  std::string rateUnit = "rate deg/s";
  // After the rate's unit when a turn ran off the panel's top.
  std::string rateCut = "cut at 20";
  std::string atRest = "at rest";
  std::string moving = "moving";
  std::string trembling = "trembling";
  std::string gyroscopeBusy = "gyro busy";
  std::string time = "time, s";
  std::string tilt = "tilt";  // a hold on no face
};

Drawing LayOutTimeline(const CaptureTimeline& timeline, int width = 1400, int height = 520,
                       const TimelineTexts& texts = {});

// Where time runs in a picture `width` pixels wide: the first frame at x = left, the last
// at x = right.
struct TimeAxis {
  double left = 0.0, right = 0.0;
};
TimeAxis TimelineTimeAxis(int width);

// The drawing as an SVG document.
std::string DrawingSvg(const Drawing& drawing);

}  // namespace ahrs::plot
