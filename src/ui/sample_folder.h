#pragma once
// Where the sample-file dialogs start. Saves go to the folder Load or Save used last
// (remembered between runs) while the user may write there, else to the capture folder: the
// folder given at start-up, else the user's documents folder + "/ahrscope". Captures never
// go into the program's or the build's folder, which a reinstall or a clean build deletes,
// nor into the installed examples' folder.

#include <QString>

namespace ahrs::ui {

class SampleFolder {
 public:
  // `defaultFolder` empty: the user's documents folder + "/ahrscope".
  explicit SampleFolder(QString defaultFolder = {}) : default_(std::move(defaultFolder)) {}

  // The folder proposed for a save (made by the save that needs it).
  QString Folder() const;
  // Where captures go unless the user chose another folder.
  QString CaptureFolder() const;
  // Where the open dialog starts: the file loaded last, as long as no save has used another
  // folder since; else the last folder; else the capture folder, made here so that the
  // dialog opens inside it.
  QString OpenDialogStart() const;
  void FileLoaded(const QString& fileName);
  // Only after the file was written: a folder a save failed in is not proposed again.
  void FileSaved(const QString& fileName);

  // The last folder used, as remembered between runs.
  const QString& lastFolder() const { return lastFolder_; }
  void RestoreLastFolder(const QString& folder) { lastFolder_ = folder; }

 private:
  QString default_;
  QString lastFolder_;
  QString lastOpenName_;
};

// The name a save proposes in `folder`: the first free "Capture000.csv", ... for a capture
// with frames (every sensor), else the first free "MagRow000.float", ...
QString ProposedSaveName(const QString& folder, bool wholeCapture);

// Whether new files may be put into `folder`: it exists, this process may write there (as
// its effective user), and it is none of the system's shared data folders (installed
// examples are read, never written over, even by root).
bool MayWriteInto(const QString& folder);

}  // namespace ahrs::ui
