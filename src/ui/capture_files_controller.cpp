#include "ui/capture_files_controller.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <string>
#include <vector>

#include "ui/dialog_service.h"
#include "ui/message_queue.h"
#include "workflow/calibration_session.h"
#include "workflow/sample_file.h"

namespace ahrs::ui {
namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

// A saved file's path as the status log shows it: the home folder as "~", and a long path
// cut in its middle, so that the file's name and the start of its folder fit a line or two
// of the log beside the verdict rows.
QString ShortPath(const QString& name) {
  constexpr qsizetype kLongest = 48;
  QString path = QFileInfo(name).absoluteFilePath();
  const QString home = QDir::homePath();
  if (home != QStringLiteral("/") && path.startsWith(home + QLatin1Char('/'))) {
    path = QStringLiteral("~") + path.mid(home.size());
  }
  path = QDir::toNativeSeparators(path);
  if (path.size() <= kLongest) return path;
  const qsizetype tail = std::min<qsizetype>(
      kLongest - 1, std::max<qsizetype>(QFileInfo(name).fileName().size(), kLongest * 2 / 3));
  return path.left(kLongest - tail - 1) + QChar(0x2026) + path.right(tail);
}

}  // namespace

CaptureFilesController::CaptureFilesController(CalibrationSession& session,
                                               CalibrationObserver& notes, DialogService& dialogs,
                                               MessageQueue& messages, QString sampleFolder)
    : session_(session),
      notes_(notes),
      dialogs_(dialogs),
      messages_(messages),
      folder_(std::move(sampleFolder)) {}

QString CaptureFilesController::SaveFilters(bool wholeCapture) {
  const QString csv = tr("Whole capture, all sensors (*.csv)");
  const QString floats = tr("Magnetometer samples only (*.float)");
  return wholeCapture ? csv + QStringLiteral(";;") + floats : floats;
}

QString CaptureFilesController::LoadFilters() {
  return tr("Capture files (*.csv *.float)") + QStringLiteral(";;") +
         tr("Whole captures, all sensors (*.csv)") + QStringLiteral(";;") +
         tr("Magnetometer samples (*.float)");
}

void CaptureFilesController::SessionShown() {
  if (!session_.capturing()) return;
  unsavedCapture_ = true;
  magnetometerOnlySaved_ = false;
  framesSaved_ = false;
}

bool CaptureFilesController::Save() {
  const QString folderName = folder_.Folder();
  QDir().mkpath(folderName);  // a failure shows when the file is written
  // A capture with frames is saved whole by default: a *.float keeps the magnetometer alone.
  const bool wholeCapture = !session_.frames().empty();
  QString name = ProposedSaveName(folderName, wholeCapture);
  for (;;) {
    for (;;) {
      const QString chosen = dialogs_.AskSaveFileName(name, SaveFilters(wholeCapture));
      if (chosen.isEmpty()) return false;
      name = chosen;
      if (!QFileInfo::exists(name)) break;
      const QuestionAnswer answer =
          dialogs_.AskQuestion(QStringLiteral("Question"),
                               name + QStringLiteral("already exists!") + QStringLiteral("\r\n") +
                                   QStringLiteral("Overrwrite It?"));
      if (answer == QuestionAnswer::Yes) break;
      if (answer == QuestionAnswer::Cancel) return false;
      // No: the dialog opens again with the chosen name.
    }
    QString caption, error;
    if (IsFrameLogName(name)) {
      // Every frame of the capture, all three sensors: the whole board can be calibrated
      // from it again.
      if (!wholeCapture) {
        messages_.ShowNow(MessageKind::Error, tr("Save"),
                          tr("These samples came from a *.float file, which holds the "
                             "magnetometer alone: save them as *.float."));
        continue;
      }
      const FrameFileResult saved = session_.SaveFrames(name.toStdString());
      if (!saved.ok) caption = tr("Save"), error = Q(saved.error);
    } else {
      const SampleFileResult result = session_.SaveSamples(name.toStdString());
      if (!result.succeeded()) caption = Q(result.caption), error = Q(result.message);
    }
    if (error.isEmpty()) {
      folder_.FileSaved(name);
      // The frames stay unsaved when only the magnetometer's samples were written and no
      // *.csv of this capture was saved before.
      const bool onlyMagnetometer = wholeCapture && !IsFrameLogName(name);
      framesSaved_ = framesSaved_ || (wholeCapture && !onlyMagnetometer);
      magnetometerOnlySaved_ = onlyMagnetometer && !framesSaved_;
      unsavedCapture_ = magnetometerOnlySaved_;
      // Where it went, in the status log: the dialog that chose it is gone.
      notes_.CaptureNote(tr("Saved to %1").arg(ShortPath(name)).toStdString());
      if (onlyMagnetometer) {
        messages_.ShowNow(MessageKind::Information, tr("Save"),
                          tr("%1 keeps the magnetometer's samples only: the accelerometer and "
                             "gyroscope frames of this capture are not in it. Save as *.csv to "
                             "keep the whole capture.")
                              .arg(QFileInfo(name).fileName()));
      }
      return true;
    }
    // The samples are still only in memory: the dialog comes back with the name that failed,
    // so that another folder can be chosen.
    messages_.ShowNow(MessageKind::Error, caption, error);
  }
}

bool CaptureFilesController::MayDropSamples() {
  if (!unsavedCapture_ || session_.sampleCount() == 0) return true;
  const QString question =
      magnetometerOnlySaved_
          ? tr("Only the magnetometer's samples of this capture were saved. Save the whole "
               "capture, with the accelerometer and gyroscope frames?")
          : tr("Save the %1 samples of this capture?").arg(session_.sampleCount());
  const SaveAnswer answer = dialogs_.AskToSave(QStringLiteral("Question"), question);
  if (answer == SaveAnswer::Discard) return true;
  if (answer == SaveAnswer::Cancel) return false;
  // A running capture ends first, so that the file holds what the window then shows.
  if (session_.capturing()) session_.FinishCapture();
  return Save();
}

void CaptureFilesController::Load() {
  // The file's samples would be mixed into the running capture (the button is disabled
  // then; this also holds for any other way in).
  if (session_.capturing()) return;
  if (!MayDropSamples()) return;
  const QString name = dialogs_.AskOpenFileName(folder_.OpenDialogStart(), LoadFilters());
  if (name.isEmpty()) return;
  folder_.FileLoaded(name);
  magnetometerOnlySaved_ = false;
  framesSaved_ = IsFrameLogName(name);
  if (IsFrameLogName(name)) {
    std::vector<std::string> notes;
    const FrameFileResult loaded = session_.LoadFrames(name.toStdString(), &notes);
    if (!loaded.ok) {
      messages_.ShowNow(MessageKind::Error, tr("Load"),
                        name + QStringLiteral(": ") + Q(loaded.error));
      return;
    }
    unsavedCapture_ = false;
    for (const std::string& note : notes) notes_.CaptureNote(note);
    return;
  }
  const SampleFileResult result = session_.LoadSamples(name.toStdString());
  if (result.succeeded()) unsavedCapture_ = false;
  if (result.message.empty()) return;
  // Shown now, so it comes before the fit's own warning about the loaded samples.
  const MessageKind kind = result.succeeded() ? MessageKind::Warning : MessageKind::Error;
  messages_.ShowNow(kind, Q(result.caption), Q(result.message));
}

}  // namespace ahrs::ui
