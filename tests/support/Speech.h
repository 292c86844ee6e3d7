#pragma once

#include <QCoreApplication>
#include <QList>
#include <QString>
#include <QTranslator>

// Speaks `language` ("ru", "uk" or "en") while it lives, as the program speaks on a desktop of that
// language, whatever language the test run started in: the program's own translation is the one
// built into it, and the run's translations are set aside meanwhile and put back after. Windows
// made meanwhile show that language; so that a test can try every language in one run.
class SpeakingIn {
public:
    explicit SpeakingIn(const QString& language) {
        // The program installs its translations as children of the application.
        const auto installed = QCoreApplication::instance()->findChildren<QTranslator*>(
            QString(), Qt::FindDirectChildrenOnly);
        for (QTranslator* translator : installed) {
            if (QCoreApplication::removeTranslator(translator)) {
                m_setAside.append(translator);
            }
        }
        // Russian is the language of the sources and needs no translation.
        if (language != QLatin1String("ru")) {
            m_loaded = m_own.load(QLatin1String("zantro_") + language, QStringLiteral(":/i18n")) &&
                       QCoreApplication::installTranslator(&m_own);
        } else {
            m_loaded = true;
        }
    }
    ~SpeakingIn() {
        QCoreApplication::removeTranslator(&m_own);
        for (QTranslator* translator : m_setAside) {
            QCoreApplication::installTranslator(translator);
        }
    }
    SpeakingIn(const SpeakingIn&) = delete;
    SpeakingIn& operator=(const SpeakingIn&) = delete;

    bool loaded() const { return m_loaded; }

private:
    QTranslator m_own;
    QList<QTranslator*> m_setAside; // in the order they were installed
    bool m_loaded = false;
};
