// The guided whole-board capture against the simulated board that is set down on each face
// in turn (the --demo motion): the prompt and the faces follow the holds, no frame is lost
// to the still-interval search, and the capture ends with three good verdicts; saved as a
// frame log and loaded back, it gives them again.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <set>

#include "board_window_test.h"
#include "support/window_driver.h"
#include "ui/face_indicator.h"
#include "ui/guide_prompt.h"
#include "ui/main_window.h"
#include "ui/verdict_rows.h"
#include "window_overlaps.h"
#include "workflow/capture_guide.h"

namespace ahrs::ui {
namespace {

using testing::BoardWindowTest;
using testing::WaitUntil;

class GuidedCaptureTest : public BoardWindowTest {};

bool AllGood(const std::vector<presentation::VerdictRow>& rows) {
  if (rows.size() != 3) return false;
  for (const presentation::VerdictRow& row : rows) {
    if (row.verdict != Verdict::kGood) return false;
  }
  return true;
}

std::string Describe(const std::vector<presentation::VerdictRow>& rows) {
  std::string text;
  for (const presentation::VerdictRow& row : rows) {
    text += VerdictRows::RowHeadline(row).toStdString() + " " + row.advice + "\n";
  }
  return text;
}

TEST_F(GuidedCaptureTest, HeldPosesLightEveryFaceAndEndInThreeGoodVerdicts) {
  std::string device;
  StartBoard(sim::DemoBoardOptions(), device);
  if (HasFatalFailure()) return;
  ShowWindow({device}, WindowOptions(false));
  window->connectButton->click();
  ASSERT_TRUE(WaitUntil([&] { return window->link().streamSynced(); }, 5000));
  window->modeBox->setCurrentIndex(1);
  ASSERT_TRUE(
      WaitUntil([&] { return window->scene().readoutText.text.rfind("MagX:", 0) == 0; }, 5000));
  EXPECT_FALSE(window->guidePrompt->isVisible()) << "no prompt before a capture";

  const std::uint64_t droppedBefore = board->Stats().framesDropped;
  window->startButton->click();
  ASSERT_TRUE(window->session().capturing());
  EXPECT_TRUE(window->guidePrompt->isVisible());
  EXPECT_TRUE(window->faceIndicator->isVisible());

  // Follow the capture as the operator does, noting what the prompt says on the way.
  std::set<QString> prompts;
  bool sawMissingFaces = false;
  int facesBefore = 0;
  bool facesOnlyGrew = true;
  const bool enough = WaitUntil(
      [&] {
        const QString text = window->guidePrompt->text();
        prompts.insert(text.section(QLatin1Char('\n'), 0, 0));
        sawMissingFaces = sawMissingFaces || text.contains(QStringLiteral("Still missing: "));
        const auto& faces = window->faceIndicator->faces();
        const int lit = static_cast<int>(std::count(faces.begin(), faces.end(), true));
        facesOnlyGrew = facesOnlyGrew && lit >= facesBefore;
        facesBefore = lit;
        // A full round of the twelve poses.
        return window->faceIndicator->intervals() >= 13;
      },
      90000);
  if (!enough) WriteFrameFile("/tmp/guided_debug.csv", window->session().frames());
  ASSERT_TRUE(enough) << window->faceIndicator->intervals() << " holds shown, "
                      << window->session().frames().size() << " frames, capturing "
                      << window->session().capturing() << ", "
                      << GuideCapture(window->session().frames()).intervals << " holds found";
  EXPECT_TRUE(prompts.count(GuidePromptLine::PromptText(presentation::GuidePrompt::kHolding)));
  EXPECT_TRUE(
      prompts.count(GuidePromptLine::PromptText(presentation::GuidePrompt::kTurnToNextFace)));
  EXPECT_TRUE(prompts.count(GuidePromptLine::PromptText(presentation::GuidePrompt::kEnough)));
  EXPECT_TRUE(sawMissingFaces);
  // The prompt, the capture left and the live readout beside the faces and the map.
  EXPECT_TRUE(window->guidePrompt->text().contains(QStringLiteral("Capture left: ")));
  EXPECT_EQ(testing::Overlaps(*window).join('\n').toStdString(), "");
  // A lamp goes dark only when the link takes frames back (a slipped stream, which the
  // link's own check decides; it is counted, not asserted, here).
  RecordProperty("slips", window->link().slips());
  if (window->link().slips() == 0) {
    EXPECT_TRUE(facesOnlyGrew);
  }
  window->startButton->click();

  // The still-interval search four times a second must not make the window fall behind.
  EXPECT_EQ(board->Stats().framesDropped, droppedBefore) << "the window fell behind the board";
  EXPECT_FALSE(window->guidePrompt->isVisible());
  EXPECT_TRUE(window->faceIndicator->isVisible());
  EXPECT_EQ(window->faceIndicator->faces(),
            (std::array<bool, kFaces>{true, true, true, true, true, true}));
  ASSERT_TRUE(window->session().boardCalibration());
  EXPECT_TRUE(window->verdictRows->isVisible());
  EXPECT_TRUE(AllGood(window->verdictRows->rows())) << Describe(window->verdictRows->rows());
  EXPECT_TRUE(window->scene().verdictText.text.empty()) << "the rows stand where the verdict stood";
  EXPECT_EQ(testing::Overlaps(*window).join('\n').toStdString(), "");

  // Saved as proposed (Enter in the dialog): a frame log of every sensor, loaded back with
  // the same three verdicts.
  dialogs.acceptProposedSaveName = true;
  ASSERT_TRUE(window->SaveSampleFile());
  const QString csv = dialogs.proposedSaveNames.value(0);
  EXPECT_TRUE(csv.endsWith(QStringLiteral(".csv"))) << csv.toStdString();
  EXPECT_TRUE(QFileInfo::exists(csv));
  const std::size_t frames = window->session().frames().size();
  window->startButton->click();  // a new capture forgets the last one's result
  EXPECT_FALSE(window->verdictRows->isVisible());
  window->startButton->click();
  dialogs.openNames = {csv};
  window->onLoadClicked();
  EXPECT_TRUE(dialogs.messages.empty()) << dialogs.messages.front().text.toStdString();
  EXPECT_EQ(window->session().frames().size(), frames);
  EXPECT_TRUE(AllGood(window->verdictRows->rows())) << Describe(window->verdictRows->rows());
  EXPECT_TRUE(window->faceIndicator->isVisible());
}

}  // namespace
}  // namespace ahrs::ui
