#pragma once
// Help: the About box and the user guide.

#include <QString>

class QMessageBox;
class QWidget;

namespace ahrs::ui {

// The help menu's entries, also the titles of what they open.
QString AboutTitle();
QString UserGuideTitle();

// The About box's text (rich text): name and version, what the program does, its licence,
// the folder that Save proposes for captures and the settings file.
QString AboutText(const QString& version, const QString& captureFolder,
                  const QString& settingsFile);

// Opens the About box over parent, modal to it, and returns without waiting for it to close
// (no event loop runs inside the caller). The box deletes itself when closed.
QMessageBox* OpenAboutBox(QWidget* parent, const QString& text);

// The user guide (README.md) in the installation's documents folder,
// <prefix>/share/doc/ahrscope beside the program's <prefix>/bin, which a build tree also
// has; then the system's. Empty when there is none.
QString FindUserGuide(const QString& programFolder);

// Opens the user guide with the desktop's viewer. Answers what to tell the operator when
// there is no guide or nothing opened it; empty when it opened.
QString OpenUserGuide(const QString& programFolder);

}  // namespace ahrs::ui
