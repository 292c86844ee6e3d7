// Started by tst_language with a language environment of its own, since the desktop's language is
// read once, when the application starts. It starts as the program does, drives the real window
// to its refusals, opens every notice as a real box, and prints as JSON what the user reads there
// and how much room each text needs against what its control gives it.
//
// Options: --qt-translations DIR to read Qt's own translations from DIR instead of where Qt keeps
// them; --shots DIR to save the window and each notice there as PNG pictures.

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <functional>

#include "Balloon.h"
#include "Language.h"
#include "Notice.h"
#include "Submission.h"
#include "Unit1.h"

using namespace Qt::StringLiterals;

namespace {

// Room a text needs and room it has, in pixels; a text fits when needed <= room.
QJsonObject fit(const QString& what, const QString& text, int needed, int room) {
    return {{u"what"_s, what}, {u"text"_s, text}, {u"needed"_s, needed}, {u"room"_s, room}};
}

// Labels size themselves to their texts; what matters is that a text stops short of the control
// beside it, or of the window's edge, with a little air between.
constexpr int Air = 4;

class Probe {
public:
    Probe(TForm1& form, QString shots) : m_form(form), m_shots(std::move(shots)) {}

    QJsonObject window() {
        auto* oper = child<QComboBox>("oper");
        QJsonObject texts;
        for (const char* name : {"Label1", "Label2", "Label3", "Button1"}) {
            texts.insert(QLatin1String(name), child<QWidget>(name)->property("text").toString());
        }
        texts.insert(u"oper"_s, oper->currentText());
        texts.insert(u"oper.accessibleName"_s, oper->lineEdit()->accessibleName());
        texts.insert(u"kolvo.accessibleName"_s, child<QLabel>("kolvo")->accessibleName());
        return texts;
    }

    void measureWindow() {
        const auto label = [&](const char* name, int rightEdge) {
            auto* widget = child<QLabel>(name);
            m_fits.append(fit(QLatin1String(name), widget->text(),
                              widget->x() + widget->fontMetrics().horizontalAdvance(widget->text()),
                              rightEdge - Air));
        };
        label("Label1", child<QWidget>("oper")->x());
        label("Label2", child<QWidget>("tel")->x());
        label("Label3", m_form.width());

        auto* button = child<QPushButton>("Button1");
        m_fits.append(
            fit(u"Button1"_s, button->text(), button->sizeHint().width(), button->width()));

        // A line edit draws its text 2 px in from its left edge and cuts what runs past its right
        // edge; the window leaves the cursor at the start, so the text shows from there.
        QLineEdit* edit = child<QComboBox>("oper")->lineEdit();
        m_fits.append(fit(u"oper"_s, edit->text(),
                          edit->fontMetrics().horizontalAdvance(edit->text()),
                          edit->contentsRect().width() - 2));
    }

    // Sends with these inputs and reads the notice box it opens. Through the send command that the
    // button runs: after the notice before, the button itself would take a press only a second
    // later.
    QJsonObject refusal(const QString& key, const QString& operatorText, const QString& number) {
        auto* oper = child<QComboBox>("oper");
        if (!operatorText.isNull()) {
            oper->setEditText(operatorText);
        }
        child<QLineEdit>("tel")->setText(number);
        return readNotice(key, [&] { m_form.Button1Click(); });
    }

    QJsonObject notice(const QString& key, const QString& text) {
        return readNotice(key, [&] { showNotice(&m_form, text); });
    }

    // Pastes into the number field what it refuses, and reads the note it shows beside the field:
    // the note must lie within the screen and hold its whole text.
    QString pasteNote(const QString& key, const QString& pasted) {
        auto* tel = child<QLineEdit>("tel");
        tel->clear();
        tel->setFocus();
        QGuiApplication::clipboard()->setText(pasted);
        QTest::keyClick(tel, Qt::Key_V, Qt::ControlModifier);
        auto* note = m_form.findChild<Balloon*>();
        if (!note || !note->isVisible()) {
            return {};
        }
        const QString what = u"note "_s + key;
        const QRect box = note->frameGeometry();
        const QRect screen = note->screen()->availableGeometry();
        m_fits.append(fit(what + u" across"_s, note->text(), box.right() + 1 - screen.left(),
                          screen.width()));
        m_fits.append(
            fit(what + u" down"_s, note->text(), box.bottom() + 1 - screen.top(), screen.height()));
        const QRect room = note->contentsRect().adjusted(note->margin(), note->margin(),
                                                         -note->margin(), -note->margin());
        const QRect needed = note->fontMetrics().boundingRect(
            room, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, note->text());
        m_fits.append(fit(what + u" lines"_s, note->text(), needed.height(), room.height()));
        if (!m_shots.isEmpty()) {
            note->grab().save(QDir(m_shots).filePath(u"note-"_s + key + u".png"_s));
        }
        QString text = note->text();
        note->dismiss();
        return text;
    }

    // The number field's context menu as the user opens it, shortcuts aside.
    QJsonArray menu() {
        auto* tel = child<QLineEdit>("tel");
        QContextMenuEvent request(QContextMenuEvent::Keyboard, QPoint(1, 1),
                                  tel->mapToGlobal(QPoint(1, 1)));
        QApplication::sendEvent(tel, &request);
        QJsonArray texts;
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            for (QAction* action : menu->actions()) {
                if (!action->isSeparator()) {
                    texts.append(action->text().section(u'\t', 0, 0));
                }
            }
            menu->close();
        }
        return texts;
    }

    void saveWindow() {
        if (!m_shots.isEmpty()) {
            m_form.grab().save(QDir(m_shots).filePath(u"window.png"_s));
        }
    }

    QJsonArray fits() const { return m_fits; }

private:
    template <typename T> T* child(const char* name) const {
        return m_form.findChild<T*>(QLatin1String(name));
    }

    QJsonObject readNotice(const QString& key, const std::function<void()>& open) {
        QJsonObject seen;
        std::function<void()> look = [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible()) {
                QTimer::singleShot(5, look);
                return;
            }
            auto* label = box->findChild<QLabel*>(u"qt_msgbox_label"_s);
            const QRect room = label->contentsRect();
            const int flags = label->wordWrap() ? Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap
                                                : Qt::AlignLeft | Qt::AlignTop;
            const QRect needed = label->fontMetrics().boundingRect(room, flags, label->text());
            m_fits.append(
                fit(u"notice "_s + key + u" width"_s, label->text(), needed.width(), room.width()));
            m_fits.append(fit(u"notice "_s + key + u" height"_s, label->text(), needed.height(),
                              room.height()));
            const QRect screen = box->screen()->availableGeometry();
            m_fits.append(fit(u"notice "_s + key + u" on the screen"_s, label->text(),
                              box->frameGeometry().width(), screen.width()));
            seen = {{u"title"_s, box->windowTitle()},
                    {u"text"_s, label->text()},
                    {u"button"_s, box->button(QMessageBox::Ok)->text()}};
            if (!m_shots.isEmpty()) {
                box->grab().save(QDir(m_shots).filePath(u"notice-"_s + key + u".png"_s));
            }
            box->done(0);
        };
        QTimer::singleShot(0, look);
        open();
        return seen;
    }

    TForm1& m_form;
    QString m_shots;
    QJsonArray m_fits;
};

} // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    const auto option = [&](const QString& name) {
        const qsizetype at = arguments.indexOf(name);
        return at > 0 && at + 1 < arguments.size() ? arguments.at(at + 1) : QString();
    };
    zantro::speakTheDesktopLanguage(option(u"--qt-translations"_s));

    TForm1 form;
    form.show();
    if (!QTest::qWaitForWindowExposed(&form)) {
        std::fputs("the window did not show\n", stderr);
        return 1;
    }
    Probe probe(form, option(u"--shots"_s));
    QJsonObject out;
    out.insert(u"window"_s, probe.window());
    probe.measureWindow();
    probe.saveWindow();

    // Through the window first, as a user meets them, the placeholder among them; then the rest,
    // which the window's own fields or a gateway would have to bring about.
    QJsonObject notices;
    notices.insert(u"badNumber"_s, probe.refusal(u"badNumber"_s, QString(), QString()));
    notices.insert(u"noOperator"_s, probe.refusal(u"noOperator"_s, QString(), u"0501234"_s));
    notices.insert(u"badOperator"_s, probe.refusal(u"badOperator"_s, u"UMC"_s, u"0501234"_s));
    notices.insert(u"tooLong"_s, probe.notice(u"tooLong"_s, zantro::notice::tooLong()));
    notices.insert(u"badCharacters"_s,
                   probe.notice(u"badCharacters"_s, zantro::notice::badCharacters()));
    notices.insert(u"sent"_s, probe.notice(u"sent"_s, zantro::notice::sent()));
    notices.insert(u"notSent"_s, probe.notice(u"notSent"_s, zantro::notice::notSent()));
    notices.insert(u"unknown"_s, probe.notice(u"unknown"_s, zantro::notice::unknown()));
    out.insert(u"notices"_s, notices);
    QJsonObject notes;
    notes.insert(u"otherNetwork"_s, probe.pasteNote(u"otherNetwork"_s, u"044 123 45 67"_s));
    notes.insert(u"otherCountry"_s, probe.pasteNote(u"otherCountry"_s, u"+48 601 234 567"_s));
    notes.insert(u"tooLong"_s, probe.pasteNote(u"tooLong"_s, u"12345678"_s));
    notes.insert(u"notTaken"_s, probe.pasteNote(u"notTaken"_s, u"12中34"_s));
    out.insert(u"notes"_s, notes);
    out.insert(u"menu"_s, probe.menu());
    out.insert(u"fits"_s, probe.fits());

    std::fputs(QJsonDocument(out).toJson().constData(), stdout);
    return 0;
}
