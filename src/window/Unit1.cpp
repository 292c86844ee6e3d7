#include "Unit1.h"

#include "ui_Unit1.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QEventLoop>
#include <QFont>
#include <QFontDatabase>
#include <QIcon>
#include <QIconEngine>
#include <QImageReader>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#if QT_CONFIG(sessionmanager)
#include <QSessionManager>
#endif
#include <QTimer>

#include <algorithm>
#include <array>

#include "Balloon.h"
#include "DesignedFaces.h"
#include "Notice.h"
#include "Submission.h"

namespace {

// The first of `faces` that is among the `installed` families. The window was drawn for the first
// of each list; where it is missing, the nearest alike stands in. Asking for a missing face by
// name would cost every start a font search through all fallbacks before the substitute is found,
// and so would asking fontconfig whether each is there: Qt's own list of families answers that.
template <std::size_t N>
QString installedFace(const QStringList& installed, const std::array<const char*, N>& faces) {
    for (const char* face : faces) {
        QString family = QString::fromLatin1(face);
        if (installed.contains(family, Qt::CaseInsensitive)) {
            return family;
        }
    }
    return QString::fromLatin1(faces.back());
}

QFont pixelFont(const QString& family, int pixels, bool bold) {
    QFont font(family);
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

void colourText(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    widget->setPalette(palette);
}

// Every rendering of the program's icon, so the title bar and the task switcher each get a crisp
// size of their own instead of one scaled. A window keeps its icon for its whole life, and the
// renderings decoded would be a third of a megabyte of it, more than the rest of the window adds
// to Qt's own: each is read from the program's resources when asked for, as PNG, without asking
// every image plugin whether it knows the format, and let go after.
class RenderingsOnDemand final : public QIconEngine {
public:
    RenderingsOnDemand() {
        for (const QFileInfo& file : QDir(QStringLiteral(":/icons")).entryInfoList(QDir::Files)) {
            QImageReader reader(file.filePath(), "png");
            reader.setAutoDetectImageFormat(false);
            if (reader.size().isValid()) {
                m_renderings.append({reader.size(), file.filePath()});
            }
        }
        std::sort(m_renderings.begin(), m_renderings.end(),
                  [](const auto& a, const auto& b) { return a.first.width() < b.first.width(); });
    }

    QIconEngine* clone() const override { return new RenderingsOnDemand(*this); }

    QList<QSize> availableSizes(QIcon::Mode = QIcon::Normal, QIcon::State = QIcon::Off) override {
        QList<QSize> sizes;
        for (const auto& rendering : m_renderings) {
            sizes.append(rendering.first);
        }
        return sizes;
    }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override {
        const auto* rendering = fitting(size);
        return rendering ? rendering->first.boundedTo(size) : QSize();
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode, QIcon::State) override {
        const auto* rendering = fitting(size);
        if (!rendering) {
            return QPixmap();
        }
        QImageReader reader(rendering->second, "png");
        reader.setAutoDetectImageFormat(false);
        QPixmap pixmap = QPixmap::fromImageReader(&reader);
        if (pixmap.width() > size.width() || pixmap.height() > size.height()) {
            pixmap = pixmap.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        }
        return pixmap;
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
               QIcon::State state) override {
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        QPixmap drawn = pixmap(rect.size() * ratio, mode, state);
        drawn.setDevicePixelRatio(ratio);
        painter->drawPixmap(rect.topLeft(), drawn);
    }

private:
    // The smallest rendering at least as large as asked for, else the largest.
    const QPair<QSize, QString>* fitting(const QSize& size) const {
        for (const auto& rendering : m_renderings) {
            if (rendering.first.width() >= size.width() &&
                rendering.first.height() >= size.height()) {
                return &rendering;
            }
        }
        return m_renderings.isEmpty() ? nullptr : &m_renderings.last();
    }

    QList<QPair<QSize, QString>> m_renderings;
};

QIcon programIcon() {
    return QIcon(new RenderingsOnDemand);
}

// How long after a notice closes the send button takes no press. Whoever answers a notice in a
// hurry, with Enter, Space or a click, pressed again or twice or alternately, has not read it, and
// each such press that reached the button would send a paid SMS again. Every such press starts
// the time again, so that a hand still hammering keys never sends; one that begins after a
// second's pause does.
constexpr qint64 NoticeQuietMs = 1000;

// How long a window on its way out waits for the outcome of a send in flight before it says the
// outcome is unknown: long enough for a gateway that is merely slow, short enough that the close
// still feels like one.
constexpr int FinishingMs = 2000;

bool pressesButton(int key) {
    return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space ||
           key == Qt::Key_Select;
}

// The keys pressed anywhere in the program while a notice is open and still held when it closes.
class HeldKeys : public QObject {
public:
    QList<int> keys;

protected:
    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
        if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
            const auto* key = static_cast<QKeyEvent*>(event);
            keys.removeAll(key->key());
            if (event->type() == QEvent::KeyPress) {
                keys.append(key->key());
            }
        }
        return false;
    }
};

// To a screen reader the window is a frame, as a program's main window is, rather than the bare
// filler a plain widget passes for; and the one-pixel engine, which shows nothing and takes no
// input, is no part of what the reader finds in it.
class WindowAccessible : public QAccessibleWidget {
public:
    explicit WindowAccessible(QWidget* window) : QAccessibleWidget(window, QAccessible::Window) {}

    int childCount() const override { return int(shown().size()); }
    QAccessibleInterface* child(int index) const override { return shown().value(index); }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return int(shown().indexOf(const_cast<QAccessibleInterface*>(child)));
    }

private:
    QList<QAccessibleInterface*> shown() const {
        QList<QAccessibleInterface*> children;
        for (int i = 0; i < QAccessibleWidget::childCount(); ++i) {
            QAccessibleInterface* child = QAccessibleWidget::child(i);
            if (child && !qobject_cast<HiddenBrowser*>(child->object())) {
                children.append(child);
            }
        }
        return children;
    }
};

QAccessibleInterface* windowAccessible(const QString& className, QObject* object) {
    if (className == QLatin1String(TForm1::staticMetaObject.className()) && object) {
        return new WindowAccessible(static_cast<QWidget*>(object));
    }
    return nullptr;
}

} // namespace

TForm1::TForm1(QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::TForm1>()),
      m_notice([this](const QString& text) { showNotice(this, text); }) {
    // Before anything asks for the window's interface, which is made once and kept.
    static const bool accessibleAsAFrame = (QAccessible::installFactory(windowAccessible), true);
    Q_UNUSED(accessibleAsAFrame)
    ui->setupUi(this);
    // Fixed in size, so the window manager is asked for close and minimise alone, and on Windows
    // for the thin frame of a window that cannot be resized or maximised.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint |
                   Qt::WindowStaysOnTopHint);
    setFixedSize(227, 247);
    applyLook();

    qsizetype longest = zantro::operatorPlaceholder().size();
    for (const zantro::Operator& entry : zantro::operatorTable()) {
        const QString name = zantro::operatorName(entry);
        ui->oper->addItem(name);
        // A name typed in Russian counts in every language, so it must fit too.
        longest = std::max({longest, name.size(), entry.displayName.size()});
    }
    // Whatever is typed stays exactly as typed: no completion, no case folding.
    ui->oper->setCompleter(nullptr);
    // Room for any name twice over. Qt's own limit of 32,767 characters would have a long paste
    // laid out for seconds; cut here, such a paste is still longer than every name, so it matches
    // none.
    ui->oper->lineEdit()->setMaxLength(int(2 * longest));
    ui->oper->setCurrentIndex(-1);
    ui->oper->setEditText(zantro::operatorPlaceholder());
    ui->oper->lineEdit()->setCursorPosition(0);
    // A screen reader lands in the box's text entry, which the label's buddy link does not reach.
    ui->oper->lineEdit()->setAccessibleName(ui->Label1->text());

    ui->tel->setMaxLength(zantro::NumberLength);
    ui->sms->setMaxLength(zantro::MaxMessageLength);
    ui->sms->setMessageText(zantro::DefaultMessageText + QLatin1String("\r\n"));

    // The number and its network are one: a paste that names the network sets it, and its undo
    // and redo in the number field take the operator along.
    connect(ui->tel, &NumberEdit::networkPasted, this, [this](int index) {
        m_operatorIndexBeforePaste = ui->oper->currentIndex();
        m_operatorTextBeforePaste = ui->oper->currentText();
        setOperator(index, ui->oper->itemText(index));
    });
    connect(ui->tel, &NumberEdit::networkPasteUndone, this,
            [this] { setOperator(m_operatorIndexBeforePaste, m_operatorTextBeforePaste); });
    connect(ui->tel, &NumberEdit::pasteRefused, this, [this](const QString& reason) {
        // Made when first needed: most runs never refuse a paste, and start-up is counted.
        if (!m_balloon) {
            m_balloon = new Balloon(this);
        }
        m_balloon->showBeside(ui->tel, reason);
    });
    connect(ui->tel, &QLineEdit::textChanged, this, [this] {
        if (m_balloon) {
            m_balloon->dismiss();
        }
    });

    ui->Button1->installEventFilter(this);
    connect(ui->Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    connect(ui->sms, &QPlainTextEdit::textChanged, this, &TForm1::smsChange);
    connect(ui->wb, &HiddenBrowser::CommandStateChange, this, &TForm1::wbCommandStateChange);
#if QT_CONFIG(sessionmanager)
    // A session that ends is a close too; it may not wait for the window's own.
    connect(qApp, &QGuiApplication::commitDataRequest, this, &TForm1::sessionEnding);
#endif
    smsChange();
    centreOnScreen();
}

TForm1::~TForm1() = default;

void TForm1::applyLook() {
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, palette.color(QPalette::WindowText));
    setPalette(palette);
    setAutoFillBackground(true);
    const QStringList installed = QFontDatabase::families();
    const QString sans = installedFace(installed, zantro::SansFaces);
    const QString serif = installedFace(installed, zantro::SerifFaces);
    setFont(pixelFont(sans, 11, false));

    for (QLabel* label : {ui->Label1, ui->Label2, ui->Label3}) {
        label->setFont(pixelFont(sans, 11, true));
        colourText(label, Qt::white);
        label->adjustSize();
    }
    // The labels of the two fields end in one column, their colons in line, in every language:
    // the wider starts at the window's margin and the other ends where it does.
    const int labelsEnd = ui->Label1->x() + qMax(ui->Label1->width(), ui->Label2->width());
    for (QLabel* label : {ui->Label1, ui->Label2}) {
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        label->move(labelsEnd - label->width(), label->y());
    }
    ui->kolvo->setFont(pixelFont(sans, 24, true));
    colourText(ui->kolvo, Qt::red);
    ui->Button1->setFont(pixelFont(sans, 11, true));
    ui->sms->setFont(pixelFont(serif, 15, true));
}

void TForm1::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    // The icon is not needed before the first frame: handing over its renderings delayed the
    // window's first appearance by a twentieth. Painting means the window is on screen.
    if (!m_iconGiven) {
        m_iconGiven = true;
        QTimer::singleShot(0, this, [this] { setWindowIcon(programIcon()); });
    }
}

// The user who closes the window while a send is in flight learns its outcome before the window
// goes: the gateway may already hold a paid message.
void TForm1::closeEvent(QCloseEvent* event) {
    if (m_finishing || m_confirmation.awaiting()) {
        // Refused now and closed once told, rather than waited for in here: a second close,
        // pressed meanwhile, then comes here too instead of being taken for the first.
        event->ignore();
        finishSend(true);
        return;
    }
    QWidget::closeEvent(event);
}

// Waits a short while for the outcome, the window showing that it is finishing and taking no
// input, then tells it, or that it is unknown.
void TForm1::finishSend(bool thenClose) {
    m_closeWhenTold = m_closeWhenTold || thenClose;
    if (m_finishing) {
        return;
    }
    m_finishing = true;
    setEnabled(false);
    QGuiApplication::setOverrideCursor(Qt::BusyCursor);
    if (!m_giveUp) {
        m_giveUp = new QTimer(this);
        m_giveUp->setSingleShot(true);
        connect(m_giveUp, &QTimer::timeout, this,
                [this] { apply(m_confirmation.gaveUp(ui->sms->messageText())); });
    }
    m_giveUp->start(FinishingMs);
}

// Before the notice: the window is the user's again, and the engine sends nothing more, neither
// while the notice is open nor after, whatever the gateway's answer still asks for.
void TForm1::stopFinishing() {
    m_finishing = false;
    m_giveUp->stop();
    ui->wb->Stop();
    QGuiApplication::restoreOverrideCursor();
    setEnabled(true);
}

#if QT_CONFIG(sessionmanager)
// The session's end waits for nothing that happens after this returns, so the outcome is waited
// for and told in here. Where the session manager allows no notice, there is no one to tell.
void TForm1::sessionEnding(QSessionManager& manager) {
    if (!m_finishing && !m_confirmation.awaiting()) {
        return;
    }
    if (!manager.allowsInteraction() && !manager.allowsErrorInteraction()) {
        return;
    }
    QEventLoop told;
    m_sessionWait = &told;
    finishSend(false);
    told.exec();
    m_sessionWait = nullptr;
    manager.release();
}
#else
void TForm1::sessionEnding(QSessionManager& /*manager*/) {}
#endif

void TForm1::centreOnScreen() {
    if (const QScreen* screen = this->screen()) {
        move(screen->availableGeometry().center() - rect().center());
    }
}

void TForm1::Button1Click() {
    const zantro::SendOutcome outcome = zantro::sendCommand(
        ui->oper->currentText(), ui->tel->text(), ui->sms->messageText(), ui->oper->currentIndex());
    if (outcome.refused()) {
        tell(outcome.notice);
        return;
    }
    m_confirmation.requestStarted(ui->wb->Navigate(outcome.address), outcome.sentText);
    holdSendButton(true);
    ui->sms->setMessageText(outcome.messageText);
}

void TForm1::tell(const QString& notice) {
    HeldKeys held;
    qApp->installEventFilter(&held);
    ++m_noticesOpen;
    m_notice(notice);
    --m_noticesOpen;
    qApp->removeEventFilter(&held);
    m_answerKeys = held.keys;
    m_quietSince.start();
}

// Keys and clicks meant for a notice are not meant for the send button beneath it, nor are the
// repeats of a key held down: either would send a paid SMS nobody asked for.
bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ui->Button1) {
        return answersNotice(event);
    }
    return QWidget::eventFilter(watched, event);
}

// Whether a key or mouse event on the send button is to be kept from it: a press begun while a
// notice is open or within the quiet after it, which then starts again, the release of such a
// press, or a key's repeat.
bool TForm1::answersNotice(QEvent* event) {
    const bool quiet =
        m_noticesOpen > 0 || (m_quietSince.isValid() && m_quietSince.elapsed() < NoticeQuietMs);
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Shown every key event, so that it knows each release's time.
        const bool repeat = m_buttonKeys.isRepeat(key);
        if (event->type() == QEvent::KeyRelease) {
            return m_answerKeys.removeAll(key->key()) > 0 || repeat;
        }
        if (quiet && pressesButton(key->key())) {
            m_answerKeys.append(key->key());
            m_quietSince.start();
            return true;
        }
        return repeat;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        if (quiet) {
            m_answerButtons |= static_cast<QMouseEvent*>(event)->button();
            m_quietSince.start();
            return true;
        }
        return false;
    case QEvent::MouseButtonRelease: {
        const Qt::MouseButton button = static_cast<QMouseEvent*>(event)->button();
        const bool answer = m_answerButtons.testFlag(button);
        m_answerButtons.setFlag(button, false);
        return answer;
    }
    default:
        return false;
    }
}

// One send at a time: a double click or a held Enter must not start a second, paid request.
void TForm1::holdSendButton(bool held) {
    if (held) {
        // Disabled, the button would hand the keys on to the operator box, its text selected:
        // a key still held, or Space pressed once the outcome is told, would type over it. The
        // window keeps them instead, and does nothing with them.
        if (focusWidget() == ui->Button1) {
            setFocus(Qt::OtherFocusReason);
        }
        ui->Button1->setEnabled(false);
        return;
    }
    ui->Button1->setEnabled(true);
    // Under the keys again, unless the user has gone elsewhere meanwhile. The window's own focus
    // is asked and set, not the program's: the window takes it back when it is active again,
    // which under a window manager is only some time after the notice has closed.
    if (focusWidget() == this) {
        ui->Button1->setFocus(Qt::OtherFocusReason);
    }
}

// The operator box's text is set even where the choice leaves it as it was: that clears the box's
// own history, whose undo would otherwise bring back an operator apart from its number.
void TForm1::setOperator(int index, const QString& text) {
    ui->oper->setCurrentIndex(index);
    ui->oper->lineEdit()->setText(text);
}

void TForm1::smsChange() {
    ui->kolvo->setText(QString::number(ui->sms->messageText().size()));
    ui->kolvo->adjustSize();
    // Fitted to the figures' advance, the counter would cut a bold figure's ink that reaches past
    // it (the 7's bar), as Windows' hinting draws it: it is made as wide as the ink, and a pixel
    // more for the rounding of a fractional scale.
    const int ink = ui->kolvo->fontMetrics().boundingRect(ui->kolvo->text()).right() + 1;
    ui->kolvo->resize(qMax(ui->kolvo->width(), ink + 1), ui->kolvo->height());
    // The accessible name says what the counter is and hides the figure from a screen reader; the
    // description carries it, and setting it tells the reader it changed.
    ui->kolvo->setAccessibleDescription(ui->kolvo->text());
}

void TForm1::wbCommandStateChange(const zantro::EngineReport& report) {
    apply(m_confirmation.engineReported(report, ui->sms->messageText()));
}

void TForm1::apply(const zantro::ConfirmationStep& step) {
    if (step.restoreText) {
        ui->sms->setMessageText(*step.restoreText);
    }
    if (step.notice.isEmpty()) {
        return;
    }
    const bool finishing = m_finishing;
    if (finishing) {
        stopFinishing();
    }
    // Told: the next message may go. Released before the notice opens, so that the focus is back
    // on the button before the window is active again; the notice holds the button off meanwhile.
    if (!m_confirmation.awaiting()) {
        holdSendButton(false);
    }
    tell(step.notice);
    // Only once the notice has been closed: the window that was being closed goes now.
    if (finishing) {
        if (m_sessionWait) {
            m_sessionWait->quit();
        }
        if (m_closeWhenTold) {
            close();
        }
    }
}
