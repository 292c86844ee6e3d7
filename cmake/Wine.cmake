# A Windows build's programs, run under Wine on this Linux machine: wine.sh in the build folder
# runs one in a prefix of the build's own, never the user's. The tests run through it, and the
# package tests with prefixes of their own, so it is made with or without the tests.

# Each program runs with the DLLs of Qt, libcurl, gumbo and the MinGW runtime found where they were
# built.
get_filename_component(zantro_qt_prefix "${Qt6_DIR}/../../.." ABSOLUTE)
get_filename_component(zantro_curl_prefix "${CURL_DIR}/../../.." ABSOLUTE)
get_filename_component(zantro_gumbo_prefix "${GUMBO_LIBRARY}/../.." ABSOLUTE)
set(zantro_dll_dirs ${zantro_qt_prefix}/bin ${zantro_curl_prefix}/bin ${zantro_gumbo_prefix}/bin)
foreach(runtime libstdc++-6.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${runtime}
                    OUTPUT_VARIABLE found OUTPUT_STRIP_TRAILING_WHITESPACE)
    get_filename_component(found "${found}" DIRECTORY)
    get_filename_component(found "${found}" REALPATH)
    list(APPEND zantro_dll_dirs ${found})
endforeach()
set(ZANTRO_WINEPATH)
foreach(dir IN LISTS zantro_dll_dirs)
    string(REPLACE "/" "\\" dir "Z:${dir}")
    list(APPEND ZANTRO_WINEPATH "${dir}")
endforeach()
set(ZANTRO_WINEPREFIX ${PROJECT_BINARY_DIR}/wine)
set(ZANTRO_WINE ${PROJECT_BINARY_DIR}/wine.sh)
configure_file(${PROJECT_SOURCE_DIR}/tests/desktop/wine.sh.in ${ZANTRO_WINE} @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                WORLD_READ WORLD_EXECUTE)
