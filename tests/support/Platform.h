#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// What the tests need of the platform, one implementation each (Platform_linux.cpp,
// Platform_windows.cpp): where the desktop keeps its proxy, how big the process is, a port
// nothing answers on, and a pipe nobody writes to.
namespace platform {

// A pipe that nobody ever writes to, standing where a file is expected: reading it would wait
// forever. On Linux a FIFO made at `path`; on Windows a named pipe, which lives in a name space of
// its own, so there path() names it instead. path() is empty when it could not be made.
class Pipe {
public:
    explicit Pipe(const QString& path);
    ~Pipe();
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;

    QString path() const { return m_path; }

private:
    QString m_path;
    [[maybe_unused]] void* m_handle = nullptr; // the named pipe, on Windows
};

// Sets the proxy the desktop names for every address, as its user would: http_proxy on Linux,
// the user's Internet Options on Windows (a list in their form, such as "127.0.0.1:3128" or
// "http=127.0.0.1:3128;https=…", with its bypass list). An empty list means no proxy.
// `script`, a PAC script's address, is set beside them where the desktop keeps one in the same
// place (Windows); elsewhere the test must not ask for one. On Windows they go into the connection
// record Internet Options writes and the plain values beside it, or into the plain values alone,
// as deployment tools and policy scripts write them; elsewhere only the first.
enum class ProxyRecord { WithConnection, PlainValuesOnly };
void setDesktopProxy(const QString& proxies, const QString& bypass = QString(),
                     const QString& script = QString(),
                     ProxyRecord where = ProxyRecord::WithConnection);

// The memory the process holds now, and at most since resetPeakMemory(), in KiB; -1 where the
// platform will not say.
qint64 residentKiB();
qint64 peakResidentKiB();
// Whether the peak now counts from here; where it cannot, only sampling residentKiB() is left.
bool resetPeakMemory();

// A loopback port bound but never listened on: connecting is refused, and no other process can
// take the port while this lives.
class ClosedPort {
public:
    ClosedPort();
    ~ClosedPort();
    ClosedPort(const ClosedPort&) = delete;
    ClosedPort& operator=(const ClosedPort&) = delete;

    int port() const { return m_port; }

private:
    qintptr m_socket = -1;
    int m_port = 0;
};

// A language environment ("NAME=value" each, as a Linux desktop names its language) as this
// platform's desktop would say it; nullopt where it has no such way. Windows has one display
// language, which Wine takes from LC_ALL alone, and no list of languages, no C locale and no
// separate messages locale; and a program started there takes its starter's language, so only the
// calling process's own language is given (the tests run once per language there).
std::optional<QStringList> languageEnvironment(const QStringList& named);

} // namespace platform
