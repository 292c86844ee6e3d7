// Build-time tool: turns one PNG rendering of the program's icon into the form the window uses
// as it is, so that no PNG is decoded at start-up: width and height (32 bits each, this
// machine's byte order), then the pixels as premultiplied ARGB32, row by row.
// Usage: zantro_iconpixels INPUT.png OUTPUT

#include <QFile>
#include <QImage>
#include <QImageReader>

#include <cstdio>

int main(int argc, char* argv[]) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s INPUT.png OUTPUT\n", argv[0]);
        return 2;
    }
    QImageReader reader(QString::fromLocal8Bit(argv[1]), "png");
    reader.setAutoDetectImageFormat(false);
    const QImage image = reader.read().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) {
        std::fprintf(stderr, "%s: cannot read %s: %s\n", argv[0], argv[1],
                     qPrintable(reader.errorString()));
        return 1;
    }
    QFile out(QString::fromLocal8Bit(argv[2]));
    const quint32 size[2] = {quint32(image.width()), quint32(image.height())};
    bool written = out.open(QIODevice::WriteOnly) &&
                   out.write(reinterpret_cast<const char*>(size), sizeof size) == sizeof size;
    for (int y = 0; written && y < image.height(); ++y) {
        const qint64 row = qint64(image.width()) * 4;
        written = out.write(reinterpret_cast<const char*>(image.constScanLine(y)), row) == row;
    }
    if (!written || !out.flush()) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[2]);
        return 1;
    }
    return 0;
}
