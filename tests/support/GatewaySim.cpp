/*
 * Starts a Python gateway simulator, or joins one already running, and talks to it over loopback.
 * The constructor settles a single port number, and the rest is built on it: the proxy address
 * given to the desktop settings and the blocking control requests under /__sim/. Commands count as
 * done when the answer is "ok", and recordings come back as JSON. A port left at 0 is what
 * started() reports as a failed start.
 */
#include "GatewaySim.h"

#include <QJsonDocument>
#include <QUrl>

#include <curl/curl.h>

#include "Platform.h"

GatewaySim::GatewaySim() {
    // Under Wine the simulator cannot be a child of the test: it is started on the Linux side
    // around the test (tests/desktop/with_gateway_sim.py), which names its port here.
    const QByteArray given = qgetenv("ZANTRO_GATEWAY_SIM_PORT");
    // On this path m_process is never started, so the destructor finds it NotRunning and leaves
    // the outside simulator alone.
    if (!given.isEmpty()) {
        m_port = given.toInt();
        return;
    }
    m_process.setProgram(QStringLiteral("/usr/bin/python3"));
    // Port 0 leaves the choice of a free port to the system; the one chosen is read from the first
    // output line below.
    m_process.setArguments({QStringLiteral(ZANTRO_SOURCE_DIR "/tools/gateway_sim.py"),
                            QStringLiteral("--port"), QStringLiteral("0"),
                            QStringLiteral("--quiet")});
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start();
    if (!m_process.waitForStarted(5000)) {
        return;
    }
    // Each round waits up to 10 seconds for more output until a whole line is there. If nothing
    // ever comes, the line is empty and the port stays 0.
    while (!m_process.canReadLine() && m_process.waitForReadyRead(10000)) {
    }
    const QString line = QString::fromLatin1(m_process.readLine()).trimmed();
    if (line.startsWith(QLatin1String("listening 127.0.0.1:"))) {
        m_port = line.section(QLatin1Char(':'), 1).toInt();
    }
}

GatewaySim::~GatewaySim() {
    if (m_process.state() == QProcess::NotRunning) {
        return;
    }
    m_process.terminate();
    // The wait after kill() lets the child be collected before its QProcess is destroyed.
    if (!m_process.waitForFinished(3000)) {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
}

QString GatewaySim::proxyUrl() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

void GatewaySim::becomeProxy() const {
    platform::setDesktopProxy(proxyUrl());
}

QByteArray GatewaySim::control(const QString& pathAndQuery) const {
    // Straight to the simulator, never through a proxy, and blocking: the test waits anyway.
    const QByteArray url = QStringLiteral("http://127.0.0.1:%1/__sim/").arg(m_port).toLatin1() +
                           pathAndQuery.toLatin1();
    QByteArray body;
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    // Set explicitly because libcurl otherwise follows http_proxy, which becomeProxy() sets on
    // Linux.
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 10L);
    // A status of 400 or above becomes a failure, so an error page is never taken for an answer.
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    // The plus sign makes the lambda a plain function pointer, which a variadic C call needs.
    // Returning any other count would make libcurl abort the transfer.
    curl_easy_setopt(
        curl, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t count, void* out) {
            static_cast<QByteArray*>(out)->append(data, qsizetype(size * count));
            return size * count;
        });
    const bool ok = curl_easy_perform(curl) == CURLE_OK;
    curl_easy_cleanup(curl);
    // A body cut off halfway is dropped whole. Callers see a failure as empty: setMode() and
    // reset() return false, and the lists have no entries.
    return ok ? body : QByteArray();
}

bool GatewaySim::setMode(const QString& name, const QString& arg) const {
    QString path =
        QStringLiteral("mode?name=") + QString::fromLatin1(QUrl::toPercentEncoding(name));
    if (!arg.isEmpty()) {
        // Encoding keeps the value in one piece: "a&b" travels as "a%26b" and does not begin
        // another parameter.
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

QStringList GatewaySim::requests() const {
    QStringList targets;
    for (const QJsonValue target :
         QJsonDocument::fromJson(control(QStringLiteral("requests"))).array()) {
        targets.append(target.toString());
    }
    return targets;
}

QJsonArray GatewaySim::arrivals() const {
    return QJsonDocument::fromJson(control(QStringLiteral("arrivals"))).array();
}

QList<QPair<QString, QString>> GatewaySim::fields(const QJsonObject& send) {
    // A list of pairs, not a map, so order and repeated field names survive.
    QList<QPair<QString, QString>> out;
    for (const QJsonValue pair : send.value(QStringLiteral("fields")).toArray()) {
        out.append({pair.toArray().at(0).toString(), pair.toArray().at(1).toString()});
    }
    return out;
}
