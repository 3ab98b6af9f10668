#include "ui/translation.h"

#include <QCoreApplication>
#include <QTranslator>

namespace ahrs::ui {

bool InstallTranslation(const QLocale& locale) {
  static QTranslator translator;
  QCoreApplication::removeTranslator(&translator);
  // ":/i18n/ahrscope_ru_RU.qm", then ":/i18n/ahrscope_ru.qm" and so on.
  if (!translator.load(locale, QStringLiteral("ahrscope"), QStringLiteral("_"),
                       QStringLiteral(":/i18n"))) {
    return false;
  }
  return QCoreApplication::installTranslator(&translator);
}

}  // namespace ahrs::ui
