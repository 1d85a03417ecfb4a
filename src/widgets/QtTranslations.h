#pragma once

#include <QString>

// Qt's own dialogs (file, print, page setup, colour, font, standard buttons) speak the clerk's
// language: Qt's translations for the user's locale when it is a Chinese one, Simplified Chinese
// otherwise. Returns the locale loaded ("zh_CN"), or empty text when no catalogue was found.
QString installQtTranslations();
