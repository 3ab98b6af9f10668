#include "ui/style.h"

#include <QStringList>
#include <QToolTip>

namespace ahrs::ui {
namespace {

QFont PixelFont(const QString& family, int pixels, bool bold) {
  QFont font(family);
  font.setPixelSize(pixels);
  font.setBold(bold);
  return font;
}

}  // namespace

void InstallFontSubstitutions() {
  const QStringList sans{QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")};
  const QStringList mono{QStringLiteral("Liberation Mono"), QStringLiteral("DejaVu Sans Mono")};
  QFont::insertSubstitutions(QStringLiteral("Microsoft Sans Serif"), sans);
  QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"), sans);
  QFont::insertSubstitutions(QStringLiteral("Arial"), sans);
  QFont::insertSubstitutions(QStringLiteral("Lucida Console"), mono);
}

void InstallHintFont() {
  QFont font(QStringLiteral("Arial"), 16);
  font.setBold(true);
  QToolTip::setFont(font);
}

QFont WindowFont() { return PixelFont(QStringLiteral("Microsoft Sans Serif"), 21, true); }
QFont MemoFont() { return PixelFont(QStringLiteral("Lucida Console"), 24, false); }
QFont StatusFont() { return PixelFont(QStringLiteral("Arial"), 20, true); }
QFont ReadoutFont() { return PixelFont(QStringLiteral("Lucida Console"), 27, true); }

}  // namespace ahrs::ui
