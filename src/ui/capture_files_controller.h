#pragma once
// The window's capture files: Load and Save with their dialogs and filters, the folder the
// dialogs start in, and the question asked before a capture that was never saved is dropped
// (by a Load or by closing the window). It reads and writes through the session's verbs and
// keeps track of which part of the last capture is in a file.

#include <QObject>
#include <QString>

#include "ui/sample_folder.h"

namespace ahrs {
class CalibrationObserver;
class CalibrationSession;
}  // namespace ahrs

namespace ahrs::ui {

class DialogService;
class MessageQueue;

class CaptureFilesController : public QObject {
  Q_OBJECT

 public:
  // A loaded capture's remarks go to `notes` (CaptureNote); messages of the operator's own
  // action are shown at once through `messages`.
  CaptureFilesController(CalibrationSession& session, CalibrationObserver& notes,
                         DialogService& dialogs, MessageQueue& messages, QString sampleFolder);

  // True when a file was written. A failed write shows why and opens the dialog again.
  bool Save();
  // Does nothing while a capture runs; asks first about a capture that was never saved.
  void Load();
  // Before the samples in the store are replaced or the window closes: a capture that was
  // never saved is offered for saving. False when the operator keeps the samples.
  bool MayDropSamples();
  // Whenever the window shows the session's state: a running capture is in no file yet.
  void SessionShown();

  SampleFolder& folder() { return folder_; }

  // The dialogs' filters, the proposed kind first.
  static QString SaveFilters(bool wholeCapture);
  static QString LoadFilters();

 private:
  CalibrationSession& session_;
  CalibrationObserver& notes_;
  DialogService& dialogs_;
  MessageQueue& messages_;
  SampleFolder folder_;
  // The samples in the store come from a capture and were not written since (a load or a
  // save clears it).
  bool unsavedCapture_ = false;
  bool magnetometerOnlySaved_ = false;  // a *.float written from a capture with frames
  bool framesSaved_ = false;            // the capture's frames are in a *.csv
};

}  // namespace ahrs::ui
