#pragma once
// The window's hints in the user's language. The source texts are English; translations
// are built into the program from src/ui/translations/ahrscope_<language>.ts. Dialogs and
// the report are not translated: their texts are what board owners quote and paste.

#include <QLocale>

namespace ahrs::ui {

// Installs the translation for `locale` in the application, replacing one installed
// before. False when there is none (English stays): the hints come in English then.
bool InstallTranslation(const QLocale& locale);

}  // namespace ahrs::ui
