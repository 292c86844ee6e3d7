#pragma once

#include <QKeyEvent>

// Tells the repeats of a key held down from presses. Qt flags them, but under X11 only when the
// release and the press that make up a repeat reach it together, and under a window manager they
// often come apart: a held Enter then reads as a fresh press every few hundredths of a second. The
// press of a repeat bears the very time of the release before it, which no hand can match.
class KeyRepeats {
public:
    // To be shown every key event the watched widgets get; true for those of a repeat.
    bool isRepeat(const QKeyEvent* event) {
        if (event->isAutoRepeat()) {
            return true;
        }
        if (event->type() == QEvent::KeyRelease) {
            m_releasedKey = event->key();
            m_releasedAt = event->timestamp();
            return false;
        }
        // Events made up by the program itself carry no time.
        return event->timestamp() != 0 && event->key() == m_releasedKey &&
               event->timestamp() == m_releasedAt;
    }

private:
    int m_releasedKey = 0;
    quint64 m_releasedAt = 0;
};
