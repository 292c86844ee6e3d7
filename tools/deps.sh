#!/usr/bin/env bash
# Installs what building and testing Zantro needs on Debian 12, only when something is missing.
# Sourced by the run, test and package commands; usage: zantro_deps PACKAGE...
# Root installs directly, any other user through sudo, but only where sudo asks no password (it is
# asked not to prompt, so that a long run never stops to wait). Where that cannot be, it prints the
# command that a user with the rights would run, and fails.
zantro_deps() {
    local missing=()
    local p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' ||
            missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "== Installing what is missing (on a fresh machine some 390 packages, 300 MB, which take"
    echo "   several minutes): ${missing[*]}"
    zantro_apt install "${missing[@]}"
}

# Installs what debian/control's Build-Depends name and this machine lacks, as apt-get build-dep
# does from the top of the clone (dpkg-checkbuilddeps, in dpkg-dev, tells what is missing).
zantro_build_deps() {
    dpkg-checkbuilddeps 2>/dev/null && return 0
    echo "== Installing the Build-Depends of debian/control that are missing"
    zantro_apt build-dep ./
}

# apt-get COMMAND ARGS..., as root or through sudo, after an update of the package lists.
zantro_apt() {
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        local who="" line="sudo apt-get $*"
        if ! command -v sudo >/dev/null; then
            who="This user is not root, and sudo is not installed. As root (su -), install them with"
            line="apt-get $*"
        elif ! sudo -n true 2>/dev/null; then
            who="sudo needs a password here, or is not allowed. A user who may use sudo (it asks for
the password then) can install them with"
        fi
        if [ -n "$who" ]; then
            printf 'Missing packages. %s\n\n    %s\n\nand then run this command again.\n' \
                "$who" "$line" >&2
            return 1
        fi
        sudo=(sudo -n)
    fi
    # sudo passes on no environment, so the setting goes through env.
    "${sudo[@]}" apt-get update -q &&
        "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get "$1" -y -q "${@:2}"
}

ZANTRO_BUILD_PACKAGES=(cmake ninja-build g++ qt6-base-dev qt6-base-dev-tools python3
                       qt6-tools-dev qt6-l10n-tools # the translations: lupdate, lrelease
                       qt6-translations-l10n # Qt's own texts, which the tests read translated
                       libcurl4-openssl-dev libproxy-dev libgumbo-dev pkg-config # the HTTP module
                       fonts-dejavu-core fonts-liberation2
                       libfontconfig-dev fontconfig # the faces: which the program sees, and its test
                       xvfb xdotool # the stores-nothing test drives the real program on X
                       gnupg # the checksums test signs with a key it makes
                       openbox xclip # the real-desktop test: a window manager, X clipboards
                       libxkbcommon-dev) # else Qt's CMake files warn "Could NOT find XKB" each time

# The package command needs these, and then the Build-Depends of debian/control (zantro_build_deps):
# dpkg-buildpackage (dpkg-dev) builds, lintian checks what it built.
ZANTRO_PACKAGE_PACKAGES=(dpkg-dev lintian)

# The reproducibility check (tools/reproducible.sh) needs these besides: faketime moves the second
# build's clock, locales holds what localedef makes its locale from. Where the builds differ, it
# installs diffoscope-minimal too, without the hundreds of packages that it recommends.
ZANTRO_REPRODUCIBLE_PACKAGES=(faketime locales)

# The repository command (tools/repository.sh) needs these: apt-ftparchive (apt-utils) writes the
# indices, GnuPG signs them.
ZANTRO_REPOSITORY_PACKAGES=(apt-utils gnupg xz-utils)

# Only the CI's further checks need these (add to this list from a stage's needs).
ZANTRO_CI_PACKAGES=(clang-tidy cppcheck libx11-dev libxtst-dev) # 30-static-analysis, bench included
ZANTRO_CI_PACKAGES+=(clang make) # 40-makefiles-clang
ZANTRO_CI_PACKAGES+=("${ZANTRO_PACKAGE_PACKAGES[@]}" desktop-file-utils appstream # 50-package
                    blhc devscripts) # the hardening checks (devscripts has hardening-check)
ZANTRO_CI_PACKAGES+=("${ZANTRO_REPRODUCIBLE_PACKAGES[@]}") # 52-reproducible
# 54-repository, and mmdebstrap for its fresh Debian 12
ZANTRO_CI_PACKAGES+=("${ZANTRO_REPOSITORY_PACKAGES[@]}" mmdebstrap)
ZANTRO_CI_PACKAGES+=(clang-format git) # 10-format
# The module check's tests read Windows DLLs too, made with MinGW where it is installed (the
# Windows build's own compiler); without it those rows are skipped.
ZANTRO_CI_PACKAGES+=(gcc-mingw-w64-x86-64-posix)

# The Windows build (tools/windows.sh): MinGW-w64, Wine to run the tests, NSIS for the installer,
# zip for the portable folder, dpkg-dev to unpack Debian's Qt and curl sources.
ZANTRO_WINDOWS_PACKAGES=(g++-mingw-w64-x86-64-posix wine wine64 nsis zip unzip dpkg-dev icoutils
                         osslsigncode # Authenticode signatures, when a certificate is named
                         qt6-documentation-tools # qtattributionsscanner: notices of what Qt carries
                         perl # its zlib compresses Qt's MIME database the same every time
                         xvfb xdotool x11-apps)
