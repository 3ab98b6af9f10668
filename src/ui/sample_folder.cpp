#include "ui/sample_folder.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>

#if defined(Q_OS_UNIX)
#include <fcntl.h>
#include <unistd.h>
#endif

#include "ui/app_settings.h"
#include "workflow/sample_file.h"

namespace ahrs::ui {
namespace {

// The shared data folders (/usr/local/share, /usr/share, or $XDG_DATA_DIRS): the first
// entry of the list is the user's own and is left out.
bool IsInSharedDataFolder(const QString& folder) {
  const QStringList locations =
      QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation);
  const QString path = QDir::cleanPath(QFileInfo(folder).absoluteFilePath()) + QLatin1Char('/');
  for (qsizetype i = 1; i < locations.size(); ++i) {
    if (path.startsWith(QDir::cleanPath(locations[i]) + QLatin1Char('/'))) return true;
  }
  return false;
}

// The deepest folder of `path` that exists: a dialog given a missing folder opens its
// parent and types the folder's name in as a file name.
QString ExistingFolder(QString path) {
  while (!path.isEmpty() && !QFileInfo(path).isDir()) {
    const QString parent = QFileInfo(path).path();
    if (parent == path) break;
    path = parent;
  }
  return path;
}

}  // namespace

bool MayWriteInto(const QString& folder) {
  if (folder.isEmpty() || !QFileInfo(folder).isDir() || IsInSharedDataFolder(folder)) {
    return false;
  }
#if defined(Q_OS_UNIX)
  // The effective ids decide what a save may do (QFileInfo asks with the real ones).
  return ::faccessat(AT_FDCWD, QFile::encodeName(folder).constData(), W_OK | X_OK, AT_EACCESS) == 0;
#else
  return QFileInfo(folder).isWritable();
#endif
}

QString ProposedSaveName(const QString& folder, bool wholeCapture) {
  if (!wholeCapture) {
    return QDir::toNativeSeparators(
        QString::fromStdString(DefaultSampleFileName(folder.toStdString()).string()));
  }
  const QDir dir(folder);
  QString name;
  for (int number = 0; number <= 1000; ++number) {
    name = dir.filePath(QStringLiteral("Capture%1.csv").arg(number, 3, 10, QLatin1Char('0')));
    if (!QFileInfo::exists(name)) break;
  }
  return QDir::toNativeSeparators(name);
}

QString SampleFolder::CaptureFolder() const {
  return default_.isEmpty() ? DefaultSampleFolder() : default_;
}

QString SampleFolder::Folder() const {
  return MayWriteInto(lastFolder_) ? lastFolder_ : CaptureFolder();
}

QString SampleFolder::OpenDialogStart() const {
  if (!lastOpenName_.isEmpty() && QFileInfo(lastOpenName_).absolutePath() == lastFolder_) {
    return lastOpenName_;
  }
  if (!lastFolder_.isEmpty() && QFileInfo(lastFolder_).isDir()) return lastFolder_;
  const QString folder = CaptureFolder();
  QDir().mkpath(folder);  // may fail: the dialog then opens in the nearest existing parent
  return ExistingFolder(folder);
}

void SampleFolder::FileLoaded(const QString& fileName) {
  lastOpenName_ = fileName;
  lastFolder_ = QFileInfo(fileName).absolutePath();
}

void SampleFolder::FileSaved(const QString& fileName) {
  lastFolder_ = QFileInfo(fileName).absolutePath();
}

}  // namespace ahrs::ui
