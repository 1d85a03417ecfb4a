/*
 * Loads Qt's own translation catalogue for a Chinese locale and installs it application-wide,
 * returning the loaded language or empty text.
 */
#include "QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

QString installQtTranslations()
{
    // The whole client is Chinese; only the variant (zh_TW, zh_HK) follows the user's locale.
    QLocale locale = QLocale::system();
    if (locale.language() != QLocale::Chinese) locale = QLocale(QLocale::Chinese, QLocale::China);
    const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // Parented to the application object, which keeps it alive while installed.
    auto* translator = new QTranslator(QCoreApplication::instance());
    // A missing catalogue for the user's variant falls back to zh_CN.
    if (!translator->load(locale, QStringLiteral("qt"), QStringLiteral("_"), dir) &&
        !translator->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qt"), QStringLiteral("_"), dir)) {
        delete translator;
        return {};
    }
    QCoreApplication::installTranslator(translator);
    return translator->language();
}
