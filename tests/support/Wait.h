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
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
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
