#include "ui/about_box.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QMessageBox>
#include <QUrl>

namespace ahrs::ui {
namespace {

constexpr const char* kGuideName = "README.md";
constexpr const char* kInstalledDocFolder = "/usr/share/doc/ahrscope";

// Shown clean: a home folder of "/" (HOME unset) would otherwise show as "//Documents".
QString Code(const QString& path) {
  return QStringLiteral("<code>%1</code>")
      .arg(QDir::toNativeSeparators(QDir::cleanPath(path)).toHtmlEscaped());
}

}  // namespace

QString AboutTitle() { return QCoreApplication::translate("ahrs::ui::AboutBox", "About ahrscope"); }

QString UserGuideTitle() { return QCoreApplication::translate("ahrs::ui::AboutBox", "User guide"); }

QString AboutText(const QString& version, const QString& captureFolder,
                  const QString& settingsFile) {
  QString text = QCoreApplication::translate(
                     "ahrs::ui::AboutBox",
                     "<h3>ahrscope %1</h3>"
                     "<p>Tests an AHRS sensor board on a serial port and calibrates its "
                     "magnetometer.</p>"
                     "<p>Licence: MIT<br>Copyright 2026 The ahrscope developers</p>"
                     "<p>Captures are saved in<br>%2</p>")
                     .arg(version.toHtmlEscaped(), Code(captureFolder));
  if (!settingsFile.isEmpty()) {
    text += QCoreApplication::translate("ahrs::ui::AboutBox", "<p>Settings are kept in<br>%1</p>")
                .arg(Code(settingsFile));
  }
  text += QCoreApplication::translate("ahrs::ui::AboutBox", "<p>Press F1 for the user guide.</p>");
  return text;
}

QMessageBox* OpenAboutBox(QWidget* parent, const QString& text) {
  auto* box = new QMessageBox(parent);
  box->setObjectName(QStringLiteral("aboutBox"));
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowTitle(AboutTitle());
  box->setTextFormat(Qt::RichText);
  box->setText(text);
  const QIcon icon = QApplication::windowIcon();
  if (!icon.isNull()) box->setIconPixmap(icon.pixmap(64, 64));
  box->setStandardButtons(QMessageBox::Ok);
  box->open();
  return box;
}

QString FindUserGuide(const QString& programFolder) {
  const QString candidates[] = {
      QDir(programFolder).filePath(QStringLiteral("../share/doc/ahrscope/") + kGuideName),
      QDir(QString::fromLatin1(kInstalledDocFolder)).filePath(QString::fromLatin1(kGuideName)),
  };
  for (const QString& candidate : candidates) {
    if (QFileInfo(candidate).isFile())
      return QDir::cleanPath(QFileInfo(candidate).absoluteFilePath());
  }
  return {};
}

QString OpenUserGuide(const QString& programFolder) {
  const QString guide = FindUserGuide(programFolder);
  if (guide.isEmpty()) {
    return QCoreApplication::translate(
               "ahrs::ui::AboutBox",
               "The user guide was not found. It is installed with the package as %1; in the "
               "source tree it is README.md.")
        .arg(QDir(QString::fromLatin1(kInstalledDocFolder))
                 .filePath(QString::fromLatin1(kGuideName)));
  }
  if (!QDesktopServices::openUrl(QUrl::fromLocalFile(guide))) {
    return QCoreApplication::translate(
               "ahrs::ui::AboutBox",
               "No program to show the user guide was found. It is the file %1.")
        .arg(QDir::toNativeSeparators(guide));
  }
  return {};
}

}  // namespace ahrs::ui
