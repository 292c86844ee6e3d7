#pragma once

#include <QByteArray>
#include <QString>

#include "ModuleCheck.h"

namespace zantro {

// What reading the HTTP module's file came to: its bytes, or the fault that keeps it from being
// a module, or the system's words for why it could not be read.
struct ModuleFile {
    QByteArray bytes;
    ModuleFault fault = ModuleFault::None;
    QString error;
};

// Reads the module's file at `path`, if it is a regular file of at most `maxBytes`. Whatever
// stands at that path, this never waits: a FIFO, a device or a pipe put in the module's place
// would otherwise hold the window still on the first send until something wrote to it. So the
// file is opened without waiting, and its kind is asked of the opened file itself, not of the
// path, which may name something else a moment later. One implementation per platform:
// ModuleFile_posix.cpp, ModuleFile_win32.cpp.
ModuleFile readModuleFile(const QString& path, qint64 maxBytes);

} // namespace zantro
