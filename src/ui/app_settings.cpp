#include "ui/app_settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QtGlobal>
#include <algorithm>
#include <iterator>

#if defined(Q_OS_UNIX)
#include <pwd.h>
#include <unistd.h>
#endif

namespace ahrs::ui {
namespace {

// Organisation and application: the file is <config folder>/ahrscope/ahrscope.conf.
constexpr const char* kOrganisation = "ahrscope";
constexpr const char* kApplication = "ahrscope";

// The mode is stored by its name, so that the file reads well.
constexpr const char* kModeNames[] = {"Test", "Calibration"};

const QString kGeometryKey = QStringLiteral("window/geometry");
const QString kModeKey = QStringLiteral("window/mode");
const QString kFilterKey = QStringLiteral("view/filter");
const QString kInputKey = QStringLiteral("view/input");
const QString kStandardKey = QStringLiteral("view/standard");
const QString kExtendedKey = QStringLiteral("view/extended");
const QString kRefinedKey = QStringLiteral("view/refined");
const QString kFolderKey = QStringLiteral("files/folder");
const QString kPortKey = QStringLiteral("connection/lastPort");

}  // namespace

AppSettings::AppSettings()
    : settings_(std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                            QString::fromLatin1(kOrganisation),
                                            QString::fromLatin1(kApplication))) {}

AppSettings::AppSettings(const QString& fileName)
    : settings_(std::make_unique<QSettings>(fileName, QSettings::IniFormat)) {}

AppSettings::~AppSettings() = default;

QString AppSettings::fileName() const { return settings_->fileName(); }

RememberedSettings AppSettings::Load() const {
  RememberedSettings s;
  const QSettings& in = *settings_;
  s.windowGeometry = in.value(kGeometryKey).toByteArray();

  const QString mode = in.value(kModeKey).toString();
  for (int item = 0; item < static_cast<int>(std::size(kModeNames)); ++item) {
    if (mode == QLatin1String(kModeNames[item])) s.mode = item;
  }

  const CalibrationOptions defaults;
  CalibrationOptions& o = s.options;
  o.filter = in.value(kFilterKey, defaults.filter).toBool();
  o.showInput = in.value(kInputKey, defaults.showInput).toBool();
  o.showStandard = in.value(kStandardKey, defaults.showStandard).toBool();
  o.showExtended = in.value(kExtendedKey, defaults.showExtended).toBool();
  o.showRefined = in.value(kRefinedKey, defaults.showRefined).toBool();
  if (int{o.showStandard} + int{o.showExtended} + int{o.showRefined} > 1) {
    o.showStandard = defaults.showStandard;
    o.showExtended = defaults.showExtended;
    o.showRefined = defaults.showRefined;
  }

  s.sampleFolder = in.value(kFolderKey).toString();
  if (!s.sampleFolder.isEmpty() && !QFileInfo(s.sampleFolder).isDir()) s.sampleFolder.clear();
  s.lastPort = in.value(kPortKey).toString();
  return s;
}

void AppSettings::Save(const RememberedSettings& s) {
  QSettings& out = *settings_;
  out.setValue(kGeometryKey, s.windowGeometry);
  const bool knownMode = s.mode >= 0 && s.mode < static_cast<int>(std::size(kModeNames));
  out.setValue(kModeKey, QLatin1String(kModeNames[knownMode ? s.mode : 0]));
  out.setValue(kFilterKey, s.options.filter);
  out.setValue(kInputKey, s.options.showInput);
  out.setValue(kStandardKey, s.options.showStandard);
  out.setValue(kExtendedKey, s.options.showExtended);
  out.setValue(kRefinedKey, s.options.showRefined);
  out.setValue(kFolderKey, s.sampleFolder);
  out.setValue(kPortKey, s.lastPort);
  out.sync();
}

QRect FitOnScreen(const QRect& window, const QRect& available) {
  if (available.isEmpty()) return window;
  const int width = std::clamp(window.width(), 1, available.width());
  const int height = std::clamp(window.height(), 1, available.height());
  const int x =
      std::clamp(window.x(), available.left(), available.left() + available.width() - width);
  const int y =
      std::clamp(window.y(), available.top(), available.top() + available.height() - height);
  return {x, y, width, height};
}

QString DefaultSampleFolder(const QString& documents, const QString& home) {
  const QString base = documents.isEmpty() ? home : documents;
  return QDir::cleanPath(QDir(base).filePath(QStringLiteral("ahrscope")));
}

QString DefaultSampleFolder() {
#if defined(Q_OS_UNIX)
  if (qEnvironmentVariableIsEmpty("HOME")) {
    const passwd* account = ::getpwuid(::geteuid());
    if (account && account->pw_dir && account->pw_dir[0] != '\0') {
      const QString home = QFile::decodeName(account->pw_dir);
      return DefaultSampleFolder(QDir(home).filePath(QStringLiteral("Documents")), home);
    }
  }
#endif
  return DefaultSampleFolder(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation),
                             QDir::homePath());
}

}  // namespace ahrs::ui
