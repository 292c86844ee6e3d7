/*
 * Linux side of the platform helpers, built on environment variables, /proc and plain POSIX calls.
 * The proxy is set for this process and the children it starts later, not in any stored desktop
 * setting. Memory figures are read afresh from the kernel at each call, while the port and pipe
 * objects hold their resource until they are destroyed.
 */
#include "Platform.h"

#include <QFile>
#include <QRegularExpression>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

std::optional<QStringList> languageEnvironment(const QStringList& named) {
    return named;
}

namespace {

// A figure in KiB from /proc/self/status, or -1.
qint64 statusKiB(const char* key) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    // Multiline mode lets ^ and $ match at each line of the file; "VmRSS:   5120 kB" gives 5120.
    const QRegularExpression line(QStringLiteral(R"(^%1:\s+(\d+) kB$)").arg(QLatin1String(key)),
                                  QRegularExpression::MultilineOption);
    const QRegularExpressionMatch m = line.match(QString::fromLatin1(status.readAll()));
    return m.hasMatch() ? m.captured(1).toLongLong() : -1;
}

} // namespace

void setDesktopProxy(const QString& proxies, const QString& bypass, const QString& script,
                     ProxyRecord where) {
    // libproxy takes a PAC script from the desktop's own settings, not from the environment.
    if (!script.isEmpty() || where != ProxyRecord::WithConnection) {
        // Ends the test program at once, so that no test runs on with a setting that was ignored.
        qFatal("setDesktopProxy: no PAC script or Windows record through the environment");
    }
    // Both spellings get the same value, so one inherited from the starter cannot disagree with
    // the other.
    qputenv("http_proxy", proxies.toLatin1());
    qputenv("HTTP_PROXY", proxies.toLatin1());
    if (bypass.isEmpty()) {
        // Removes a bypass list left by an earlier call or by the environment.
        qunsetenv("no_proxy");
        qunsetenv("NO_PROXY");
    } else {
        qputenv("no_proxy", bypass.toLatin1());
        qputenv("NO_PROXY", bypass.toLatin1());
    }
}

qint64 residentKiB() {
    return statusKiB("VmRSS");
}

qint64 peakResidentKiB() {
    return statusKiB("VmHWM");
}

// Lets VmHWM measure from now on.
bool resetPeakMemory() {
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    return clearRefs.open(QIODevice::WriteOnly) && clearRefs.write("5") == 1;
}

ClosedPort::ClosedPort() : m_socket(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // The port in the zeroed address is 0, so bind() picks a free one and getsockname() writes it
    // back. If either call fails, port() stays 0.
    if (m_socket >= 0 && ::bind(int(m_socket), reinterpret_cast<sockaddr*>(&address), size) == 0 &&
        ::getsockname(int(m_socket), reinterpret_cast<sockaddr*>(&address), &size) == 0) {
        m_port = ntohs(address.sin_port);
    }
}

ClosedPort::~ClosedPort() {
    if (m_socket >= 0) {
        ::close(int(m_socket));
    }
}

Pipe::Pipe(const QString& path) {
    // mkfifo() fails if the path already exists. m_path then stays empty, and the destructor does
    // not remove a file this object did not make.
    if (::mkfifo(QFile::encodeName(path).constData(), 0600) == 0) {
        m_path = path;
    }
}

Pipe::~Pipe() {
    if (!m_path.isEmpty()) {
        QFile::remove(m_path);
    }
}

} // namespace platform
