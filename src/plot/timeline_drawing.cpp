#include "plot/timeline_drawing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace ahrs::plot {
namespace {

constexpr Colour kInk{40, 40, 40};
constexpr Colour kGrid{200, 200, 200};
constexpr Colour kAccel{30, 90, 200};
constexpr Colour kRate{200, 80, 30};
constexpr Colour kStill{90, 180, 90, 70};
constexpr Colour kRest{60, 140, 60};

Colour RefusalColour(const std::string& reason) {
  if (reason == "moving") return {150, 150, 150, 160};
  if (reason == "trembling") return {220, 60, 60, 200};
  return {230, 160, 30, 200};  // the gyroscope not at rest
}

std::string Fixed(double value, int decimals) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// A round step for about `count` ticks over `span`.
double TickStep(double span, int count) {
  const double raw = span / count;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 5.0, 10.0}) {
    if (m * power >= raw) return m * power;
  }
  return 10.0 * power;
}

}  // namespace

TimeAxis TimelineTimeAxis(int width) { return {70.0, width - 20.0}; }

Drawing LayOutTimeline(const CaptureTimeline& timeline, int width, int height,
                       const TimelineTexts& texts) {
  Drawing d;
  d.width = width;
  d.height = height;
  d.boxes.push_back(
      {0, 0, static_cast<double>(width), static_cast<double>(height), {255, 255, 255}});
  const TimeAxis axis = TimelineTimeAxis(width);
  const double left = axis.left, right = axis.right;
  const double top = 40, bandHeight = 18;
  // Under the panels: four bands, then the time axis with its ticks' labels and its name.
  const double bottomRoom = 10 + 4 * bandHeight + 4 + 36;
  const double panelHeight = (height - top - 20 - bottomRoom) / 2.0;
  const double accelTop = top, rateTop = accelTop + panelHeight + 20;
  const double bandsTop = rateTop + panelHeight + 10;
  const double duration = std::max(timeline.duration, 1e-3);
  auto x = [&](double t) { return left + (right - left) * std::clamp(t / duration, 0.0, 1.0); };

  d.labels.push_back({left, 22, texts.title, kInk, 13});

  // Panels: |a| around 1 g, the rate from 0.
  double lowG = 0.9, highG = 1.1, highRate = 5.0;
  for (const TimelinePoint& p : timeline.points) {
    lowG = std::min(lowG, static_cast<double>(p.accelG));
    highG = std::max(highG, static_cast<double>(p.accelG));
    highRate = std::max(highRate, static_cast<double>(p.rateDps));
  }
  lowG = std::max(0.0, lowG);
  highG = std::min(highG, 3.0);
  // Turns reach hundreds of deg/s; what tells a hold apart is below a few: the panel shows
  // up to 20 deg/s and a turn runs off its top, which its unit says.
  constexpr double kRateShown = 20.0;
  const bool rateCut = highRate > kRateShown;
  highRate = std::min(highRate, kRateShown);
  const std::string rateUnit = rateCut ? texts.rateUnit + ", " + texts.rateCut : texts.rateUnit;
  struct Panel {
    double top, low, high;
    const std::string& unit;
    Colour colour;
  };
  const Panel panels[] = {{accelTop, lowG, highG, texts.accelUnit, kAccel},
                          {rateTop, 0.0, highRate, rateUnit, kRate}};
  for (const Panel& panel : panels) {
    // Still intervals shaded through both panels' height.
    for (const TimelineSpan& s : timeline.intervals) {
      d.boxes.push_back({x(s.start), panel.top, x(s.end) - x(s.start), panelHeight, kStill});
    }
    const double step = TickStep(panel.high - panel.low, 4);
    for (double v = std::ceil(panel.low / step) * step; v <= panel.high + 1e-9; v += step) {
      const double y = panel.top + panelHeight * (1.0 - (v - panel.low) / (panel.high - panel.low));
      d.polylines.push_back({{left, y, right, y}, kGrid, 1.0});
      d.labels.push_back({8, y + 4, Fixed(v, step < 0.1 ? 2 : step < 1 ? 1 : 0), kInk, 11});
    }
    d.polylines.push_back(
        {{left, panel.top, left, panel.top + panelHeight, right, panel.top + panelHeight},
         kInk,
         1.0});
    d.labels.push_back({left + 6, panel.top + 14, panel.unit, panel.colour, 12});
  }
  Polyline accel{{}, kAccel, 1.2}, rate{{}, kRate, 1.2};
  for (const TimelinePoint& p : timeline.points) {
    const double ya =
        accelTop +
        panelHeight * (1.0 - (std::clamp<double>(p.accelG, lowG, highG) - lowG) / (highG - lowG));
    const double yr =
        rateTop + panelHeight * (1.0 - std::min<double>(p.rateDps, highRate) / highRate);
    accel.xy.insert(accel.xy.end(), {x(p.t), ya});
    rate.xy.insert(rate.xy.end(), {x(p.t), yr});
  }
  d.polylines.push_back(accel);
  d.polylines.push_back(rate);
  for (const TimelineSpan& s : timeline.intervals) {
    // Above the panel, where no trace runs over the face's name.
    d.labels.push_back({x(s.start) + 2,
                        accelTop - 4,
                        s.label == "tilt" ? texts.tilt : s.label,
                        {20, 100, 20},
                        12});
  }

  // Bands: at rest, then the refused windows by reason.
  d.labels.push_back({8, bandsTop + 13, texts.atRest, kInk, 11});
  for (const TimelineSpan& s : timeline.rest) {
    d.boxes.push_back({x(s.start), bandsTop + 2, x(s.end) - x(s.start), bandHeight - 4, kRest});
  }
  const char* reasons[] = {"moving", "trembling", "gyroscope not at rest"};
  const std::string* names[] = {&texts.moving, &texts.trembling, &texts.gyroscopeBusy};
  for (int row = 0; row < 3; ++row) {
    const double y = bandsTop + (row + 1) * bandHeight;
    d.labels.push_back({8, y + 13, *names[row], kInk, 11});
    for (const TimelineSpan& s : timeline.refused) {
      if (s.label != reasons[row]) continue;
      d.boxes.push_back(
          {x(s.start), y + 2, x(s.end) - x(s.start), bandHeight - 4, RefusalColour(s.label)});
    }
  }
  // Time axis.
  const double axisY = bandsTop + 4 * bandHeight + 4;
  const double step = TickStep(duration, 10);
  for (double t = 0; t <= duration + 1e-9; t += step) {
    d.polylines.push_back({{x(t), axisY, x(t), axisY + 5}, kInk, 1.0});
    d.labels.push_back({x(t) - 8, axisY + 18, Fixed(t, step < 1 ? 1 : 0), kInk, 11});
  }
  d.labels.push_back({right - 60, axisY + 32, texts.time, kInk, 11});
  return d;
}

std::string DrawingSvg(const Drawing& d) {
  auto rgb = [](const Colour& c) {
    return "rgb(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) +
           ")";
  };
  auto opacity = [](const Colour& c) { return Fixed(c.a / 255.0, 3); };
  auto escaped = [](const std::string& text) {
    std::string out;
    for (char ch : text) {
      if (ch == '<')
        out += "&lt;";
      else if (ch == '>')
        out += "&gt;";
      else if (ch == '&')
        out += "&amp;";
      else
        out += ch;
    }
    return out;
  };
  std::string svg =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" "
      "width=\"" +
      std::to_string(d.width) + "\" height=\"" + std::to_string(d.height) + "\" viewBox=\"0 0 " +
      std::to_string(d.width) + " " + std::to_string(d.height) + "\">\n";
  for (const Box& b : d.boxes) {
    svg += "<rect x=\"" + Fixed(b.x, 1) + "\" y=\"" + Fixed(b.y, 1) + "\" width=\"" +
           Fixed(b.width, 1) + "\" height=\"" + Fixed(b.height, 1) + "\" fill=\"" + rgb(b.fill) +
           "\" fill-opacity=\"" + opacity(b.fill) + "\"/>\n";
  }
  for (const Polyline& p : d.polylines) {
    svg += "<polyline fill=\"none\" stroke=\"" + rgb(p.stroke) + "\" stroke-width=\"" +
           Fixed(p.width, 1) + "\" points=\"";
    for (std::size_t i = 0; i + 1 < p.xy.size(); i += 2) {
      svg += (i ? " " : "") + Fixed(p.xy[i], 1) + "," + Fixed(p.xy[i + 1], 1);
    }
    svg += "\"/>\n";
  }
  for (const Label& l : d.labels) {
    svg += "<text x=\"" + Fixed(l.x, 1) + "\" y=\"" + Fixed(l.y, 1) +
           "\" font-family=\"sans-serif\" font-size=\"" + Fixed(l.size, 0) + "\" fill=\"" +
           rgb(l.colour) + "\">" + escaped(l.text) + "</text>\n";
  }
  svg += "</svg>\n";
  return svg;
}

}  // namespace ahrs::plot
