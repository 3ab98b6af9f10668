#pragma once
// Fonts and colours shared by the main and the report window.

#include <QColor>
#include <QFont>

namespace ahrs::ui {

// The dark violet of both windows and of the 3D view's background.
inline const QColor kWindowColour{32, 0, 48};
// The report memo's cream paper.
inline const QColor kMemoColour{255, 251, 240};

// The layout names the fonts of the board's original desktop (Microsoft Sans Serif, MS Sans
// Serif, Arial, Lucida Console). Map them to their metric twins so that sizes and line
// breaks come out as designed, whatever fontconfig would pick by itself.
void InstallFontSubstitutions();
// Hints in a large bold face, effective for the next hint shown.
void InstallHintFont();

QFont WindowFont();   // controls of both windows: 21 px bold
QFont MemoFont();     // report text: 24 px monospaced
QFont StatusFont();   // status overlay: Arial 20 px bold
QFont ReadoutFont();  // readout overlay: Lucida Console 27 px bold

}  // namespace ahrs::ui
