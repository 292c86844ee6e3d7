#include "Platform.h"

#include <QByteArray>
#include <QLocale>
#include <QtEndian>

#include <winsock2.h>
// After winsock2.h, which windows.h would otherwise pull in in its older form.
#include <psapi.h>
#include <windows.h>

namespace platform {

std::optional<QStringList> languageEnvironment(const QStringList& named) {
    if (named.size() != 1) {
        return std::nullopt;
    }
    const QString value = named.first().section(u'=', 1);
    const QString variable = named.first().section(u'=', 0, 0);
    if ((variable != u"LANG" && variable != u"LC_ALL") || !value.contains(u'_')) {
        return std::nullopt;
    }
    // A program started from this one takes this one's language, whatever its own environment
    // says: only this process's language can be tried.
    if (value.section(u'.', 0, 0) != QLocale::system().name()) {
        return std::nullopt;
    }
    return QStringList{QStringLiteral("LC_ALL=") + value};
}

namespace {

// Where Internet Options keeps the settings of the connection in use, and where WinHTTP reads
// them: a binary record, then the same as plain values for older readers.
const wchar_t* const SettingsKey =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
const wchar_t* const ConnectionsKey =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";

constexpr quint32 RecordVersion = 0x46;
constexpr quint32 Direct = 1;
constexpr quint32 UseProxy = 2;
constexpr quint32 UseScript = 4;

void appendDword(QByteArray& record, quint32 value) {
    const quint32 little = qToLittleEndian(value);
    record.append(reinterpret_cast<const char*>(&little), sizeof little);
}

void appendText(QByteArray& record, const QString& text) {
    const QByteArray bytes = text.toLatin1();
    appendDword(record, quint32(bytes.size()));
    record.append(bytes);
}

quint32 s_changes = 0;

} // namespace

void setDesktopProxy(const QString& proxies, const QString& bypass, const QString& script) {
    QByteArray record;
    appendDword(record, RecordVersion);
    appendDword(record, ++s_changes);
    appendDword(record,
                Direct | (proxies.isEmpty() ? 0 : UseProxy) | (script.isEmpty() ? 0 : UseScript));
    appendText(record, proxies);
    appendText(record, bypass);
    appendText(record, script);
    record.append(32, '\0'); // the detection results Windows keeps after them

    HKEY connections = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, ConnectionsKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                        &connections, nullptr) == ERROR_SUCCESS) {
        RegSetValueExW(connections, L"DefaultConnectionSettings", 0, REG_BINARY,
                       reinterpret_cast<const BYTE*>(record.constData()), DWORD(record.size()));
        RegCloseKey(connections);
    }
    HKEY settings = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, SettingsKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                        &settings, nullptr) == ERROR_SUCCESS) {
        const DWORD enable = proxies.isEmpty() ? 0 : 1;
        RegSetValueExW(settings, L"ProxyEnable", 0, REG_DWORD,
                       reinterpret_cast<const BYTE*>(&enable), sizeof enable);
        for (const auto& [name, value] :
             {std::pair{L"ProxyServer", proxies}, std::pair{L"ProxyOverride", bypass},
              std::pair{L"AutoConfigURL", script}}) {
            const std::wstring wide = value.toStdWString();
            RegSetValueExW(settings, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(wide.c_str()),
                           DWORD((wide.size() + 1) * sizeof(wchar_t)));
        }
        RegCloseKey(settings);
    }
}

qint64 residentKiB() {
    PROCESS_MEMORY_COUNTERS counters{};
    return GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)
               ? qint64(counters.WorkingSetSize / 1024)
               : -1;
}

qint64 peakResidentKiB() {
    PROCESS_MEMORY_COUNTERS counters{};
    return GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)
               ? qint64(counters.PeakWorkingSetSize / 1024)
               : -1;
}

// Windows keeps the peak for the process's life.
bool resetPeakMemory() {
    return false;
}

ClosedPort::ClosedPort() {
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) {
        return;
    }
    const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) {
        return;
    }
    m_socket = qintptr(s);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int size = sizeof address;
    if (bind(s, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
        m_port = ntohs(address.sin_port);
    }
}

ClosedPort::~ClosedPort() {
    if (m_socket != -1) {
        closesocket(SOCKET(m_socket));
        WSACleanup();
    }
}

Pipe::Pipe(const QString& /*path*/) {
    static int made = 0;
    const QString name =
        QStringLiteral("\\\\.\\pipe\\zantro-test-%1-%2").arg(GetCurrentProcessId()).arg(++made);
    // One instance, held by this server end, that never writes: a reader that connects waits for
    // bytes that never come.
    const HANDLE pipe =
        CreateNamedPipeW(reinterpret_cast<LPCWSTR>(name.utf16()), PIPE_ACCESS_DUPLEX,
                         PIPE_TYPE_BYTE | PIPE_WAIT, 1, 0, 0, 0, nullptr);
    if (pipe != INVALID_HANDLE_VALUE) {
        m_handle = pipe;
        m_path = name;
    }
}

Pipe::~Pipe() {
    if (m_handle) {
        CloseHandle(m_handle);
    }
}

} // namespace platform
