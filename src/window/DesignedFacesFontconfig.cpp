#include "DesignedFaces.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <fontconfig/fontconfig.h>

#include <memory>

namespace {

struct FcFree {
    void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
    void operator()(FcObjectSet* objects) const { FcObjectSetDestroy(objects); }
    void operator()(FcFontSet* fonts) const { FcFontSetDestroy(fonts); }
};
template <typename T> using FcOwned = std::unique_ptr<T, FcFree>;

int integer(FcPattern* font, const char* object) {
    int value = 0;
    FcPatternGetInteger(font, object, 0, &value);
    return value;
}

QByteArray string(FcPattern* font, const char* object) {
    FcChar8* value = nullptr;
    FcPatternGetString(font, object, 0, &value);
    return QByteArray(reinterpret_cast<const char*>(value));
}

// What the toolkit tells faces of one family apart by; two fonts alike in all of it are two
// versions of one face.
QByteArray face(FcPattern* font) {
    return string(font, FC_FAMILY) + '/' + QByteArray::number(integer(font, FC_SLANT)) + '/' +
           QByteArray::number(integer(font, FC_WEIGHT)) + '/' +
           QByteArray::number(integer(font, FC_WIDTH));
}

// fontconfig patterns for the fonts of `family` that are an older version of a face also
// installed in a newer one.
QByteArray outdatedFonts(FcConfig* config, const char* family) {
    const FcOwned<FcPattern> pattern(
        FcPatternBuild(nullptr, FC_FAMILY, FcTypeString, family, static_cast<char*>(nullptr)));
    const FcOwned<FcObjectSet> objects(FcObjectSetBuild(FC_FAMILY, FC_SLANT, FC_WEIGHT, FC_WIDTH,
                                                        FC_FONTVERSION, FC_FILE, FC_INDEX,
                                                        static_cast<char*>(nullptr)));
    const FcOwned<FcFontSet> fonts(FcFontList(config, pattern.get(), objects.get()));
    if (!fonts || fonts->nfont < 2) {
        return {};
    }
    QHash<QByteArray, int> newest;
    for (int i = 0; i < fonts->nfont; ++i) {
        int& version = newest[face(fonts->fonts[i])];
        version = qMax(version, integer(fonts->fonts[i], FC_FONTVERSION));
    }
    QByteArray patterns;
    for (int i = 0; i < fonts->nfont; ++i) {
        FcPattern* font = fonts->fonts[i];
        if (integer(font, FC_FONTVERSION) < newest.value(face(font))) {
            const QString file = QString::fromUtf8(string(font, FC_FILE));
            patterns += "<pattern><patelt name=\"file\"><string>" + file.toHtmlEscaped().toUtf8() +
                        "</string></patelt><patelt name=\"index\"><int>" +
                        QByteArray::number(integer(font, FC_INDEX)) + "</int></patelt></pattern>";
        }
    }
    return patterns;
}

} // namespace

void zantro::preferNewestFaces() {
    // The configuration the toolkit would load, with the system's and the user's settings.
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (!config) {
        return;
    }
    QByteArray outdated;
    for (const auto& faces : {SansFaces, SerifFaces}) {
        for (const char* family : faces) {
            outdated += outdatedFonts(config, family);
        }
    }
    // fontconfig sifts fonts as it gathers them, so they are gathered again once the outdated
    // ones are turned away. Should that fail, the toolkit loads the configuration afresh itself.
    const QByteArray rules = "<fontconfig><selectfont><rejectfont>" + outdated +
                             "</rejectfont></selectfont></fontconfig>";
    if (outdated.isEmpty() ||
        (FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(rules.data()),
                                        FcFalse) &&
         FcConfigBuildFonts(config))) {
        FcConfigSetCurrent(config);
    }
    // The current configuration holds a reference of its own.
    FcConfigDestroy(config);
}
