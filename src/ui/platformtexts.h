#pragma once
// The texts Qt itself draws (the buttons of the platform's message box,
// the context menu of a text box) in the program's language, Chinese, from
// Qt's own translations (Debian: qt6-translations-l10n).

#include <QString>

// Installs Qt's Chinese translations in the application, once; later calls
// do nothing. False when they could not be loaded (the platform then shows
// its English texts); the reason goes to standard error.
bool LoadPlatformTranslations();

// The folder Qt's translations are read from.
QString PlatformTranslationsFolder();
