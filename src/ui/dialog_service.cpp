#include "ui/dialog_service.h"

#include <QFileDialog>
#include <QMessageBox>

namespace ahrs::ui {

QString ForDisplay(const QString& text) {
  QString plain = text;
  plain.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return plain;
}

bool IsFrameLogName(const QString& name) {
  return name.endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive);
}

QString QtDialogService::AskSaveFileName(const QString& proposedName) {
  // No default suffix: a name typed without ".float" is used as typed.
  return QFileDialog::getSaveFileName(parent_, QString(), proposedName,
                                      QString::fromLatin1(kSampleFileFilter), nullptr,
                                      QFileDialog::DontConfirmOverwrite);
}

QString QtDialogService::AskOpenFileName(const QString& lastName) {
  return QFileDialog::getOpenFileName(parent_, QString(), lastName,
                                      QString::fromLatin1(kSampleFileFilter));
}

QuestionAnswer QtDialogService::AskQuestion(const QString& caption, const QString& text) {
  const auto answer = QMessageBox::question(
      parent_, caption, ForDisplay(text), QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
      QMessageBox::Yes);
  if (answer == QMessageBox::Yes) return QuestionAnswer::Yes;
  if (answer == QMessageBox::No) return QuestionAnswer::No;
  return QuestionAnswer::Cancel;
}

SaveAnswer QtDialogService::AskToSave(const QString& caption, const QString& text) {
  const auto answer = QMessageBox::question(
      parent_, caption, ForDisplay(text),
      QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Save);
  if (answer == QMessageBox::Save) return SaveAnswer::Save;
  if (answer == QMessageBox::Discard) return SaveAnswer::Discard;
  return SaveAnswer::Cancel;
}

void QtDialogService::ShowMessage(MessageKind kind, const QString& caption, const QString& text) {
  QMessageBox box(parent_);
  box.setWindowTitle(caption);
  box.setText(ForDisplay(text));
  switch (kind) {
    case MessageKind::Error:
      box.setIcon(QMessageBox::Critical);
      box.setStandardButtons(QMessageBox::Ok);
      break;
    case MessageKind::Warning:
      box.setIcon(QMessageBox::Warning);
      box.setStandardButtons(QMessageBox::Ok);
      break;
    case MessageKind::Information:
      box.setIcon(QMessageBox::Information);
      box.setStandardButtons(QMessageBox::Ok);
      break;
    case MessageKind::FitRefused:
      box.setIcon(QMessageBox::NoIcon);
      box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
      break;
  }
  box.exec();
}

}  // namespace ahrs::ui
