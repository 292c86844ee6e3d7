#pragma once

#include <QByteArrayView>
#include <QString>

namespace zantro {

// What keeps a file from being loaded as the HTTP module.
enum class ModuleFault {
    None,
    Empty,
    NotALibrary, // neither an ELF shared object nor a PE DLL (a program, a text, another format)
    CutShort,    // its headers name more of the file than there is
    OtherBuild,  // a library, but not the one built with this program
    NotAFile,    // a FIFO, a device, a folder: never opened for reading (see ModuleFile.h)
};

// Checks a module file before it is loaded. Loading a file that is cut short maps pages that the
// file does not back, and the first touch of one kills the process (SIGBUS), so the headers are
// read by their own structure first, ELF (Linux) and PE (Windows) alike, wherever the program
// runs: each part they place in the file must lie within it. Then the file must carry `stamp`, the
// stamp of the program's own build.
ModuleFault checkModule(QByteArrayView file, QByteArrayView stamp);

// The stamp this program was built with.
QByteArrayView buildStamp();

// The fault in words, for the line on standard error.
QString describe(ModuleFault fault);

} // namespace zantro
