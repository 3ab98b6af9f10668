#pragma once
// Answers the window's dialogs from a script and records every message box shown.

#include <QString>
#include <QStringList>
#include <deque>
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

  QStringList proposedSaveNames;  // what each save dialog started with
  QStringList questions;          // caption + "|" + text of each question
  std::vector<ShownMessage> messages;

  QString AskSaveFileName(const QString& proposedName) override {
    proposedSaveNames << proposedName;
    return Next(saveNames);
  }
  QString AskOpenFileName(const QString&) override { return Next(openNames); }
  QuestionAnswer AskQuestion(const QString& caption, const QString& text) override {
    questions << caption + "|" + text;
    if (answers.empty()) return QuestionAnswer::Cancel;
    const QuestionAnswer a = answers.front();
    answers.pop_front();
    return a;
  }
  void ShowMessage(MessageKind kind, const QString& caption, const QString& text) override {
    messages.push_back({kind, caption, text});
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
