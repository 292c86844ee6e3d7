# Read by cpack before it builds a package (CPACK_PROJECT_CONFIG_FILE): stops a .deb that cpack
# would build without complaint but wrong.
if(CPACK_GENERATOR STREQUAL "DEB")
    # Without dpkg-shlibdeps cpack leaves out, silently, every library the program links.
    find_program(ZANTRO_SHLIBDEPS dpkg-shlibdeps)
    if(NOT ZANTRO_SHLIBDEPS)
        message(FATAL_ERROR "dpkg-shlibdeps (package dpkg-dev) is missing, so the package would "
                            "declare none of its libraries; bash tools/package.sh installs it")
    endif()
    # The package installs under /usr. Configured for another prefix, the libraries' folder is
    # plain lib/: the HTTP module would land in /usr/lib/zantro instead of Debian's per-architecture
    # folder, and cpack would add ldconfig calls for it.
    if(NOT CPACK_ZANTRO_INSTALL_PREFIX STREQUAL "/usr")
        message(FATAL_ERROR "a Debian package needs a build configured with "
                            "-DCMAKE_INSTALL_PREFIX=/usr (bash tools/package.sh does so), not "
                            "${CPACK_ZANTRO_INSTALL_PREFIX}")
    endif()
endif()
