#pragma once
// Every modal question the window asks goes through this interface, so that tests can
// answer file dialogs and message boxes without a person at the screen.

#include <QString>

class QWidget;

namespace ahrs::ui {

enum class MessageKind {
  Error,        // error icon, OK
  Warning,      // warning icon, OK
  Information,  // information icon, OK
  FitRefused,   // no icon, OK and Cancel (both just close it)
};

enum class QuestionAnswer { Yes, No, Cancel };

// Whether samples that were never written go to a file first, are dropped, or stay.
enum class SaveAnswer { Save, Discard, Cancel };

class DialogService {
 public:
  virtual ~DialogService() = default;
  // The save dialog, starting with proposedName and the first of `filters` (";;" between
  // them); empty when cancelled. It never asks about overwriting by itself: the caller asks
  // its own question.
  virtual QString AskSaveFileName(const QString& proposedName, const QString& filters) = 0;
  // The open dialog, starting with lastName and the first of `filters`; empty when cancelled.
  virtual QString AskOpenFileName(const QString& lastName, const QString& filters) = 0;
  // Yes/No/Cancel with a question icon. Closing the box counts as Cancel.
  virtual QuestionAnswer AskQuestion(const QString& caption, const QString& text) = 0;
  // Save/Discard/Cancel with a question icon, Save the default. Closing the box counts as
  // Cancel.
  virtual SaveAnswer AskToSave(const QString& caption, const QString& text) = 0;
  virtual void ShowMessage(MessageKind kind, const QString& caption, const QString& text) = 0;
};

// A whole capture, every frame of all three sensors, by its name's ending (.csv, any case).
bool IsFrameLogName(const QString& name);
// `name` with its file ending replaced by (or, without one, given) `suffix` (".csv").
QString WithSuffix(const QString& name, const QString& suffix);
// The name a save dialog gives for `typed` under the chosen filter. A name typed without an
// ending is used as typed, as magnetometer sample files always were, except under the whole
// capture's filter: a frame log is known by its ".csv", and without it the frames would be
// written as magnetometer samples alone.
QString SavedFileName(const QString& typed, const QString& chosenFilter);

// The real dialogs and message boxes, modal over parent.
class QtDialogService : public DialogService {
 public:
  explicit QtDialogService(QWidget* parent) : parent_(parent) {}
  QString AskSaveFileName(const QString& proposedName, const QString& filters) override;
  QString AskOpenFileName(const QString& lastName, const QString& filters) override;
  QuestionAnswer AskQuestion(const QString& caption, const QString& text) override;
  SaveAnswer AskToSave(const QString& caption, const QString& text) override;
  void ShowMessage(MessageKind kind, const QString& caption, const QString& text) override;

 private:
  QWidget* parent_;
};

// Texts carry the board's "\r\n" line breaks; a message box wants plain "\n".
QString ForDisplay(const QString& text);

}  // namespace ahrs::ui
