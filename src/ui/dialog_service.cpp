#include "ui/dialog_service.h"

#include <QFileDialog>
#include <QFileInfo>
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

QString WithSuffix(const QString& name, const QString& suffix) {
  const QFileInfo file(name);
  const QString ending = file.suffix();
  const QString stem = ending.isEmpty() ? name : name.left(name.size() - ending.size() - 1);
  return stem + suffix;
}

QString SavedFileName(const QString& typed, const QString& chosenFilter) {
  if (!QFileInfo(typed).suffix().isEmpty()) return typed;
  return chosenFilter.contains(QLatin1String("(*.csv")) ? typed + QStringLiteral(".csv") : typed;
}

QString QtDialogService::AskSaveFileName(const QString& proposedName, const QString& filters) {
  QFileDialog dialog(parent_, QString(), QFileInfo(proposedName).absolutePath(), filters);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setOption(QFileDialog::DontConfirmOverwrite);
  dialog.selectFile(QFileInfo(proposedName).fileName());
  // Another filter chosen: the name typed so far takes that filter's ending, so the other
  // file kind is one choice away. A name typed without an ending: see SavedFileName.
  QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog](const QString& f) {
    const qsizetype star = f.indexOf(QLatin1String("(*"));
    const QStringList typed = dialog.selectedFiles();
    if (star < 0 || typed.isEmpty()) return;
    const QString suffix = f.mid(star + 2).section(QLatin1Char(')'), 0, 0).section(' ', 0, 0);
    dialog.selectFile(QFileInfo(WithSuffix(typed.front(), suffix)).fileName());
  });
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return SavedFileName(dialog.selectedFiles().front(), dialog.selectedNameFilter());
}

QString QtDialogService::AskOpenFileName(const QString& lastName, const QString& filters) {
  return QFileDialog::getOpenFileName(parent_, QString(), lastName, filters);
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
