#include "ModuleCheck.h"

#include <QtEndian>

#include "BuildStamp.h"

namespace zantro {

namespace {

// The file's bytes, read at offsets its headers give: every read is checked against the size
// first, without overflow, since the headers of a damaged file may say anything.
class Image {
public:
    Image(QByteArrayView file, bool bigEndian) : m_file(file), m_bigEndian(bigEndian) {}

    // Whether `length` bytes from `offset` lie within the file.
    bool holds(quint64 offset, quint64 length) const {
        const auto size = quint64(m_file.size());
        return offset <= size && length <= size - offset;
    }

    // Whether `count` records of `width` bytes from `offset` lie within the file.
    bool holds(quint64 offset, quint64 count, quint64 width) const {
        return width == 0 ||
               (count <= quint64(m_file.size()) / width && holds(offset, count * width));
    }

    // The unsigned number of `width` bytes (1, 2, 4 or 8) at `offset`, which holds() has vouched
    // for.
    quint64 number(quint64 offset, int width) const {
        const char* at = m_file.data() + offset;
        switch (width) {
        case 1:
            return uchar(*at);
        case 2:
            return m_bigEndian ? qFromBigEndian<quint16>(at) : qFromLittleEndian<quint16>(at);
        case 4:
            return m_bigEndian ? qFromBigEndian<quint32>(at) : qFromLittleEndian<quint32>(at);
        default:
            return m_bigEndian ? qFromBigEndian<quint64>(at) : qFromLittleEndian<quint64>(at);
        }
    }

    QByteArrayView bytes(quint64 offset, qsizetype length) const {
        return m_file.sliced(qsizetype(offset), length);
    }

private:
    QByteArrayView m_file;
    bool m_bigEndian;
};

// ELF: the file header, the program headers and every segment they place in the file, and the
// section headers and every section with contents in the file.
ModuleFault checkElf(QByteArrayView file) {
    if (file.size() < 7) {
        return ModuleFault::CutShort;
    }
    const int elfClass = uchar(file[4]);
    const int data = uchar(file[5]);
    if ((elfClass != 1 && elfClass != 2) || (data != 1 && data != 2) || file[6] != 1) {
        return ModuleFault::NotALibrary;
    }
    const Image image(file, data == 2);
    const bool wide = elfClass == 2;
    const int word = wide ? 8 : 4; // an address or an offset
    if (!image.holds(0, wide ? 64 : 52)) {
        return ModuleFault::CutShort;
    }
    constexpr quint64 SharedObject = 3;
    if (image.number(16, 2) != SharedObject) {
        return ModuleFault::NotALibrary;
    }
    const quint64 phoff = image.number(wide ? 32 : 28, word);
    const quint64 shoff = image.number(wide ? 40 : 32, word);
    const quint64 phentsize = image.number(wide ? 54 : 42, 2);
    quint64 phnum = image.number(wide ? 56 : 44, 2);
    const quint64 shentsize = image.number(wide ? 58 : 46, 2);
    quint64 shnum = image.number(wide ? 60 : 48, 2);
    if (phentsize != (wide ? 56U : 32U) || (shoff != 0 && shentsize != (wide ? 64U : 40U))) {
        return ModuleFault::NotALibrary;
    }

    // Sections first: with many of them, or many segments, their real count is in section 0.
    if (shoff != 0) {
        constexpr quint64 ManySegments = 0xffff;
        if (shnum == 0 || phnum == ManySegments) {
            if (!image.holds(shoff, shentsize)) {
                return ModuleFault::CutShort;
            }
            if (shnum == 0) {
                shnum = image.number(shoff + (wide ? 32 : 20), word);
            }
            if (phnum == ManySegments) {
                phnum = image.number(shoff + (wide ? 44 : 28), 4);
            }
        }
        if (!image.holds(shoff, shnum, shentsize)) {
            return ModuleFault::CutShort;
        }
        constexpr quint64 Empty = 0;
        constexpr quint64 NoBits = 8;
        for (quint64 i = 0; i < shnum; ++i) {
            const quint64 header = shoff + i * shentsize;
            const quint64 type = image.number(header + 4, 4);
            const quint64 offset = image.number(header + (wide ? 24 : 16), word);
            const quint64 size = image.number(header + (wide ? 32 : 20), word);
            if (type != Empty && type != NoBits && !image.holds(offset, size)) {
                return ModuleFault::CutShort;
            }
        }
    }

    if (phnum == 0) {
        return ModuleFault::NotALibrary;
    }
    if (!image.holds(phoff, phnum, phentsize)) {
        return ModuleFault::CutShort;
    }
    constexpr quint64 Load = 1;
    constexpr quint64 Dynamic = 2;
    constexpr quint64 Interpreter = 3;
    bool loads = false;
    bool dynamic = false;
    for (quint64 i = 0; i < phnum; ++i) {
        const quint64 header = phoff + i * phentsize;
        const quint64 type = image.number(header, 4);
        const quint64 offset = image.number(header + (wide ? 8 : 4), word);
        const quint64 size = image.number(header + (wide ? 32 : 16), word);
        if (type == Interpreter) {
            return ModuleFault::NotALibrary; // a program, which names the loader that runs it
        }
        loads = loads || type == Load;
        dynamic = dynamic || type == Dynamic;
        if (!image.holds(offset, size)) {
            return ModuleFault::CutShort;
        }
    }
    return loads && dynamic ? ModuleFault::None : ModuleFault::NotALibrary;
}

// PE: the DOS stub's pointer, the COFF and optional headers, the section table and every section's
// raw data, the certificate table and the COFF symbol table with its strings.
ModuleFault checkPe(QByteArrayView file) {
    const Image image(file, false);
    if (!image.holds(0, 64)) {
        return ModuleFault::CutShort;
    }
    const quint64 pe = image.number(0x3c, 4);
    if (!image.holds(pe, 24)) {
        return ModuleFault::CutShort;
    }
    if (image.bytes(pe, 4) != QByteArrayView("PE\0\0", 4)) {
        return ModuleFault::NotALibrary; // a DOS program
    }
    const quint64 coff = pe + 4;
    const quint64 sections = image.number(coff + 2, 2);
    const quint64 symbols = image.number(coff + 8, 4);
    const quint64 symbolCount = image.number(coff + 12, 4);
    const quint64 optionalSize = image.number(coff + 16, 2);
    constexpr quint64 Dll = 0x2000;
    if ((image.number(coff + 18, 2) & Dll) == 0) {
        return ModuleFault::NotALibrary;
    }
    const quint64 optional = coff + 20;
    if (!image.holds(optional, optionalSize)) {
        return ModuleFault::CutShort;
    }
    constexpr quint64 Pe32 = 0x10b;
    constexpr quint64 Pe32Plus = 0x20b;
    const quint64 magic = optionalSize >= 2 ? image.number(optional, 2) : 0;
    const quint64 directories = optional + (magic == Pe32Plus ? 112 : 96);
    if ((magic != Pe32 && magic != Pe32Plus) || optionalSize < directories - optional) {
        return ModuleFault::NotALibrary;
    }
    if (!image.holds(0, image.number(optional + 60, 4))) { // all headers together
        return ModuleFault::CutShort;
    }
    // The certificate table is the one directory placed by file offset rather than in a section.
    constexpr quint64 Certificates = 4;
    const quint64 directoryCount = image.number(directories - 4, 4);
    const quint64 certificates = directories + Certificates * 8;
    if (directoryCount > Certificates && certificates + 8 <= optional + optionalSize) {
        const quint64 size = image.number(certificates + 4, 4);
        if (size > 0 && !image.holds(image.number(certificates, 4), size)) {
            return ModuleFault::CutShort;
        }
    }
    const quint64 table = optional + optionalSize;
    if (!image.holds(table, sections, 40)) {
        return ModuleFault::CutShort;
    }
    for (quint64 i = 0; i < sections; ++i) {
        const quint64 header = table + i * 40;
        const quint64 size = image.number(header + 16, 4);
        if (size > 0 && !image.holds(image.number(header + 20, 4), size)) {
            return ModuleFault::CutShort;
        }
    }
    if (symbols != 0) {
        const quint64 strings = symbols + symbolCount * 18;
        if (!image.holds(symbols, symbolCount, 18) || !image.holds(strings, 4) ||
            !image.holds(strings, image.number(strings, 4))) {
            return ModuleFault::CutShort;
        }
    }
    return ModuleFault::None;
}

} // namespace

ModuleFault checkModule(QByteArrayView file, QByteArrayView stamp) {
    if (file.isEmpty()) {
        return ModuleFault::Empty;
    }
    ModuleFault fault = ModuleFault::NotALibrary;
    if (file.startsWith("\x7f"
                        "ELF")) {
        fault = checkElf(file);
    } else if (file.startsWith("MZ")) {
        fault = checkPe(file);
    }
    if (fault != ModuleFault::None) {
        return fault;
    }
    return file.indexOf(stamp) >= 0 ? ModuleFault::None : ModuleFault::OtherBuild;
}

QByteArrayView buildStamp() {
    return ZANTRO_BUILD_STAMP;
}

QString describe(ModuleFault fault) {
    switch (fault) {
    case ModuleFault::None:
        break;
    case ModuleFault::Empty:
        return QStringLiteral("is empty");
    case ModuleFault::NotALibrary:
        return QStringLiteral("is not a shared library");
    case ModuleFault::CutShort:
        return QStringLiteral("is damaged: cut short");
    case ModuleFault::OtherBuild:
        return QStringLiteral("belongs to another build of the program");
    case ModuleFault::NotAFile:
        return QStringLiteral("is not a regular file");
    }
    return QString();
}

} // namespace zantro
