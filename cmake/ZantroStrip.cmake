# Run by cpack once the package's files are staged (CPACK_PRE_BUILD_SCRIPTS): strips the program
# and its module as Debian's dh_strip does, symbols and the compiler's notes alike, so that lintian
# finds nothing the package carries for no use.
file(GLOB_RECURSE staged LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
set(stripped 0)
foreach(file IN LISTS staged)
    file(READ "${file}" magic LIMIT 4 HEX)
    if(NOT magic STREQUAL "7f454c46" OR IS_SYMLINK "${file}")
        continue()
    endif()
    # A shared object keeps the symbols it is linked by.
    set(how "")
    if(file MATCHES "\\.so$")
        set(how --strip-unneeded)
    endif()
    execute_process(COMMAND "${CPACK_ZANTRO_STRIP}" ${how} --remove-section=.comment
                            --remove-section=.note "${file}"
                    COMMAND_ERROR_IS_FATAL ANY)
    math(EXPR stripped "${stripped} + 1")
endforeach()
# The program and its HTTP module.
if(NOT stripped EQUAL 2)
    message(FATAL_ERROR "stripped ${stripped} files in ${CPACK_TEMPORARY_INSTALL_DIRECTORY}, not 2")
endif()
