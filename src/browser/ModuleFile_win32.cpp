#include "ModuleFile.h"

#include <QDir>
#include <QScopeGuard>

#include <windows.h>

namespace zantro {

ModuleFile readModuleFile(const QString& path, qint64 maxBytes) {
    ModuleFile file;
    const QString native = QDir::toNativeSeparators(path);
    // Opening never waits here: a pipe whose every instance is taken is refused at once. Backup
    // semantics let a folder open, so that it is told apart from a file that cannot be read.
    const HANDLE handle = CreateFileW(reinterpret_cast<LPCWSTR>(native.utf16()), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        file.error = qt_error_string(int(GetLastError()));
        return file;
    }
    const auto closing = qScopeGuard([handle] { CloseHandle(handle); });
    // A pipe or a character device (CON, NUL, COM1) is no file; a folder is a disk object too.
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        file.fault = ModuleFault::NotAFile;
        return file;
    }
    const qint64 size = qint64(quint64(info.nFileSizeHigh) << 32 | info.nFileSizeLow);
    if (size > maxBytes) {
        file.fault = ModuleFault::NotALibrary;
        return file;
    }
    file.bytes.resize(qsizetype(size));
    qsizetype got = 0;
    while (got < file.bytes.size()) {
        DWORD n = 0;
        if (!ReadFile(handle, file.bytes.data() + got, DWORD(file.bytes.size() - got), &n,
                      nullptr)) {
            file.error = qt_error_string(int(GetLastError()));
            file.bytes.clear();
            return file;
        }
        if (n == 0) {
            break; // shortened since: what there is is checked as it is
        }
        got += qsizetype(n);
    }
    file.bytes.truncate(got);
    return file;
}

} // namespace zantro
