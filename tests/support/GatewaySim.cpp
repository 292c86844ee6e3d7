#include "GatewaySim.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QTimer>

GatewaySim::GatewaySim() {
    m_process.setProgram(QStringLiteral("/usr/bin/python3"));
    m_process.setArguments({QStringLiteral(ZANTRO_SOURCE_DIR "/tools/gateway_sim.py"),
                            QStringLiteral("--port"), QStringLiteral("0"),
                            QStringLiteral("--quiet")});
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start();
    if (!m_process.waitForStarted(5000)) {
        return;
    }
    while (!m_process.canReadLine() && m_process.waitForReadyRead(10000)) {
    }
    const QString line = QString::fromLatin1(m_process.readLine()).trimmed();
    if (line.startsWith(QLatin1String("listening 127.0.0.1:"))) {
        m_port = line.section(QLatin1Char(':'), 1).toInt();
    }
}

GatewaySim::~GatewaySim() {
    m_process.terminate();
    if (!m_process.waitForFinished(3000)) {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
}

QString GatewaySim::proxyUrl() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

void GatewaySim::becomeProxy() const {
    qputenv("http_proxy", proxyUrl().toLatin1());
    qputenv("HTTP_PROXY", proxyUrl().toLatin1());
    qunsetenv("no_proxy");
    qunsetenv("NO_PROXY");
}

QByteArray GatewaySim::control(const QString& pathAndQuery) const {
    QNetworkAccessManager network;
    network.setProxy(QNetworkProxy::NoProxy);
    QNetworkRequest request(
        QUrl(QStringLiteral("http://127.0.0.1:%1/__sim/").arg(m_port) + pathAndQuery));
    QNetworkReply* reply = network.get(request);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    QByteArray body = reply->error() == QNetworkReply::NoError ? reply->readAll() : QByteArray();
    delete reply;
    return body;
}

bool GatewaySim::setMode(const QString& name, const QString& arg) const {
    QString path =
        QStringLiteral("mode?name=") + QString::fromLatin1(QUrl::toPercentEncoding(name));
    if (!arg.isEmpty()) {
        path += QStringLiteral("&arg=") + QString::fromLatin1(QUrl::toPercentEncoding(arg));
    }
    return control(path).trimmed() == "ok";
}

bool GatewaySim::reset() const {
    return control(QStringLiteral("reset")).trimmed() == "ok";
}

QJsonArray GatewaySim::received() const {
    return QJsonDocument::fromJson(control(QStringLiteral("received"))).array();
}

QList<QPair<QString, QString>> GatewaySim::fields(const QJsonObject& send) {
    QList<QPair<QString, QString>> out;
    for (const QJsonValue pair : send.value(QStringLiteral("fields")).toArray()) {
        out.append({pair.toArray().at(0).toString(), pair.toArray().at(1).toString()});
    }
    return out;
}
