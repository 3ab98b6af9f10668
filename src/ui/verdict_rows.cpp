#include "ui/verdict_rows.h"

#include <QLocale>
#include <QStringList>
#include <cmath>

#include "presentation/guidance.h"
#include "ui/engine_phrases.h"
#include "ui/face_indicator.h"
#include "ui/style.h"

namespace ahrs::ui {
namespace {

QString VerdictWord(Verdict verdict) {
  switch (verdict) {
    case Verdict::kGood:
      return VerdictRows::tr("good");
    case Verdict::kFair:
      return VerdictRows::tr("fair");
    case Verdict::kPoor:
      break;
  }
  return VerdictRows::tr("poor");
}

QString SensorTitle(Sensor sensor) {
  switch (sensor) {
    case Sensor::kMagnetometer:
      return VerdictRows::tr("Magnetometer");
    case Sensor::kAccelerometer:
      return VerdictRows::tr("Accelerometer");
    case Sensor::kGyroscope:
      break;
  }
  return VerdictRows::tr("Gyroscope");
}

QString Degrees(double value) { return QLocale().toString(value, 'f', 1); }

QString AxisName(int axis) { return QString(QChar(u'x' + axis)); }

QString AxisList(const std::vector<int>& axes) {
  QStringList names;
  for (int axis : axes) names << AxisName(axis);
  return names.join(VerdictRows::tr(" and "));
}

// "the magnetometer's x and y axes look swapped", then which look inverted.
QString CrossedAxes(const presentation::HeadingFigure& f) {
  QStringList parts;
  if (f.misplacedAxes.size() == 2) {
    parts << VerdictRows::tr("the magnetometer's %1 and %2 axes look swapped")
                 .arg(AxisName(f.misplacedAxes[0]), AxisName(f.misplacedAxes[1]));
  } else if (!f.misplacedAxes.empty()) {
    parts << VerdictRows::tr(
                 "the magnetometer's axes look out of order: the board's x, y and z are its %1, "
                 "%2 and %3")
                 .arg(AxisName(f.order[0]), AxisName(f.order[1]), AxisName(f.order[2]));
  }
  if (!f.invertedAxes.empty()) {
    const bool one = f.invertedAxes.size() == 1;
    if (parts.isEmpty()) {
      parts << (one ? VerdictRows::tr("the magnetometer's %1 axis looks inverted")
                    : VerdictRows::tr("the magnetometer's %1 axes look inverted"))
                   .arg(AxisList(f.invertedAxes));
    } else {
      parts << (one ? VerdictRows::tr("its %1 axis looks inverted")
                    : VerdictRows::tr("its %1 axes look inverted"))
                   .arg(AxisList(f.invertedAxes));
    }
  }
  return parts.join(QStringLiteral("; "));
}

// The captions of the calibration boxes, as the window shows them.
QString CalibrationCaption(SelectedCalibration selected) {
  return selected == SelectedCalibration::kStandard ? QStringLiteral("Standart")
                                                    : QStringLiteral("Extended");
}

QString HeadingBasis(const presentation::HeadingFigure& f) {
  if (!f.misplacedAxes.empty() || !f.invertedAxes.empty()) return CrossedAxes(f);
  // The lines selected, not the refined ones: the alignment is folded into those alone.
  if (f.selectedErrorDegrees) {
    return VerdictRows::tr("%1 lines ±%2°")
        .arg(CalibrationCaption(f.selected), Degrees(*f.selectedErrorDegrees));
  }
  if (!f.errorDegrees) return VerdictRows::tr("not estimated");
  QString text = VerdictRows::tr("±%1°").arg(Degrees(*f.errorDegrees));
  if (f.alignedDegrees) text += VerdictRows::tr(", aligned %1°").arg(Degrees(*f.alignedDegrees));
  return text;
}

// What the heading's verdict asks of the operator, and what the selected lines leave.
QString HeadingAdvice(const presentation::HeadingFigure& f) {
  QString advice;
  switch (f.finding) {
    case HeadingFinding::kGood:
      break;
    case HeadingFinding::kAxesCrossed:
      advice = VerdictRows::tr(
          "No magnetometer lines are written: put the axes right in the firmware's sensor code "
          "or in the wiring, then capture again.");
      break;
    case HeadingFinding::kPosesTooFew:
      advice = VerdictRows::tr(
          "The poses do not tell how the magnetometer sits against the accelerometer: hold the "
          "board still on every face, at several headings.");
      break;
    case HeadingFinding::kTurnedFar:
      advice = VerdictRows::tr(
                   "The magnetometer looks turned by %1° against the accelerometer, more than a "
                   "chip's tolerance: check how its chip is mounted and wired. The turn is not "
                   "put into the lines.")
                   .arg(Degrees(f.turnedDegrees.value_or(0.0)));
      break;
    case HeadingFinding::kDipOffLocal:
      advice = VerdictRows::tr(
                   "The field dips %1° here, the local dip is %2°: iron, magnets or a current "
                   "near the board bend the field. Calibrate away from them.")
                   .arg(Degrees(f.dipDegrees), Degrees(f.localDipDegrees.value_or(0.0)));
      break;
    case HeadingFinding::kHeadingOff:
      advice = VerdictRows::tr(
                   "The heading may be off by %1°: keep iron and magnets away, check that the "
                   "chip is firmly fixed, and capture again on more faces and headings, resting "
                   "the board for each pose.")
                   .arg(Degrees(f.errorDegrees.value_or(0.0)));
      break;
    case HeadingFinding::kFieldUneven:
      advice = VerdictRows::tr(
                   "The angle between the field and gravity varies by %1° from pose to pose: "
                   "iron or magnets nearby, a loose chip or a cable's current. Calibrate away "
                   "from them with the chip firmly fixed, on more faces and headings.")
                   .arg(Degrees(f.dipSpreadDegrees));
      break;
    case HeadingFinding::kFieldPointsUp:
      advice = VerdictRows::tr(
                   "The field points up here (dip %1°): right south of the magnetic equator, but "
                   "north of it the magnetometer's three axes are inverted and the heading is "
                   "180° off. Give the local dip to tell, or point the board's x axis north "
                   "once: the heading must read near 0°.")
                   .arg(Degrees(f.dipDegrees));
      break;
    case HeadingFinding::kFieldTooSteep:
      advice = VerdictRows::tr(
                   "The field dips %1° here, too steep for a compass heading: its horizontal "
                   "part, which the heading is taken from, is lost in the noise.")
                   .arg(Degrees(std::fabs(f.dipDegrees)));
      break;
    case HeadingFinding::kAccelerometerUncalibrated:
      advice = VerdictRows::tr(
                   "The accelerometer is not calibrated, and the board tilts the field by its "
                   "own values: the heading may be off by %1°. Hold the board still on all six "
                   "faces so that the accelerometer's lines can be written.")
                   .arg(Degrees(f.errorDegrees.value_or(0.0)));
      break;
  }
  QString selected;
  if (f.selectedErrorDegrees && f.errorDegrees && f.selected == SelectedCalibration::kStandard) {
    selected = VerdictRows::tr(
                   "The Standart lines leave ±%1°, the Refined lines ±%2°: the min/max "
                   "calibration scales each axis on its own and cannot turn the field onto the "
                   "accelerometer's axes; choose Refined.")
                   .arg(Degrees(*f.selectedErrorDegrees), Degrees(*f.errorDegrees));
  } else if (f.selectedErrorDegrees && f.errorDegrees &&
             f.selected == SelectedCalibration::kExtended) {
    selected = VerdictRows::tr(
                   "The Extended lines leave ±%1°, the Refined lines ±%2°: the Refined lines "
                   "are fitted to the field's distance from the sphere and aligned with the "
                   "accelerometer; choose Refined.")
                   .arg(Degrees(*f.selectedErrorDegrees), Degrees(*f.errorDegrees));
  }
  if (f.extendedDegrees && f.errorDegrees) {
    selected = VerdictRows::tr(
                   "Refined is selected for its heading (±%1°): the Extended lines leave ±%2°, "
                   "although their Rmax/Rmin is the lower one (%3 against %4).")
                   .arg(Degrees(*f.errorDegrees), Degrees(*f.extendedDegrees),
                        QLocale().toString(f.extendedRatio, 'f', 3),
                        QLocale().toString(f.refinedRatio, 'f', 3));
  }
  if (advice.isEmpty()) return selected;
  return selected.isEmpty() ? advice : advice + QLatin1Char(' ') + selected;
}

QString RowTitle(const presentation::VerdictRow& row) {
  return row.heading ? VerdictRows::tr("Heading") : SensorTitle(row.sensor);
}

QString Basis(const presentation::VerdictRow& row) {
  if (row.heading) return HeadingBasis(*row.heading);
  switch (row.sensor) {
    case Sensor::kMagnetometer:
      return VerdictRows::tr("coverage %1 %").arg(std::lround(row.coverage * 100.0));
    case Sensor::kAccelerometer:
      return FaceIndicator::HoldsText(row.intervals) + QStringLiteral(", ") +
             (row.faces == 1 ? VerdictRows::tr("%n face", nullptr, row.faces)
                             : VerdictRows::tr("%n faces", nullptr, row.faces));
    case Sensor::kGyroscope:
      break;
  }
  return VerdictRows::tr("%1 s still").arg(static_cast<long>(std::floor(row.stillSeconds)));
}

}  // namespace

VerdictRows::VerdictRows(QWidget* parent) : QLabel(parent) {
  setObjectName(QStringLiteral("verdictRows"));
  QFont font = StatusFont();
  font.setPixelSize(15);
  setFont(font);
  setWordWrap(true);
  setTextFormat(Qt::RichText);
  setAlignment(Qt::AlignLeft | Qt::AlignBottom);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  // On a backdrop of the window's colour: the text reads the same over the point cloud.
  setStyleSheet(QStringLiteral("color: white; background: rgba(32, 0, 48, 220);"));
  setContentsMargins(6, 3, 6, 3);
}

QString VerdictRows::RowHeadline(const presentation::VerdictRow& row) {
  return RowTitle(row) + QStringLiteral(": ") + VerdictWord(row.verdict) + QStringLiteral(" (") +
         Basis(row) + QStringLiteral(")");
}

QString VerdictRows::RowAdvice(const presentation::VerdictRow& row) {
  if (row.heading) return HeadingAdvice(*row.heading);
  if (row.silent) {
    return tr(
        "Its readings never change: it is not connected or not working. The other sensors' "
        "lines stand on their own.");
  }
  if (row.seeHeading) return tr("See Heading below.");
  QString advice = TranslateSentence(QString::fromStdString(row.advice));
  if (row.seeTimeline) {
    advice += QLatin1Char(' ') + tr("Why: Report, Capture timeline.");
  }
  return advice;
}

void VerdictRows::ShowRows(const std::vector<presentation::VerdictRow>& rows) {
  rows_ = rows;
  QString html;
  for (const presentation::VerdictRow& row : rows) {
    const presentation::LabelColour c = presentation::VerdictColour(row.verdict);
    const QString colour = QColor(c.r, c.g, c.b).name();
    html += QStringLiteral("<div>") + RowTitle(row).toHtmlEscaped() +
            QStringLiteral(": <span style=\"color:%1\">").arg(colour) +
            VerdictWord(row.verdict).toHtmlEscaped() + QStringLiteral("</span> (") +
            Basis(row).toHtmlEscaped() + QStringLiteral(")");
    const QString advice = RowAdvice(row);
    if (!advice.isEmpty()) {
      html += QStringLiteral("<br><span style=\"font-weight:normal; color:#d8d8d8\">") +
              advice.toHtmlEscaped() + QStringLiteral("</span>");
    }
    html += QStringLiteral("</div>");
  }
  setText(html);
  setVisible(!rows.empty());
}

}  // namespace ahrs::ui
