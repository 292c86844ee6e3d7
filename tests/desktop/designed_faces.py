#!/usr/bin/env python3
"""The real program draws its window in the faces it was designed with, whatever else is installed.

Liberation 2 stands in for the historical faces: Liberation Sans, regular and bold, and Liberation
Serif, bold. Once the window is up, the font files the program has open must be exactly the ones
fontconfig itself picks for those three faces, and each must be of version 2 or later, the one the
window was drawn with. So it fails where Liberation 2 is missing (DejaVu shows instead), where an
older Liberation installed beside it (Wine's fonts-liberation) is taken, and where any other face
is opened. The one other file allowed is the desktop's default face (fontconfig's sans-serif),
which the toolkit opens to lay out each line edit's text as it is made, before the window gives
it its own font; nothing is drawn in it.

It checks the fonts as installed, and again with a copy of the three faces beside them that is
older, and one that is newer: fontconfig lists two versions of a face in an order that has nothing
to do with their versions, so one of the two would catch a program that takes whichever comes
first or last. Only fontconfig's own preference, the newest, passes both.

The program runs offscreen, without a desktop theme and with the caller's environment otherwise,
so that it reads the same font settings as fc-match does.

Usage: designed_faces.py PROGRAM (the built or the installed program)
"""

import os
import re
import struct
import subprocess
import sys
import tempfile
import time

FACES = [("Liberation Sans", "Regular"), ("Liberation Sans", "Bold"), ("Liberation Serif", "Bold")]
DRAWN_WITH_VERSION = 2
# The copies of the faces put beside the installed ones: None for none, else their version.
CASES = [("as installed", None), ("beside an older copy", 1), ("beside a newer copy", 9)]
FONT_FILE = re.compile(r"\.(ttf|ttc|otf|otc|pfa|pfb|pcf|pcf\.gz|woff|woff2)$", re.IGNORECASE)
SECONDS = 30


class Failure(Exception):
    pass


def fc(env, *args):
    return subprocess.run(args, env=env, capture_output=True, text=True, check=True).stdout


def describe(path, env):
    """Family, style and version of a font file, as fontconfig reads them."""
    found = fc(env, "fc-query", "-f", "%{family[0]} %{style[0]} %{fontversion}\n", path)
    found = found.split("\n")[0].rsplit(" ", 1)
    if len(found) != 2:
        return f"{path} (not a font fontconfig reads)"
    return f"{path}: {found[0]}, version {int(found[1]) / 65536:.2f}"


def designed_files(env):
    """The file fontconfig picks for each designed face, each checked to be that face."""
    files = {}
    for family, style in FACES:
        found = fc(env, "fc-match", "-f", "%{file}\n%{family[0]}\n%{style[0]}\n%{fontversion}",
                   f"{family}:style={style}")
        path, got_family, got_style, version = found.split("\n")
        if (got_family, got_style) != (family, style):
            raise Failure(f"{family} {style} is not installed: fontconfig offers {got_family} "
                          f"{got_style} in its place (the package fonts-liberation2 brings it)")
        # fontconfig's version figure is 16.16 fixed point.
        if int(version) >> 16 < DRAWN_WITH_VERSION:
            raise Failure(f"fontconfig's best {family} {style} is {describe(path, env)}; the "
                          f"window was drawn with version {DRAWN_WITH_VERSION}")
        files[os.path.realpath(path)] = f"{family} {style}"
    return files


def copy_with_version(source, target, version):
    """A copy of a TrueType font that names itself of another version (its head table's
    fontRevision, which fontconfig reads; nothing checks the table's checksum)."""
    with open(source, "rb") as font:
        data = bytearray(font.read())
    (tables,) = struct.unpack_from(">H", data, 4)
    for i in range(tables):
        tag, _, offset, _ = struct.unpack_from(">4sIII", data, 12 + 16 * i)
        if tag == b"head":
            struct.pack_into(">I", data, offset + 4, version << 16)
            break
    else:
        raise Failure(f"{source} has no head table")
    with open(target, "wb") as font:
        font.write(data)


def beside(folder, version, env):
    """The caller's font settings with a copy of the designed faces of `version` added."""
    fonts = os.path.join(folder, "fonts")
    os.mkdir(fonts)
    for path in designed_files(env):
        copy_with_version(path, os.path.join(fonts, os.path.basename(path)), version)
    settings = os.path.join(folder, "fonts.conf")
    with open(settings, "w") as conf:
        conf.write(f"""<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <include ignore_missing="no">{env.get("FONTCONFIG_FILE", "/etc/fonts/fonts.conf")}</include>
  <dir>{fonts}</dir>
  <cachedir>{os.path.join(folder, "cache")}</cachedir>
</fontconfig>
""")
    return dict(env, FONTCONFIG_FILE=settings)


def open_font_files(pid):
    """The font files the process has mapped (FreeType maps each face it opens)."""
    with open(f"/proc/{pid}/maps") as maps:
        paths = {line.split(None, 5)[5].strip() for line in maps if len(line.split(None, 5)) == 6}
    return {os.path.realpath(p) for p in paths if FONT_FILE.search(p)}


def check(program, env):
    expected = designed_files(env)
    allowed = set(expected) | {os.path.realpath(fc(env, "fc-match", "-f", "%{file}",
                                                     "sans-serif"))}
    process = subprocess.Popen([program], env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    try:
        deadline = time.monotonic() + SECONDS
        while not expected.keys() <= open_font_files(process.pid):
            if process.poll() is not None:
                raise Failure(f"the program exited ({process.returncode}) before its window was "
                              f"drawn")
            if time.monotonic() > deadline:
                break
            time.sleep(0.05)
        # Whatever else the first frame draws has been opened by now too.
        time.sleep(1)
        shown = open_font_files(process.pid)
    finally:
        process.terminate()
        process.wait()
    if not expected.keys() <= shown or not shown <= allowed:
        lines = ["the window is not drawn in its designed faces."]
        lines += [f"  designed, not opened: {describe(p, env)}"
                  for p in sorted(set(expected) - shown)]
        lines += [f"  opened, not designed: {describe(p, env)}" for p in sorted(shown - allowed)]
        raise Failure("\n".join(lines))
    for path in sorted(shown):
        print(f"  {expected.get(path, 'the default face')}: {describe(path, env)}")


def main(program):
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    env.pop("QT_QPA_PLATFORMTHEME", None)
    failed = []
    for name, version in CASES:
        print(f"{name}:")
        with tempfile.TemporaryDirectory(prefix="zantro-faces-") as folder:
            try:
                check(program, env if version is None else beside(folder, version, env))
            except Failure as failure:
                print(f"  {failure}")
                failed.append(name)
    if failed:
        raise Failure(f"not the designed faces {', '.join(failed)}")


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    try:
        main(sys.argv[1])
    except Failure as failure:
        print(f"designed faces: {failure}", file=sys.stderr)
        sys.exit(1)
