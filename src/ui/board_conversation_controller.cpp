#include "ui/board_conversation_controller.h"

#include <QPushButton>
#include <string>

#include "connection/device_link.h"
#include "presentation/guidance.h"
#include "presentation/window_presenter.h"
#include "ui/board_check_window.h"
#include "ui/report_window.h"
#include "workflow/calibration_session.h"
#include "workflow/report.h"

namespace ahrs::ui {
namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

BoardConversationController::BoardConversationController(
    CalibrationSession& session, DeviceLink& link, const presentation::WindowPresenter& presenter,
    DialogService& dialogs, QWidget* window)
    : session_(session), link_(link), actions_(link, session) {
  reportWindow_ = new ReportWindow(
      [this](FirmwareDialect dialect) {
        ReportContent content;
        for (const std::string& line : actions_.ReportLines(dialect)) content.lines << Q(line);
        if (const auto text = actions_.ClipboardText(dialect)) content.clipboard = Q(*text);
        return content;
      },
      dialogs, window);
  reportWindow_->SetBoard(&actions_);
  // A new local dip re-runs the calibration: the heading's verdict weighs the measured dip
  // against it.
  reportWindow_->SetLocalDipHandler(
      [this](std::optional<double> dip) { session_.SetLocalDip(dip); });
  reportWindow_->SetQualityProvider([this, &presenter]() -> std::optional<QualityLine> {
    if (session_.sampleCount() == 0 || session_.capturing()) return {};
    const CaptureQuality quality = presenter.StoredSamplesQuality();
    const presentation::LabelColour c = presentation::VerdictColour(quality.verdict);
    return QualityLine{Q(presentation::QualityReportText(quality, session_.decimalSeparator())),
                       QColor(c.r, c.g, c.b)};
  });
  checkWindow_ = new BoardCheckWindow(actions_, window);
}

BoardConversationController::~BoardConversationController() {
  delete reportWindow_;
  delete checkWindow_;
}

void BoardConversationController::Attach(QPushButton* reportButton, QPushButton* checkButton) {
  checkButton_ = checkButton;
  checkButton_->setToolTip(tr("The calibration the board applies now, against ahrscope's"));
  connect(reportButton, &QPushButton::clicked, this, [this] { OpenReport(); });
  connect(checkButton, &QPushButton::clicked, this, [this] { checkWindow_->exec(); });
}

void BoardConversationController::RefreshCheckButton() {
  const std::optional<presentation::BoardActions::Block> block = actions_.CheckRefusal();
  checkButton_->setVisible(link_.mode() == OperatingMode::Calibration);
  checkButton_->setEnabled(!block);
  checkButton_->setToolTip(block ? BlockText(block)
                                 : tr("The calibration the board applies now, against ahrscope's"));
}

void BoardConversationController::OpenReport() { reportWindow_->exec(); }

QStringList BoardConversationController::FillReport() const {
  QStringList lines;
  for (const std::string& line : ahrs::FillReport(session_)) lines << Q(line);
  return lines;
}

}  // namespace ahrs::ui
