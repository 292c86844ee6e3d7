#include "Language.h"

#include "QtTranslations.h"

#include <QCoreApplication>
#include <QEvent>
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

// Qt's own texts show only in the fields' context menus: the notice's button reads "OK" in every
// language. Reading Qt's translation at start would cost every start a fifth of a MiB of memory,
// as much as the window's whole margin over a bare one, for a menu most starts never open; so it
// is read when the first context menu is asked for, before the menu is made.
class QtTextsForTheFirstMenu : public QObject {
public:
    QtTextsForTheFirstMenu(QString file, QString folder)
        : QObject(QCoreApplication::instance()), m_file(std::move(file)),
          m_folder(std::move(folder)) {
        QCoreApplication::instance()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
        if (event->type() == QEvent::ContextMenu) {
            QCoreApplication::instance()->removeEventFilter(this);
            install(m_file, m_folder.isNull() ? qtTranslationsFolder() : m_folder);
            deleteLater();
        }
        return false;
    }

private:
    QString m_file;
    QString m_folder;
};

} // namespace

void speakTheDesktopLanguage(const QString& qtTranslations) {
    const QString language = programLanguage(QLocale::system().uiLanguages());
    // Russian is what the sources hold, so it needs no translation of the program's texts.
    if (language != QLatin1String("ru")) {
        install(QStringLiteral("zantro_") + language, QStringLiteral(":/i18n"));
    }
    // Qt's own texts are English at the source.
    if (language != QLatin1String("en")) {
        new QtTextsForTheFirstMenu(QStringLiteral("qtbase_") + language, qtTranslations);
    }
}

} // namespace zantro
