#include "ui/sample_folder.h"

#include <QDir>
#include <QFileInfo>

#include "ui/app_settings.h"

namespace ahrs::ui {

QString SampleFolder::Folder() const {
  if (!lastFolder_.isEmpty()) return lastFolder_;
  if (!default_.isEmpty()) return default_;
  return DefaultSampleFolder();
}

QString SampleFolder::OpenDialogStart() const {
  if (!lastOpenName_.isEmpty() && QFileInfo(lastOpenName_).absolutePath() == lastFolder_) {
    return lastOpenName_;
  }
  const QString folder = Folder();
  // The default folder is made by the first save; until then the documents folder.
  return QFileInfo(folder).isDir() ? folder : QFileInfo(folder).path();
}

void SampleFolder::FileLoaded(const QString& fileName) {
  lastOpenName_ = fileName;
  lastFolder_ = QFileInfo(fileName).absolutePath();
}

void SampleFolder::FileSaved(const QString& fileName) {
  lastFolder_ = QFileInfo(fileName).absolutePath();
}

}  // namespace ahrs::ui
