#include "ModuleFile.h"

#include <QFile>
#include <QScopeGuard>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zantro {

ModuleFile readModuleFile(const QString& path, qint64 maxBytes) {
    ModuleFile file;
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer, and a device may
    // wait for its line. It changes nothing for a regular file.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        file.error = qt_error_string(errno);
        return file;
    }
    const auto closing = qScopeGuard([fd] { ::close(fd); });
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        file.error = qt_error_string(errno);
        return file;
    }
    if (!S_ISREG(status.st_mode)) {
        file.fault = ModuleFault::NotAFile;
        return file;
    }
    if (status.st_size > maxBytes) {
        file.fault = ModuleFault::NotALibrary;
        return file;
    }
    // Read through Qt from the descriptor already checked, so that no other file is read.
    QFile opened;
    if (!opened.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) {
        file.error = opened.errorString();
        return file;
    }
    file.bytes = opened.read(qint64(status.st_size));
    if (opened.error() != QFileDevice::NoError) {
        file.error = opened.errorString();
        file.bytes.clear();
    }
    return file;
}

} // namespace zantro
