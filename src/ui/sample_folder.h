#pragma once
// Where the sample-file dialogs start: the folder Load or Save used last (remembered between
// runs), else the folder given at start-up, else the user's documents folder + "/ahrscope".
// Captures never go into the program's or the build's folder, which a reinstall or a clean
// build deletes.

#include <QString>

namespace ahrs::ui {

class SampleFolder {
 public:
  // `defaultFolder` empty: the user's documents folder + "/ahrscope".
  explicit SampleFolder(QString defaultFolder = {}) : default_(std::move(defaultFolder)) {}

  // The folder proposed for a save (made by the save that needs it).
  QString Folder() const;
  // Where the open dialog starts: the file loaded last, as long as no save has used another
  // folder since; else the folder, or its parent while it does not exist yet.
  QString OpenDialogStart() const;
  void FileLoaded(const QString& fileName);
  void FileSaved(const QString& fileName);

  // The last folder used, as remembered between runs.
  const QString& lastFolder() const { return lastFolder_; }
  void RestoreLastFolder(const QString& folder) { lastFolder_ = folder; }

 private:
  QString default_;
  QString lastFolder_;
  QString lastOpenName_;
};

}  // namespace ahrs::ui
