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
  // With no save name left, the save dialog is accepted as it opened (Enter).
  bool acceptProposedSaveName = false;

  // Runs while a message box is "open", e.g. an event loop as long as a person reads it.
  std::function<void(const ShownMessage&)> onMessage;

  QStringList proposedSaveNames;  // what each save dialog started with
  QStringList openDialogStarts;   // what each open dialog started with
  QStringList saveFilters;        // the filters of each save dialog, the first shown first
  QStringList openFilters;        // the same for each open dialog
  QStringList questions;          // caption + "|" + text of each question
  std::vector<ShownMessage> messages;

  QString AskSaveFileName(const QString& proposedName, const QString& filters) override {
    proposedSaveNames << proposedName;
    saveFilters << filters;
    if (saveNames.empty() && acceptProposedSaveName) return proposedName;
    return Next(saveNames);
  }
  QString AskOpenFileName(const QString& lastName, const QString& filters) override {
    openDialogStarts << lastName;
    openFilters << filters;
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
