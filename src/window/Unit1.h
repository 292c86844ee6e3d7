#pragma once

#include <QElapsedTimer>
#include <QWidget>

#include <functional>
#include <memory>

#include "Confirmation.h"
#include "KeyRepeats.h"

namespace Ui {
class TForm1;
}
class Balloon;
class QEventLoop;
class QSessionManager;
class QTimer;

// The one window. Its handlers only carry what the widgets hold to the message logic and carry
// the logic's answer back; they decide nothing themselves.
class TForm1 : public QWidget {
    Q_OBJECT
public:
    using NoticeHandler = std::function<void(const QString& text)>;

    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // Every notice goes through here; tests answer it without a modal loop.
    void setNoticeHandler(NoticeHandler handler) { m_notice = std::move(handler); }

    void Button1Click();
    void smsChange();
    void wbCommandStateChange(const zantro::EngineReport& report);

protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyLook();
    void centreOnScreen();

    void apply(const zantro::ConfirmationStep& step);
    void finishSend(bool thenClose);
    void stopFinishing();
    void sessionEnding(QSessionManager& manager);
    void tell(const QString& notice);
    bool answersNotice(QEvent* event);
    void holdSendButton(bool held);
    void setOperator(int index, const QString& text);

    std::unique_ptr<Ui::TForm1> ui;
    zantro::Confirmation m_confirmation;
    NoticeHandler m_notice;
    int m_noticesOpen = 0;
    // Since the last notice closed, or since the last press taken for an answer to it; not
    // started before the first notice.
    QElapsedTimer m_quietSince;
    // Pressed while a notice was open or just after, and not released yet: their releases must
    // not click either.
    QList<int> m_answerKeys;
    Qt::MouseButtons m_answerButtons;
    KeyRepeats m_buttonKeys;
    Balloon* m_balloon = nullptr;
    // The operator box as it was before the last paste that set its network, for that paste's
    // undo.
    int m_operatorIndexBeforePaste = -1;
    QString m_operatorTextBeforePaste;
    bool m_iconGiven = false;
    // Set while the window waits, on its way out, for the outcome of a send in flight; it gives
    // up when the timer runs out.
    bool m_finishing = false;
    bool m_closeWhenTold = false;
    QTimer* m_giveUp = nullptr;
    QEventLoop* m_sessionWait = nullptr; // while the session's end waits for the outcome
};
