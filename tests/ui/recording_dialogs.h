#pragma once
// Answers the window's dialogs from a script and records every message box shown.

#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <vector>

#include "ui/dialog_service.h"

namespace ahrs::ui::testing {

struct ShownMessage {
  MessageKind kind;
  QString caption;
  QString text;
};

class RecordingDialogs : public DialogService {
 public:
  // Names the next save/open dialogs return, in order; an empty name cancels.
  std::deque<QString> saveNames;
  std::deque<QString> openNames;
  std::deque<QuestionAnswer> answers;
  std::deque<SaveAnswer> saveAnswers;  // none left: Cancel

  // Runs while a message box is "open", e.g. an event loop as long as a person reads it.
  std::function<void(const ShownMessage&)> onMessage;

  QStringList proposedSaveNames;  // what each save dialog started with
  QStringList openDialogStarts;   // what each open dialog started with
  QStringList questions;          // caption + "|" + text of each question
  std::vector<ShownMessage> messages;

  QString AskSaveFileName(const QString& proposedName) override {
    proposedSaveNames << proposedName;
    return Next(saveNames);
  }
  QString AskOpenFileName(const QString& lastName) override {
    openDialogStarts << lastName;
    return Next(openNames);
  }
  QuestionAnswer AskQuestion(const QString& caption, const QString& text) override {
    questions << caption + "|" + text;
    if (answers.empty()) return QuestionAnswer::Cancel;
    const QuestionAnswer a = answers.front();
    answers.pop_front();
    return a;
  }
  SaveAnswer AskToSave(const QString& caption, const QString& text) override {
    questions << caption + "|" + text;
    if (saveAnswers.empty()) return SaveAnswer::Cancel;
    const SaveAnswer a = saveAnswers.front();
    saveAnswers.pop_front();
    return a;
  }
  void ShowMessage(MessageKind kind, const QString& caption, const QString& text) override {
    messages.push_back({kind, caption, text});
    if (onMessage) onMessage(messages.back());
  }

 private:
  static QString Next(std::deque<QString>& names) {
    if (names.empty()) return {};
    QString n = names.front();
    names.pop_front();
    return n;
  }
};

}  // namespace ahrs::ui::testing
