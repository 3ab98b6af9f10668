#pragma once
// The calibration engine and the board link write their texts in English (the command-line
// program prints them as they are). The window shows the known ones in its own language:
// each phrase, its numbers, poses and faces taken as %1, %2, …, is looked up as a whole; a
// text not known stays as it is.

#include <QString>
#include <string>

namespace ahrs::ui {

// `english` in the window's language, or as it is.
QString TranslatePhrase(const QString& english);
// Each line ("\r\n" between lines) translated as a phrase of its own.
std::string TranslateLines(const std::string& text);
// A sentence (first letter capitalised, a full stop at the end) translated: the phrase is
// looked up without them, and the translation is made a sentence again.
QString TranslateSentence(const QString& sentence);

}  // namespace ahrs::ui
