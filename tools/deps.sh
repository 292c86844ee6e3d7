#!/usr/bin/env bash
# Installs what building and testing Zantro needs on Debian 12, only when something is missing.
# Sourced by the run, test and package commands; usage: zantro_deps PACKAGE...
zantro_deps() {
    local missing=()
    local p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' ||
            missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    "${sudo[@]}" apt-get update -q &&
        DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q "${missing[@]}"
}

ZANTRO_BUILD_PACKAGES=(cmake ninja-build g++ qt6-base-dev qt6-base-dev-tools python3
                       libcurl4-openssl-dev libproxy-dev pkg-config # the HTTP module
                       fonts-dejavu-core fonts-liberation2
                       xvfb xdotool) # the stores-nothing test drives the real program on X

# The package command needs these too: cpack runs file, and dpkg-shlibdeps (dpkg-dev) for the
# Depends line; lintian checks the .deb.
ZANTRO_PACKAGE_PACKAGES=(file dpkg-dev lintian)

# Only the CI's further checks need these (add to this list from a stage's needs).
ZANTRO_CI_PACKAGES=(clang-tidy cppcheck libx11-dev libxtst-dev) # 30-static-analysis, bench included
ZANTRO_CI_PACKAGES+=(clang make) # 40-makefiles-clang
ZANTRO_CI_PACKAGES+=("${ZANTRO_PACKAGE_PACKAGES[@]}" desktop-file-utils appstream) # 50-package
ZANTRO_CI_PACKAGES+=(clang-format git) # 10-format

# The Windows build (tools/windows.sh): MinGW-w64, Wine to run the tests, NSIS for the installer,
# zip for the portable folder, dpkg-dev to unpack Debian's Qt and curl sources.
ZANTRO_WINDOWS_PACKAGES=(g++-mingw-w64-x86-64-posix wine wine64 nsis zip unzip dpkg-dev icoutils
                         xvfb xdotool x11-apps)
