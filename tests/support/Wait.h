#pragma once

#include <QEventLoop>
#include <QTimer>

// Runs a real event loop until `done` holds or `ms` pass, and says whether it held. A real loop,
// not sleeps between rounds, so that the engine's network thread is served as promptly as in the
// program: a 500 MB page then takes seconds, not a minute.
template <typename Pred> bool waitUntil(Pred done, int ms = 10000) {
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done()) {
            loop.quit();
        }
    });
    // A timer of its own, gone with the wait: a single-shot one would outlive it for `ms`, and
    // a test that waits often would see the memory they hold as the program's.
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    deadline.start(ms);
    poll.start(5);
    if (!done()) {
        loop.exec();
    }
    return done();
}

// Lets events run for `ms`, so that anything due in that time (a second notice) is seen.
inline void settle(int ms = 300) {
    waitUntil([] { return false; }, ms);
}
