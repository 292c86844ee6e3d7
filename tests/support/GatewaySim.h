#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>

#include "Wait.h"

// The bundled gateway simulator, run as a child process for one test program. The program
// under test reaches it as its HTTP proxy, exactly as in the run command.
class GatewaySim {
public:
    GatewaySim();
    ~GatewaySim();

    bool started() const { return m_port != 0; }
    int port() const { return m_port; }
    QString proxyUrl() const;

    // Makes the simulator the desktop's proxy; call before the first send.
    void becomeProxy() const;

    bool setMode(const QString& name, const QString& arg = QString()) const;
    bool reset() const;
    QJsonArray received() const;
    // Every request the gateway saw, as its request line named it (bytes as Latin-1).
    QStringList requests() const;
    // The same, each with the time it arrived: [target, time], time as a recorded send's.
    QJsonArray arrivals() const;

    // The ordered field names and values of a recorded send.
    static QList<QPair<QString, QString>> fields(const QJsonObject& send);

private:
    QByteArray control(const QString& pathAndQuery) const;

    QProcess m_process;
    int m_port = 0;
};
