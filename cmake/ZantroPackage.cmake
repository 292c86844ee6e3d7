# A Debian package from the installed files: `cpack -G DEB` in a build configured with
# -DCMAKE_INSTALL_PREFIX=/usr, as bash tools/package.sh does.
set(CPACK_PACKAGE_NAME zantro)
set(CPACK_PACKAGE_VENDOR "The Zantro developers")
set(CPACK_PACKAGE_CONTACT "The Zantro developers <dev@zantro.test>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "send a short SMS through a web gateway")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Zantro sends a short text message to a subscriber of one of six Ukrainian\n"
    "mobile networks through an SMS web gateway. Pick the network, type the\n"
    "number and a message of up to 138 characters and press Send; Zantro tells\n"
    "you once whether the gateway took the message. It speaks Ukrainian,\n"
    "English or Russian, as the desktop's language asks.")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://www.zantro.test/")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
# Stripped as Debian strips (cmake/ZantroStrip.cmake), not merely of symbols as cpack would.
set(CPACK_STRIP_FILES OFF)
set(CPACK_ZANTRO_STRIP "${CMAKE_STRIP}")
set(CPACK_PRE_BUILD_SCRIPTS "${CMAKE_CURRENT_LIST_DIR}/ZantroStrip.cmake")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries come from what the program links; the rest it loads at run time: without a
# platform plugin no window opens at all, and without Liberation 2, the faces the window was drawn
# with in place of the historical ones, it shows others (DejaVu, wider and heavier, on most systems).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, fonts-liberation2")
# Qt's own translations put the fields' context menus in the window's language, English
# without them.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_ZANTRO_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}")
set(CPACK_PROJECT_CONFIG_FILE "${CMAKE_CURRENT_LIST_DIR}/ZantroPackageChecks.cmake")

include(CPack)
