#include "ui/engine_phrases.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QStringList>
#include <vector>

#include "ui/face_indicator.h"
#include "workflow/face_names.h"

namespace ahrs::ui {
namespace {

constexpr const char* kContext = "ahrs::ui::EnginePhrases";

// The phrases, as the engine writes them, with %1, %2, … for its numbers.
constexpr const char* kPhrases[] = {
    // The result text and a capture's progress.
    QT_TRANSLATE_NOOP("ahrs::ui::EnginePhrases", "%1 %2%, %3 % covered"),
    QT_TRANSLATE_NOOP("ahrs::ui::EnginePhrases", "%1 % covered"),
    QT_TRANSLATE_NOOP("ahrs::ui::EnginePhrases", "Capture stopped"),
    QT_TRANSLATE_NOOP("ahrs::ui::EnginePhrases", "Fit refused"),
    // The capture's verdict and its advice.
    QT_TRANSLATE_NOOP("ahrs::ui::EnginePhrases", "Capture: good, coverage %1 %"),
    QT_TRANSLATE_NOOP("ahrs::ui::EnginePhrases", "Capture: fair, coverage %1 %"),
    QT_TRANSLATE_NOOP("ahrs::ui::EnginePhrases", "Capture: poor, coverage %1 %"),
    QT_TRANSLATE_NOOP("ahrs::ui::EnginePhrases",
                      "only %1 % of the directions were covered: turn the board through all "
                      "directions, upside down included, and capture again"),
    QT_TRANSLATE_NOOP("ahrs::ui::EnginePhrases",
                      "%1 sample lies far from the rest: try Filter all"),
    QT_TRANSLATE_NOOP("ahrs::ui::EnginePhrases",
                      "%1 samples lie far from the rest: try Filter all"),
    QT_TRANSLATE_NOOP("ahrs::ui::EnginePhrases",
                      "the samples form a belt: tilt the board nose up and down and turn it over"),
    QT_TRANSLATE_NOOP("ahrs::ui::EnginePhrases",
                      "the samples lie near one plane: tilt the board as well as turning it"),
    QT_TRANSLATE_NOOP("ahrs::ui::EnginePhrases",
                      "no samples with the board upside down: turn it over and capture again"),
    QT_TRANSLATE_NOOP("ahrs::ui::EnginePhrases",
                      "no samples with the board's nose along the field: point it up, down and "
                      "around as well and capture again"),
    QT_TRANSLATE_NOOP("ahrs::ui::EnginePhrases",
                      "no samples with the board on its side: roll it onto its left and right "
                      "side and capture again"),
    QT_TRANSLATE_NOOP("ahrs::ui::EnginePhrases",
                      "the field strength varies by %1 % after calibration: try Filter all, or "
                      "keep the board away from steel, magnets and motors, turn it slowly and "
                      "capture again"),
    QT_TRANSLATE_NOOP("ahrs::ui::EnginePhrases",
                      "the magnetometer never changes: it is not connected or not working"),
    // The accelerometer's and the gyroscope's advice; %1 names faces, %2 a pose.
    // Before the pose's phrase, which would take "set it down each way" for a pose.
    QT_TRANSLATE_NOOP("ahrs::ui::EnginePhrases",
                      "the board was never held %1: set it down each way and hold it still for "
                      "2 s"),
    QT_TRANSLATE_NOOP("ahrs::ui::EnginePhrases",
                      "the board was never held %1: %2 and hold it still for 2 s"),
    QT_TRANSLATE_NOOP("ahrs::ui::EnginePhrases",
                      "the board trembled when held %1: rest it on the table"),
    QT_TRANSLATE_NOOP("ahrs::ui::EnginePhrases",
                      "the board trembled when held %1: rest it on the table; it was never held "
                      "%2"),
    QT_TRANSLATE_NOOP("ahrs::ui::EnginePhrases", "stand the board on its front edge"),
    QT_TRANSLATE_NOOP("ahrs::ui::EnginePhrases", "stand the board on its back edge"),
    QT_TRANSLATE_NOOP("ahrs::ui::EnginePhrases", "stand the board on its right edge"),
    QT_TRANSLATE_NOOP("ahrs::ui::EnginePhrases", "stand the board on its left edge"),
    QT_TRANSLATE_NOOP("ahrs::ui::EnginePhrases", "lay the board flat, right side up"),
    QT_TRANSLATE_NOOP("ahrs::ui::EnginePhrases", "lay the board upside down"),
    QT_TRANSLATE_NOOP("ahrs::ui::EnginePhrases",
                      "no still moments: set the board down and hold it for 2 s"),
    QT_TRANSLATE_NOOP("ahrs::ui::EnginePhrases", "the board trembled: rest it on the table"),
    QT_TRANSLATE_NOOP("ahrs::ui::EnginePhrases",
                      "the board trembled: rest it on the table for 10 s in all"),
    QT_TRANSLATE_NOOP("ahrs::ui::EnginePhrases", "hold the board still for 10 s in all"),
    QT_TRANSLATE_NOOP("ahrs::ui::EnginePhrases", "hold the board still for 2 s on each face"),
    QT_TRANSLATE_NOOP("ahrs::ui::EnginePhrases",
                      "the poses disagree by %1 % of g: rest the board on the table for each "
                      "pose"),
    QT_TRANSLATE_NOOP("ahrs::ui::EnginePhrases",
                      "the poses disagree by %1 % of g, %2 times what the sensor's noise "
                      "explains: rest the board on the table for each pose"),
    QT_TRANSLATE_NOOP("ahrs::ui::EnginePhrases",
                      "the board trembled by %1 mg during the holds: rest it on the table for "
                      "each pose"),
    QT_TRANSLATE_NOOP("ahrs::ui::EnginePhrases",
                      "only %1 still moments: hold a few more poses (twelve are better)"),
    QT_TRANSLATE_NOOP("ahrs::ui::EnginePhrases",
                      "the offset drifts by %1 deg/s a minute: let the board warm up for five "
                      "minutes"),
    QT_TRANSLATE_NOOP("ahrs::ui::EnginePhrases",
                      "the holds disagree by %1 deg/s with no trend in time or attitude: the "
                      "board moved; rest it on the table for each pose"),
    QT_TRANSLATE_NOOP("ahrs::ui::EnginePhrases",
                      "the offset depends on the attitude by %1 deg/s per g (g-sensitivity, "
                      "which the firmware cannot correct): the offset is the mean over the "
                      "poses, and lying flat the yaw drifts by %2 deg/s where the compass does "
                      "not hold it"),
    // Remarks in the status log.
    QT_TRANSLATE_NOOP("ahrs::ui::EnginePhrases", "%1 reading was not a finite number and dropped"),
    QT_TRANSLATE_NOOP("ahrs::ui::EnginePhrases",
                      "%1 readings were not a finite number and dropped"),
    QT_TRANSLATE_NOOP("ahrs::ui::EnginePhrases",
                      "the accelerometer never changes: it is not connected or not working"),
    QT_TRANSLATE_NOOP("ahrs::ui::EnginePhrases",
                      "the gyroscope never changes: it is not connected or not working"),
};

struct Pattern {
  QRegularExpression match;
  const char* phrase;
};

const std::vector<Pattern>& Patterns() {
  static const std::vector<Pattern> patterns = [] {
    std::vector<Pattern> made;
    const QRegularExpression placeholder(QStringLiteral("%[1-9]"));
    for (const char* phrase : kPhrases) {
      // The phrase's words as they stand, each %N a number as the engine writes it.
      const QStringList words = QString::fromUtf8(phrase).split(placeholder);
      QStringList escaped;
      for (const QString& part : words) escaped << QRegularExpression::escape(part);
      // A number, a pose or a list of faces; the shortest that lets the rest match.
      const QString number = QStringLiteral("(.+?)");
      made.push_back(
          {QRegularExpression(QStringLiteral("^") + escaped.join(number) + QStringLiteral("$")),
           phrase});
    }
    return made;
  }();
  return patterns;
}

// A face as the engine names it, in the lamps' words.
QString FaceWords(const QString& english) {
  for (int face = 0; face < kFaces; ++face) {
    for (FaceWording wording :
         {FaceWording::kWithAxis, FaceWording::kPlain, FaceWording::kLabel, FaceWording::kAxis}) {
      if (QString::fromStdString(FaceName(face, wording)) == english)
        return FaceText(face, wording);
    }
  }
  return english;
}

// A piece of a phrase: a number as it stands, a phrase of its own (a pose), or faces
// ("upside down (Z up)", joined by ", ", "; " and " and ") in the lamps' words.
QString TranslatePiece(const QString& piece) {
  static const QRegularExpression number(QStringLiteral("^[-+]?[0-9]+(?:[.,][0-9]+)?$"));
  if (number.match(piece).hasMatch()) return piece;
  if (const QString phrase = TranslatePhrase(piece); phrase != piece) return phrase;
  static const QRegularExpression separator(QStringLiteral("(, |; | and )"));
  QStringList faces = piece.split(separator);
  for (QString& face : faces) {
    face = FaceWords(face);
  }
  if (faces.size() == 1) return faces.front();
  const QString last = faces.takeLast();
  return faces.join(QStringLiteral(", ")) +
         QCoreApplication::translate("ahrs::ui::EnginePhrases", " and ",
                                     "between the last two faces of a list") +
         last;
}

}  // namespace

QString TranslatePhrase(const QString& english) {
  for (const Pattern& p : Patterns()) {
    const QRegularExpressionMatch m = p.match.match(english);
    if (!m.hasMatch()) continue;
    QString text = QCoreApplication::translate(kContext, p.phrase);
    // The numbers in their order: %1 is the first (no phrase reorders them in English).
    for (int i = 1; i <= m.lastCapturedIndex(); ++i) text = text.arg(TranslatePiece(m.captured(i)));
    return text;
  }
  return english;
}

std::string TranslateLines(const std::string& text) {
  QStringList lines = QString::fromStdString(text).split(QStringLiteral("\r\n"));
  for (QString& line : lines) {
    if (!line.isEmpty()) line = TranslatePhrase(line);
  }
  return lines.join(QStringLiteral("\r\n")).toStdString();
}

QString TranslateSentence(const QString& sentence) {
  if (sentence.isEmpty()) return sentence;
  QString phrase = sentence;
  if (phrase.endsWith(QLatin1Char('.'))) phrase.chop(1);
  for (const QString& candidate : {phrase, phrase.left(1).toLower() + phrase.mid(1)}) {
    QString translated = TranslatePhrase(candidate);
    if (translated == candidate) continue;
    translated[0] = translated[0].toUpper();
    if (!translated.endsWith(QLatin1Char('.'))) translated += QLatin1Char('.');
    return translated;
  }
  return sentence;
}

}  // namespace ahrs::ui
