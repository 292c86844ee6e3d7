#include "Language.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace zantro {

namespace {

// The language's name as the translation files carry it; the texts in the sources are Russian.
QString programLanguage(const QStringList& uiLanguages) {
    for (const QString& name : uiLanguages) {
        switch (QLocale(name).language()) {
        case QLocale::Ukrainian:
            return QStringLiteral("uk");
        case QLocale::English:
            return QStringLiteral("en");
        case QLocale::Russian:
            return QStringLiteral("ru");
        default:
            break;
        }
    }
    return QStringLiteral("ru");
}

void install(const QString& file, const QString& folder) {
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (translator->load(file, folder)) {
        QCoreApplication::installTranslator(translator);
    } else {
        delete translator;
    }
}

} // namespace

void speakTheDesktopLanguage(const QString& qtTranslations) {
    const QString language = programLanguage(QLocale::system().uiLanguages());
    // Russian is what the sources hold, so it needs no translation of the program's texts.
    if (language != QLatin1String("ru")) {
        install(QStringLiteral("zantro_") + language, QStringLiteral(":/i18n"));
    }
    // Qt's own texts are English at the source.
    if (language != QLatin1String("en")) {
        install(QStringLiteral("qtbase_") + language,
                qtTranslations.isNull() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath)
                                        : qtTranslations);
    }
}

} // namespace zantro
