// The capture files' controller without the window: which part of a capture is in a file.

#include "ui/capture_files_controller.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cmath>
#include <string>
#include <vector>

#include "recording_dialogs.h"
#include "support/calibration_recorder.h"
#include "ui/message_queue.h"
#include "workflow/calibration_session.h"

namespace ahrs::ui {
namespace {

using testing::RecordingDialogs;

constexpr int kCaptured = 40;

class CaptureFilesTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(folder.isValid()); }

  QString InFolder(const char* name) const { return folder.filePath(QString::fromLatin1(name)); }

  // A capture of the board's frames (every sensor) as the window runs one: the controller
  // sees the session while it captures.
  void CaptureFrames() {
    session.StartCapture();
    for (int i = 0; i < kCaptured; ++i) {
      const double a = 2.4 * i, z = 1.0 - 2.0 * (i + 0.5) / kCaptured;
      const double r = std::sqrt(1.0 - z * z);
      RawFrame frame;
      frame.t = 0.02 * i;
      frame.accel = {0, 0, 256};
      frame.magn = {float(300 * r * std::cos(a)), float(300 * r * std::sin(a)), float(300 * z)};
      session.AppendFrame(frame);
      if (i == 0) files.SessionShown();
    }
    session.FinishCapture();
  }

  QTemporaryDir folder;
  CalibrationSession session;
  ahrs::testing::CalibrationRecorder notes{session};
  RecordingDialogs dialogs;
  MessageQueue messages{dialogs};
  CaptureFilesController files{session, notes, dialogs, messages, folder.path()};
};

// What a Load or a close asks after a capture or a load and the saves that followed: the
// question names what is not in a file yet, and nothing is asked once the frames are.
TEST_F(CaptureFilesTest, AsksOnlyForWhatIsNotInAFile) {
  const QString whole =
      QStringLiteral("Question|Save the %1 samples of this capture?").arg(kCaptured);
  const QString frames = QStringLiteral(
      "Question|Only the magnetometer's samples of this capture were saved. Save the whole "
      "capture, with the accelerometer and gyroscope frames?");
  // Files to load: the capture's frames and its magnetometer samples.
  CaptureFrames();
  ASSERT_TRUE(session.SaveFrames(InFolder("board.csv").toStdString()).ok);
  ASSERT_TRUE(session.SaveSamples(InFolder("board.float").toStdString()).succeeded());
  struct Case {
    const char* name;
    const char* loaded;  // else a capture
    std::vector<const char*> saves;
    QString asked;  // empty: nothing
  };
  const Case cases[] = {
      {"capture", nullptr, {}, whole},
      {"capture, *.float", nullptr, {"a.float"}, frames},
      {"capture, *.float, *.csv", nullptr, {"a.float", "a.csv"}, {}},
      {"capture, *.csv, *.float", nullptr, {"a.csv", "a.float"}, {}},
      {"capture, *.float, new capture", nullptr, {"a.float", "capture"}, whole},
      {"loaded *.csv, *.float", "board.csv", {"a.float"}, {}},
      {"loaded *.float", "board.float", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.loaded) {
      dialogs.saveAnswers = {SaveAnswer::Discard};  // what the case before left unsaved
      dialogs.openNames = {InFolder(c.loaded)};
      files.Load();
      ASSERT_EQ(session.sampleCount(), kCaptured);
    } else {
      CaptureFrames();
    }
    for (const char* save : c.saves) {
      if (std::string(save) == "capture") {
        CaptureFrames();
        continue;
      }
      QFile::remove(InFolder(save));
      dialogs.saveNames = {InFolder(save)};
      ASSERT_TRUE(files.Save());
    }
    dialogs.questions.clear();
    EXPECT_EQ(files.MayDropSamples(), c.asked.isEmpty());  // a question is cancelled
    EXPECT_EQ(dialogs.questions, c.asked.isEmpty() ? QStringList() : QStringList{c.asked});
  }
}

// A save says in the status log where the file went; a failed one says nothing there.
TEST_F(CaptureFilesTest, SaveNamesTheFileInTheStatusLog) {
  CaptureFrames();
  dialogs.saveNames = {InFolder("missing/x.csv"), InFolder("board.csv")};
  ASSERT_TRUE(files.Save());
  ASSERT_EQ(dialogs.messages.size(), 1u);  // the folder that does not exist
  ASSERT_EQ(notes.notes.size(), 1u);
  const QString note = QString::fromStdString(notes.notes[0]);
  EXPECT_TRUE(note.startsWith("Saved to ")) << notes.notes[0];
  EXPECT_TRUE(note.endsWith("/board.csv")) << notes.notes[0];
  // The folder from its start, cut in the middle when long.
  EXPECT_TRUE(InFolder("board.csv") == note.mid(9) ||
              (note.size() == 9 + 48 &&
               InFolder("board.csv").startsWith(note.mid(9).section(QChar(0x2026), 0, 0))))
      << notes.notes[0];
}

// Samples without frames cannot make a whole capture: a *.csv is refused with the reason
// and the dialog comes back for a *.float.
TEST_F(CaptureFilesTest, SamplesWithoutFramesAreSavedAsFloatOnly) {
  CaptureFrames();
  ASSERT_TRUE(session.SaveSamples(InFolder("board.float").toStdString()).succeeded());
  dialogs.saveAnswers = {SaveAnswer::Discard};
  dialogs.openNames = {InFolder("board.float")};
  files.Load();
  ASSERT_TRUE(session.frames().empty());
  dialogs = RecordingDialogs();
  dialogs.saveNames = {InFolder("refused.csv"), InFolder("kept.float")};
  ASSERT_TRUE(files.Save());
  EXPECT_EQ(dialogs.saveFilters, QStringList(2, CaptureFilesController::SaveFilters(false)));
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].kind, MessageKind::Error);
  EXPECT_TRUE(dialogs.messages[0].text.contains("holds the magnetometer alone"));
  EXPECT_FALSE(QFile::exists(InFolder("refused.csv")));
  EXPECT_TRUE(QFile::exists(InFolder("kept.float")));
}

// A name typed without an ending under the whole capture's filter becomes a frame log; under
// the magnetometer's, or with an ending of its own, it is kept as typed.
TEST(SavedFileName, TheWholeCapturesFilterGivesANameWithoutEndingItsCsv) {
  const QStringList filters = CaptureFilesController::SaveFilters(true).split(QStringLiteral(";;"));
  ASSERT_EQ(filters.size(), 2);
  const QString& whole = filters[0];
  const QString& magnetometer = filters[1];
  const struct {
    const char* typed;
    const QString& filter;
    const char* saved;
  } cases[] = {
      {"/data/run", whole, "/data/run.csv"},
      {"/data/run", magnetometer, "/data/run"},
      {"/data/run.float", whole, "/data/run.float"},
      {"/data/run.CSV", whole, "/data/run.CSV"},
      {"/data/v1.2/run.csv", magnetometer, "/data/v1.2/run.csv"},
      {"/data/v1.2/run", whole, "/data/v1.2/run.csv"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SavedFileName(QString::fromLatin1(c.typed), c.filter), QString::fromLatin1(c.saved))
        << c.typed << " under " << c.filter.toStdString();
    // The controller writes what the name says: a frame log only for a ".csv".
    EXPECT_EQ(IsFrameLogName(SavedFileName(QString::fromLatin1(c.typed), c.filter)),
              QString::fromLatin1(c.saved).endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive));
  }
}

}  // namespace
}  // namespace ahrs::ui
