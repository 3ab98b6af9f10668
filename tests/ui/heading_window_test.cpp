// The heading and the capture timeline as the window shows them after a whole-board capture
// is loaded: the heading row beside the sensors' verdicts, the heading's lines in the report,
// the timeline tab, and a capture whose magnetometer never changed, whose other sensors'
// verdicts and lines still show.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>

#include "recording_dialogs.h"
#include "serial/qt_serial_channel.h"
#include "support/simulated_heading.h"
#include "ui/main_window.h"
#include "ui/report_window.h"
#include "ui/timeline_view.h"
#include "ui/verdict_rows.h"
#include "window_without_board.h"
#include "workflow/frame_log.h"

namespace ahrs::ui {
namespace {

using testing::RecordingDialogs;

struct ReportSeen {
  QStringList memo;
  QString quality;
  bool timelineTab = false;
  plot::Drawing timeline;
  int timelineWidth = 0, timelineHeight = 0;
  // The view's hint in the middle of the first hold, and left of the time axis.
  QString firstHoldHint, offAxisHint;
};

class HeadingWindowTest : public testing::WindowWithoutBoardTest {
 protected:
  void SetUp() override {
    WindowWithoutBoardTest::SetUp();
    if (HasFatalFailure()) return;
    window->modeBox->setCurrentIndex(1);
  }

  void Load(const QString& name) {
    dialogs.openNames = {name};
    window->onLoadClicked();
  }

  // A held capture of a board whose magnetometer chip sits `mountingDegrees` off.
  void LoadHeldCapture(double mountingDegrees) {
    const QString name = folder.filePath(QStringLiteral("held.csv"));
    const FrameLog frames = ahrs::testing::HeldCapture(
        sim::MagnetometerTruth::OnBoard(mountingDegrees), sim::AccelerometerTruth::Typical(), 3);
    ASSERT_TRUE(WriteFrameFile(name.toStdString(), frames).ok);
    Load(name);
  }

  ReportSeen OpenReport() {
    ReportSeen seen;
    ReportWindow& report = *window->reportWindow;
    QTimer::singleShot(0, &report, [&] {
      seen.memo = report.Lines();
      seen.quality = report.qualityLabel->text();
      seen.timelineTab = report.tabs->isTabVisible(1);
      report.tabs->setCurrentIndex(1);
      QCoreApplication::processEvents();
      seen.timeline = report.timelineView->Drawing();
      seen.timelineWidth = report.timelineView->width();
      seen.timelineHeight = report.timelineView->height();
      if (const CaptureTimeline* t = report.timelineView->timeline(); t && !t->intervals.empty()) {
        const plot::TimeAxis axis = plot::TimelineTimeAxis(seen.timelineWidth);
        const TimelineSpan& first = t->intervals.front();
        const double middle = (first.start + first.end) / 2.0 / t->duration;
        seen.firstHoldHint =
            report.timelineView->DescribeAt(axis.left + middle * (axis.right - axis.left));
        seen.offAxisHint = report.timelineView->DescribeAt(axis.left - 5.0);
      }
      report.tabs->setCurrentIndex(0);
      report.okButton->click();
    });
    window->onReportClicked();
    return seen;
  }

  const presentation::VerdictRow* HeadingRow() const {
    for (const presentation::VerdictRow& row : window->verdictRows->rows()) {
      if (row.heading) return &row;
    }
    return nullptr;
  }
};

TEST_F(HeadingWindowTest, HeadingBesideTheVerdictsAndInTheReport) {
  LoadHeldCapture(3.0);
  ASSERT_TRUE(window->verdictRows->isVisible());
  ASSERT_EQ(window->verdictRows->rows().size(), 4u);
  const presentation::VerdictRow* row = HeadingRow();
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->verdict, Verdict::kGood);
  const QString headline = VerdictRows::RowHeadline(*row);
  EXPECT_TRUE(
      QRegularExpression(QStringLiteral("^Heading: good \\(±0\\.\\d°, aligned \\d\\.\\d°\\)$"))
          .match(headline)
          .hasMatch())
      << headline.toStdString();
  EXPECT_NE(window->verdictRows->text().indexOf(QStringLiteral("aligned")), -1);
  // A good heading with the refined lines: nothing to advise, unless Extended's Rmax/Rmin is
  // the lower one, when the row says why Refined is chosen all the same.
  const CalibrationSession& session = window->session();
  const bool extendedRounder = session.MeasureRatio(session.store().extendedSamples).ratio <
                               session.MeasureRatio(session.store().refinedSamples).ratio;
  EXPECT_EQ(VerdictRows::RowAdvice(*row).startsWith("Refined is selected for its heading"),
            extendedRounder)
      << VerdictRows::RowAdvice(*row).toStdString();
  if (!extendedRounder) {
    EXPECT_EQ(VerdictRows::RowAdvice(*row), "");
  }

  // The min/max lines cannot hold the turn: the row speaks of them alone, its verdict and
  // figure theirs, without the refined lines' alignment; the report says so too.
  window->session().SelectCalibration(SelectedCalibration::kStandard);
  row = HeadingRow();
  ASSERT_NE(row, nullptr);
  const QString standardHeadline = VerdictRows::RowHeadline(*row);
  EXPECT_TRUE(
      QRegularExpression(QStringLiteral("^Heading: (fair|poor) \\(Standart lines ±\\d+\\.\\d°\\)$"))
          .match(standardHeadline)
          .hasMatch())
      << standardHeadline.toStdString();
  EXPECT_TRUE(VerdictRows::RowAdvice(*row).startsWith(QStringLiteral("The Standart lines leave ±")))
      << VerdictRows::RowAdvice(*row).toStdString();
  const ReportSeen report = OpenReport();
  EXPECT_TRUE(report.memo.contains(QStringLiteral("Heading: good")))
      << report.memo.join('\n').toStdString();
  EXPECT_TRUE(report.memo.contains(
      QStringLiteral("The standard calibration cannot hold the alignment: use the refined one")));
  EXPECT_TRUE(std::any_of(report.memo.begin(), report.memo.end(), [](const QString& line) {
    return line.startsWith(QStringLiteral("Alignment: the magnetometer is turned by"));
  }));

  // The timeline: one face label per hold, every shape and word inside the tab, and a hint
  // telling what lies under the pointer.
  ASSERT_TRUE(report.timelineTab);
  EXPECT_TRUE(
      QRegularExpression(QStringLiteral("^\\d+\\.\\d s\nheld on [+-][xyz] for \\d+\\.\\d s"))
          .match(report.firstHoldHint)
          .hasMatch())
      << report.firstHoldHint.toStdString();
  EXPECT_EQ(report.offAxisHint, "");
  const plot::Drawing& d = report.timeline;
  EXPECT_EQ(d.width, report.timelineWidth);
  EXPECT_EQ(d.height, report.timelineHeight);
  const auto faces = std::count_if(d.labels.begin(), d.labels.end(), [](const plot::Label& l) {
    return l.text.size() == 2 && (l.text[0] == '+' || l.text[0] == '-');
  });
  EXPECT_EQ(faces, window->session().boardCalibration()->accelerometer.intervals);
  // No trace runs through a face's name; the turns run off the rate panel, which says so.
  for (const plot::Label& l : d.labels) {
    if (l.text.size() != 2 || (l.text[0] != '+' && l.text[0] != '-')) continue;
    const QRectF name(l.x, l.y - l.size, l.size * 2, l.size);
    for (const plot::Polyline& p : d.polylines) {
      for (std::size_t i = 0; i + 1 < p.xy.size(); i += 2) {
        ASSERT_FALSE(p.xy.size() > 6 && name.contains(p.xy[i], p.xy[i + 1]))
            << l.text << " under a trace at " << p.xy[i] << ", " << p.xy[i + 1];
      }
    }
  }
  EXPECT_TRUE(std::any_of(d.labels.begin(), d.labels.end(),
                          [](const plot::Label& l) { return l.text == "rate °/s, cut at 20"; }));
  for (const plot::Label& l : d.labels) {
    SCOPED_TRACE(l.text);
    EXPECT_GE(l.x, 0.0);
    EXPECT_LE(l.y, d.height);
    EXPECT_GE(l.y - l.size, 0.0);
  }
  for (const plot::Box& b : d.boxes) {
    EXPECT_LE(b.y + b.height, d.height + 1e-9);
    EXPECT_LE(b.x + b.width, d.width + 1e-9);
  }
}

// The heading row speaks of the lines selected, and says why Refined is chosen when its
// Rmax/Rmin is not the lower one.
TEST(HeadingRowWords, SpeakOfTheLinesSelected) {
  presentation::HeadingFigure figure;
  figure.finding = HeadingFinding::kGood;
  figure.errorDegrees = 0.2;
  figure.alignedDegrees = 0.0;
  presentation::VerdictRow row;
  row.verdict = Verdict::kGood;
  row.heading = figure;
  EXPECT_EQ(VerdictRows::RowHeadline(row), "Heading: good (±0.2°, aligned 0.0°)");
  EXPECT_EQ(VerdictRows::RowAdvice(row), "");

  row.heading->extendedDegrees = 0.9;
  row.heading->refinedRatio = 1.029f;
  row.heading->extendedRatio = 1.025f;
  EXPECT_EQ(VerdictRows::RowAdvice(row),
            "Refined is selected for its heading (±0.2°): the Extended lines leave ±0.9°, "
            "although their Rmax/Rmin is the lower one (1.025 against 1.029).");

  row.heading = figure;
  row.heading->selected = SelectedCalibration::kStandard;
  row.heading->selectedErrorDegrees = 3.1;
  row.verdict = Verdict::kPoor;
  EXPECT_EQ(VerdictRows::RowHeadline(row), "Heading: poor (Standart lines ±3.1°)");
  EXPECT_TRUE(VerdictRows::RowAdvice(row).startsWith(
      "The Standart lines leave ±3.1°, the Refined lines ±0.2°"))
      << VerdictRows::RowAdvice(row).toStdString();
}

// The local dip typed into the report: far from the measured one it makes the heading poor
// for iron nearby; cleared, the heading is judged as before.
TEST_F(HeadingWindowTest, LocalDipFarOffWarnsOfIron) {
  LoadHeldCapture(1.5);
  ReportWindow& report = *window->reportWindow;
  struct Seen {
    bool dipShown = false;
    QString label;
    QStringList memo;
  };
  auto typeDip = [&](const QString& text) {
    Seen seen;
    QTimer::singleShot(0, &report, [&] {
      seen.dipShown = report.dipBar->isVisible();
      report.dipEdit->setText(text);
      emit report.dipEdit->editingFinished();
      seen.label = report.dipLabel->text();
      seen.memo = report.Lines();
      report.okButton->click();
    });
    window->onReportClicked();
    return seen;
  };
  const Seen far = typeDip(QStringLiteral("40"));
  EXPECT_TRUE(far.dipShown);
  EXPECT_TRUE(far.label.contains(QStringLiteral("off the local dip"))) << far.label.toStdString();
  EXPECT_TRUE(std::any_of(far.memo.begin(), far.memo.end(), [](const QString& line) {
    return line.startsWith(QStringLiteral("Heading: poor: the measured dip is"));
  })) << far.memo.join('\n').toStdString();
  const presentation::VerdictRow* row = HeadingRow();
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->verdict, Verdict::kPoor);
  EXPECT_TRUE(VerdictRows::RowAdvice(*row).contains(QStringLiteral("the local dip is 40.0°")))
      << VerdictRows::RowAdvice(*row).toStdString();

  // Out of range: refused, nothing changes.
  const Seen wrong = typeDip(QStringLiteral("95"));
  EXPECT_EQ(wrong.label, "The local dip is a number of degrees from -90 to 90.");
  EXPECT_EQ(window->session().localDip(), std::optional<double>(40.0));

  const Seen cleared = typeDip(QString());
  EXPECT_TRUE(cleared.label.startsWith(QStringLiteral("Measured dip 64.0°")))
      << cleared.label.toStdString();
  EXPECT_FALSE(window->session().localDip().has_value());
  row = HeadingRow();
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->verdict, Verdict::kGood);
}

TEST_F(HeadingWindowTest, CrossedAxesAreNamedInTheRow) {
  const QString name = folder.filePath(QStringLiteral("swapped.csv"));
  sim::MagnetometerTruth truth = sim::MagnetometerTruth::OnBoard(1.0);
  truth.wiring.axis = {1, 0, 2};  // x and y swapped
  const FrameLog frames = ahrs::testing::HeldCapture(truth, sim::AccelerometerTruth::Typical(), 5);
  ASSERT_TRUE(WriteFrameFile(name.toStdString(), frames).ok);
  Load(name);
  const presentation::VerdictRow* row = HeadingRow();
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(VerdictRows::RowHeadline(*row),
            "Heading: poor (the magnetometer's x and y axes look swapped)");
  EXPECT_TRUE(
      VerdictRows::RowAdvice(*row).startsWith(QStringLiteral("No magnetometer lines are written")));
  EXPECT_EQ(VerdictRows::RowAdvice(window->verdictRows->rows()[0]), "See Heading below.")
      << "the magnetometer's row leaves the axes to the heading row";
}

// A capture whose magnetometer columns are zero: its accelerometer and gyroscope still get
// their verdicts and their lines, and the warning names the magnetometer.
TEST_F(HeadingWindowTest, SilentMagnetometerLeavesTheOtherSensors) {
  Load(QStringLiteral(AHRSCOPE_SOURCE_DIR "/tests/data/imu-6face-bmi160.csv"));
  QCoreApplication::processEvents();  // the fit's box opens after the handler
  ASSERT_FALSE(dialogs.messages.empty());
  EXPECT_TRUE(dialogs.messages.back().text.startsWith(
      QStringLiteral("The magnetometer's readings never change")))
      << dialogs.messages.back().text.toStdString();
  const std::vector<presentation::VerdictRow>& rows = window->verdictRows->rows();
  ASSERT_EQ(rows.size(), 3u) << "no heading without the magnetometer";
  EXPECT_TRUE(rows[0].silent);
  EXPECT_TRUE(VerdictRows::RowAdvice(rows[0]).contains(QStringLiteral("not connected")));
  EXPECT_EQ(VerdictRows::RowHeadline(rows[1]), "Accelerometer: good (13 holds, 6 faces)");
  EXPECT_EQ(rows[2].verdict, Verdict::kGood);
  const ReportSeen report = OpenReport();
  for (const char* line : {"Accelerometer: good", "Gyroscope: good"}) {
    EXPECT_TRUE(report.memo.contains(QString::fromLatin1(line)))
        << report.memo.join('\n').toStdString();
  }
  EXPECT_TRUE(std::any_of(report.memo.begin(), report.memo.end(), [](const QString& line) {
    return line.startsWith(QStringLiteral("#define GYRO_AVERAGE_OFFSET_Z"));
  }));
  EXPECT_TRUE(report.timelineTab);
  EXPECT_TRUE(report.quality.contains(QStringLiteral("The magnetometer never changes")))
      << report.quality.toStdString();
}

// A sample file has no frames: no timeline tab.
TEST_F(HeadingWindowTest, NoTimelineForASampleFile) {
  Load(QStringLiteral(AHRSCOPE_SOURCE_DIR "/tests/data/real-347.float"));
  EXPECT_FALSE(OpenReport().timelineTab);
  EXPECT_EQ(HeadingRow(), nullptr);
}

}  // namespace
}  // namespace ahrs::ui
