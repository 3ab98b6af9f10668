#include "ui/verdict_rows.h"

#include <cmath>

#include "presentation/guidance.h"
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

QString Basis(const presentation::VerdictRow& row) {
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
  return SensorTitle(row.sensor) + QStringLiteral(": ") + VerdictWord(row.verdict) +
         QStringLiteral(" (") + Basis(row) + QStringLiteral(")");
}

void VerdictRows::ShowRows(const std::vector<presentation::VerdictRow>& rows) {
  rows_ = rows;
  QString html;
  for (const presentation::VerdictRow& row : rows) {
    const presentation::LabelColour c = presentation::VerdictColour(row.verdict);
    const QString colour = QColor(c.r, c.g, c.b).name();
    html += QStringLiteral("<div>") + SensorTitle(row.sensor).toHtmlEscaped() +
            QStringLiteral(": <span style=\"color:%1\">").arg(colour) +
            VerdictWord(row.verdict).toHtmlEscaped() + QStringLiteral("</span> (") +
            Basis(row).toHtmlEscaped() + QStringLiteral(")");
    if (!row.advice.empty()) {
      html += QStringLiteral("<br><span style=\"font-weight:normal; color:#d8d8d8\">") +
              QString::fromStdString(row.advice).toHtmlEscaped() + QStringLiteral("</span>");
    }
    html += QStringLiteral("</div>");
  }
  setText(html);
  setVisible(!rows.empty());
}

}  // namespace ahrs::ui
